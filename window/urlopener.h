#pragma once

#include <QUrl>

#include <functional>

// Hands an address to the desktop's browser. Returns whether one took it.
bool openExternalUrl(const QUrl &url);

// Replaces the way addresses are opened (the tests record them, or fail);
// an empty function restores QDesktopServices::openUrl.
void setUrlOpener(std::function<bool(const QUrl &)> opener);
