#include "updatelocation.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include "updatedefs.h"

namespace {

QString &baseOverride()
{
    static QString url;
    return url;
}

} // namespace

QString updateBaseUrl()
{
    return baseOverride().isEmpty() ? UpdateUrl : baseOverride();
}

void setUpdateBaseUrl(const QString &url)
{
    QString base = url;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    baseOverride() = base;
}

QString updateFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/Corvane/");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Corvane/");
#endif
}

QString updateAddressRefusal(const QUrl &u)
{
    const QString url = u.toString();
    if (!u.isValid() || u.host().isEmpty())
        return QStringLiteral("неверный адрес %1").arg(url);
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return QString();
    if (scheme == QLatin1String("http") && u.host() == QLatin1String("127.0.0.1"))
        return QString();
    return QStringLiteral("адрес %1 не защищён, нужен https").arg(url);
}
