#include "runlog.h"

#include <QTimer>

RunLog::RunLog(const QString &fileName, QObject *parent)
    : QObject(parent)
    , file(fileName)
    , flushTimer(new QTimer(this))
{
    // Without its file the log still keeps its entries for the viewer.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    flushTimer->setSingleShot(true);
    flushTimer->setInterval(FlushMs);
    connect(flushTimer, &QTimer::timeout, this, &RunLog::flush);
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
