#pragma once

#include <QString>

#include <functional>

// Starts a downloaded installer as a process of its own, without arguments.
// Returns whether it started.
bool launchInstaller(const QString &path);

// Replaces the way installers are started (the tests record the path
// instead of running anything); an empty function restores
// QProcess::startDetached.
void setInstallerLauncher(std::function<bool(const QString &)> launcher);
