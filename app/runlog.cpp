#include "runlog.h"

#include <QFileInfo>
#include <QTimer>

RunLog::RunLog(const QString &fileName, QObject *parent)
    : QObject(parent)
    , file(fileName)
    , flushTimer(new QTimer(this))
{
    // The log of the run before goes aside first. Where it cannot, the new
    // entries follow it in the same file rather than wipe it out.
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    if (QFile::exists(fileName)) {
        const QString old = oldFileName(fileName);
        QFile::remove(old);
        if (!QFile::rename(fileName, old))
            mode = QIODevice::WriteOnly | QIODevice::Append;
    }
    // Without its file the log still keeps its entries for the viewer.
    file.open(mode);
    flushTimer->setSingleShot(true);
    flushTimer->setInterval(FlushMs);
    connect(flushTimer, &QTimer::timeout, this, &RunLog::flush);
}

QString RunLog::oldFileName(const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    if (suffix.isEmpty() || info.completeBaseName().isEmpty())
        return fileName + QStringLiteral(".old");
    return fileName.left(fileName.size() - suffix.size()) + QStringLiteral("old.") + suffix;
}

RunLog::~RunLog()
{
    flush();
}

void RunLog::append(const QString &entry)
{
    kept.append(entry);
    if (kept.size() > Limit)
        kept.removeFirst();
    if (!file.isOpen())
        return;
    file.write(entry.toUtf8());
    file.write("\n");
    if (!flushTimer->isActive())
        flushTimer->start();
}

void RunLog::clear()
{
    kept.clear();
    flushTimer->stop();
    if (file.isOpen()) {
        file.flush();
        file.resize(0);
        file.seek(0);
    }
}

QStringList RunLog::entries() const
{
    return kept;
}

void RunLog::flush()
{
    if (file.isOpen())
        file.flush();
}
