/*
 * Text tests without shared state that answer false for input they cannot accept. Version
 * comparison first turns both texts into lists of numbers, while the name and digest tests scan
 * character by character.
 */
#include "updatechecks.h"

#include <QStringList>
#include <QVector>

namespace {

// The parts of a dotted version, or false when one is not a number.
bool versionParts(const QString &text, QVector<qulonglong> &parts)
{
    if (text.isEmpty())
        return false;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        // split() keeps empty parts, so "2..3" and "2.3." are refused here.
        if (part.isEmpty())
            return false;
        for (const QChar c : part) {
            // toULongLong() alone would also take a sign or surrounding spaces, as in "+2".
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        // Digits can still overflow 64 bits: 18446744073709551616 fails here.
        bool ok = false;
        const qulonglong n = part.toULongLong(&ok);
        if (!ok)
            return false;
        parts.append(n);
    }
    return true;
}

} // namespace

bool isNewerVersion(const QString &published, const QString &running)
{
    QVector<qulonglong> a, b;
    if (!versionParts(published, a) || !versionParts(running, b))
        return false;
    const int n = qMax(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const qulonglong x = i < a.size() ? a.at(i) : 0;
        const qulonglong y = i < b.size() ? b.at(i) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

bool isBareFileName(const QString &name)
{
    // The ".." test matches anywhere, so "a..b" is refused too.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool isSha256Text(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return false;
    }
    return true;
}
