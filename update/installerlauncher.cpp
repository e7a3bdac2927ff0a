/*
 * Each launch first consults one process-wide function slot, set at run time, and starts a
 * detached process only while that slot is empty.
 */
#include "installerlauncher.h"

#include <QProcess>
#include <QStringList>

namespace {

std::function<bool(const QString &)> &launcherOverride()
{
    static std::function<bool(const QString &)> launcher;
    return launcher;
}

} // namespace

bool launchInstaller(const QString &path)
{
    if (launcherOverride())
        return launcherOverride()(path);
    return QProcess::startDetached(path, QStringList());
}

void setInstallerLauncher(std::function<bool(const QString &)> launcher)
{
    launcherOverride() = std::move(launcher);
}
