#pragma once

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <QStringList>

// The fonts texts are measured in: Debian's default sans-serif and one with
// Arial's widths, each loaded from its file (scripts/install-deps.sh
// installs both), so that a measure does not depend on what else the
// machine has.
inline QStringList testFontFamilies()
{
    return {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
}

// Makes `family` at `pointSize` (0: the size the application has) the
// application's font; an empty text, or why it could not.
inline QString useTestFont(const QString &family, int pointSize = 0)
{
    const QString file = family == QLatin1String("DejaVu Sans")
                                 ? QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
                                 : QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
    if (QFontDatabase::addApplicationFont(file) < 0)
        return QStringLiteral("cannot load %1 (scripts/install-deps.sh installs it)").arg(file);
    QFont font = QApplication::font();
    font.setFamily(family);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    QApplication::setFont(font);
    if (QFontInfo(QApplication::font()).family() != family)
        return QStringLiteral("%1 is not used: %2").arg(family, QFontInfo(QApplication::font()).family());
    return QString();
}

// The dark theme's style sheet as the program loads it; empty when the
// resource is missing.
inline QString darkStyleSheet()
{
    QFile qss(QStringLiteral(":/image/Combinear/Combinear.qss"));
    return qss.open(QIODevice::ReadOnly) ? QString::fromUtf8(qss.readAll()) : QString();
}
