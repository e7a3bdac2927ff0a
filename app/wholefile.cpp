#include "wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <csignal>
#include <ctime>
#include <pthread.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// A write past the file-size limit raises SIGXFSZ, whose default ends the
// program. Held back while the file is written, the write fails with EFBIG
// instead; a signal raised meanwhile is taken before the mask is restored.
bool holdFileSizeSignal(sigset_t *old)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    return pthread_sigmask(SIG_BLOCK, &set, old) == 0;
}

void releaseFileSizeSignal(const sigset_t &old)
{
    sigset_t pending;
    if (!sigismember(&old, SIGXFSZ) && sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ)) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGXFSZ);
        const timespec none = {0, 0};
        sigtimedwait(&set, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}
#endif

// Writes and flushes all of `bytes`. A write the system cuts short (a
// file-size limit, a disk that fills up) reports no error of its own: the
// rest is written again until nothing more goes, so that the system says
// why (EFBIG "File too large", ENOSPC) instead of an unknown error.
bool writeEvery(QFileDevice &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 wrote = file.write(bytes.constData() + done, bytes.size() - done);
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    for (;;) {
        const qint64 left = file.bytesToWrite();
        if (file.flush())
            return true;
        if (file.bytesToWrite() <= 0 || file.bytesToWrite() >= left)
            return false;
    }
}

template <typename File>
bool writeOpened(File &file, QIODevice::OpenMode mode, const WholeFileBytes &make, QString *why)
{
    if (!file.open(mode)) {
        *why = file.errorString();
        return false;
    }
    QByteArray bytes;
    QString made;
    if (!make(&bytes, &made)) {
        *why = made.isEmpty() ? QStringLiteral("данные не подготовлены") : made;
        return false;
    }
    if (!writeEvery(file, bytes)) {
        *why = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *reason, bool text)
{
    return writeWholeFile(
        path,
        [&bytes](QByteArray *out, QString *) {
            *out = bytes;
            return true;
        },
        reason, text);
}

bool writeWholeFile(const QString &path, const WholeFileBytes &make, QString *reason, bool text)
{
    const QIODevice::OpenMode mode = text ? QIODevice::WriteOnly | QIODevice::Text : QIODevice::WriteOnly;
    const QFileInfo target(path);
    QString why;
#ifdef Q_OS_UNIX
    sigset_t old;
    const bool held = holdFileSizeSignal(&old);
#endif
    if (target.exists() && !target.isFile() && !target.isDir()) {
        QFile file(path);
        writeOpened(file, mode, make, &why);
    } else {
        // The flush is checked before the commit, which does not see a
        // write cut short there. A save file not committed is removed.
        QSaveFile file(path);
        if (writeOpened(file, mode, make, &why) && !file.commit())
            why = file.errorString();
    }
#ifdef Q_OS_UNIX
    if (held)
        releaseFileSizeSignal(old);
#endif
    if (reason)
        *reason = why;
    return why.isEmpty();
}
