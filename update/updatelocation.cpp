/*
 * Works out where updates are fetched from and stored, and which URLs may be requested. One
 * process-wide override ties the address functions together: setUpdateBaseUrl writes it,
 * updateBaseUrl prefers it to UpdateUrl, and updateAddressRefusal consults it before letting plain
 * http through. makeUpdateFolder prepares the directory that updateFolder names and hands a
 * failure back as text.
 */
#include "updatelocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "updatedefs.h"

namespace {

QString &baseOverride()
{
    // Built on the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static QString url;
    return url;
}

const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

bool isLoopbackHttp(const QUrl &url)
{
    return url.scheme().toLower() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

} // namespace

QString updateBaseUrl()
{
    return baseOverride().isEmpty() ? UpdateUrl : baseOverride();
}

void setUpdateBaseUrl(const QString &url)
{
    QString base = url;
    // A base ending in "upd" is stored as "upd/", so a file name can be appended directly. Empty
    // stays empty, since that is what selects UpdateUrl.
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    baseOverride() = base;
}

QString updateFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Corvane/");
}

bool makeUpdateFolder(QString *error)
{
    // cleanPath drops the trailing slash; with it, QFileInfo::path() below would give the folder
    // itself instead of its parent.
    const QString folder = QDir::cleanPath(updateFolder());
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QFileInfo info(folder);
    if (!info.exists()) {
        if (!QDir().mkpath(QFileInfo(folder).path()))
            return fail(QStringLiteral("не удалось создать папку %1").arg(folder));
#ifdef Q_OS_UNIX
        // The mode is given at creation, so the folder never exists with wider rights. A failed
        // mkdir is accepted if the folder is there by now, for instance made by another process;
        // the checks below still apply to it.
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && !QFileInfo::exists(folder))
            return fail(QStringLiteral("не удалось создать папку %1").arg(folder));
#else
        if (!QDir().mkdir(folder))
            return fail(QStringLiteral("не удалось создать папку %1").arg(folder));
#endif
        // QFileInfo caches what it read, and isDir() must see the folder just made.
        info.refresh();
    }
    if (!info.isDir())
        return fail(QStringLiteral("%1 не папка").arg(folder));
#ifdef Q_OS_UNIX
    if (info.ownerId() != ::geteuid())
        return fail(QStringLiteral("папка %1 принадлежит другому пользователю").arg(folder));
#endif
    if (!QFile::setPermissions(folder, OwnerOnly))
        return fail(QStringLiteral("не удалось закрыть папку %1 для других пользователей").arg(folder));
    return true;
}

bool setOwnerOnlyExecutable(const QString &path)
{
    return QFile::setPermissions(path, OwnerOnly);
}

QString updateAddressRefusal(const QUrl &u, bool redirect)
{
    const QString url = u.toString();
    if (!u.isValid() || u.host().isEmpty())
        return QStringLiteral("неверный адрес %1").arg(url);
    if (u.scheme().toLower() == QLatin1String("https"))
        return QString();
    if (!redirect && isLoopbackHttp(u) && isLoopbackHttp(QUrl(baseOverride())))
        return QString();
    return QStringLiteral("адрес %1 не защищён, нужен https").arg(url);
}
