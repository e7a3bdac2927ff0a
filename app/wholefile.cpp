#include "wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *reason, bool text)
{
    const QIODevice::OpenMode mode = text ? QIODevice::WriteOnly | QIODevice::Text : QIODevice::WriteOnly;
    const QFileInfo target(path);
    QString why;
    if (target.exists() && !target.isFile() && !target.isDir()) {
        QFile file(path);
        if (!file.open(mode) || file.write(bytes) != bytes.size() || !file.flush())
            why = file.errorString();
    } else {
        // The flush is checked before the commit, which does not see a
        // write cut short there.
        QSaveFile file(path);
        if (!file.open(mode) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
            why = file.errorString();
    }
    if (reason)
        *reason = why;
    return why.isEmpty();
}
