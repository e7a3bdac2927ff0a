#include "runlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

namespace {

// `fileName` with `tag` before its suffix: "logfile.txt", "old" gives
// "logfile.old.txt".
QString taggedName(const QString &fileName, const QString &tag)
{
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    if (suffix.isEmpty() || info.completeBaseName().isEmpty())
        return fileName + QLatin1Char('.') + tag;
    return fileName.left(fileName.size() - suffix.size()) + tag + QLatin1Char('.') + suffix;
}

} // namespace

RunLog::RunLog(const QString &fileName, QObject *parent)
    : QObject(parent)
    , flushTimer(new QTimer(this))
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(fileName).absolutePath());
    if (openIn(fileName)) {
        if (file.fileName() != fileName)
            told = QStringLiteral("Файл логирования занят другой копией программы, журнал этой копии: %1")
                           .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
    } else if (QDir().mkpath(fallbackFolder())
               && openIn(fallbackFolder() + QLatin1Char('/') + QFileInfo(fileName).fileName())) {
        told = QStringLiteral("Папка %1 недоступна для записи, файл логирования: %2")
                       .arg(folder, QDir::toNativeSeparators(file.fileName()));
    } else {
        // Without its file the log still keeps its entries for the viewer.
        told = QStringLiteral("Файл логирования не записывается: папка %1 недоступна для записи").arg(folder);
    }
    flushTimer->setSingleShot(true);
    flushTimer->setInterval(FlushMs);
    connect(flushTimer, &QTimer::timeout, this, &RunLog::flush);
}

bool RunLog::openIn(const QString &path)
{
    auto candidate = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // A lock is stale only when the copy that took it is gone, however
    // long that copy runs.
    candidate->setStaleLockTime(0);
    if (candidate->tryLock(0)) {
        // The log of the run before goes aside first. Where it cannot, the
        // new entries follow it in the same file rather than wipe it out.
        QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
        if (QFile::exists(path)) {
            const QString old = oldFileName(path);
            QFile::remove(old);
            if (!QFile::rename(path, old))
                mode = QIODevice::WriteOnly | QIODevice::Append;
        }
        file.setFileName(path);
        if (!file.open(mode | QIODevice::Unbuffered))
            return false;
        fileSize = file.size();
        lock = std::move(candidate);
        return true;
    }
    if (candidate->error() != QLockFile::LockFailedError)
        return false;
    // A running copy writes this log: this copy keeps a file of its own.
    file.setFileName(copyFileName(path, QCoreApplication::applicationPid()));
    fileSize = 0;
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

QString RunLog::oldFileName(const QString &fileName)
{
    return taggedName(fileName, QStringLiteral("old"));
}

QString RunLog::copyFileName(const QString &fileName, qint64 pid)
{
    return taggedName(fileName, QString::number(pid));
}

QString RunLog::fallbackFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Corvane");
}

QString RunLog::filePath() const
{
    return file.isOpen() ? QFileInfo(file).absoluteFilePath() : QString();
}

QString RunLog::notice() const
{
    return told;
}

// What the owner would be told of a failed last write has no one to hear
// it while the owner goes.
RunLog::~RunLog()
{
    blockSignals(true);
    flush();
}

void RunLog::append(const QString &entry)
{
    kept.append(entry);
    if (kept.size() > Limit)
        kept.removeFirst();
    if (!file.isOpen())
        return;
    pending += entry.toUtf8();
    pending += '\n';
    if (pending.size() >= FlushBytes)
        flush();
    else if (!flushTimer->isActive())
        flushTimer->start();
}

void RunLog::clear()
{
    kept.clear();
    flushTimer->stop();
    pending.clear();
    if (file.isOpen()) {
        file.resize(0);
        file.seek(0);
        fileSize = 0;
    }
}

QStringList RunLog::entries() const
{
    return kept;
}

void RunLog::flush()
{
    flushTimer->stop();
    if (!file.isOpen() || pending.isEmpty())
        return;
    qint64 done = 0;
    while (done < pending.size()) {
        const qint64 wrote = file.write(pending.constData() + done, pending.size() - done);
        if (wrote <= 0) {
            stop(done);
            return;
        }
        done += wrote;
    }
    fileSize += done;
    pending.clear();
}

void RunLog::stop(qint64 wrote)
{
    const QString reason = file.errorString();
    const int whole = wrote > 0 ? pending.lastIndexOf('\n', int(wrote - 1)) + 1 : 0;
    file.resize(fileSize + whole);
    const QString path = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    file.close();
    pending.clear();
    emit stopped(QStringLiteral("Файл логирования %1 больше не записывается: %2").arg(path, reason));
}
