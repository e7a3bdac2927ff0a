#pragma once

#include <QFile>
#include <QObject>
#include <QStringList>

#include <memory>

class QLockFile;
class QTimer;

// The run log: every status message of a session, in order. Each entry
// goes to its file as it is made (one line each, UTF-8, buffered and
// flushed within a second and when the log goes), so that a long session
// or a crash loses nothing but the last second; the newest Limit entries
// are kept in memory for the log viewer.
//
// The log takes its file under a lock (the file's name with ".lock"), so
// that copies of the program started in one folder never touch each
// other's log. The copy that holds the lock starts the file afresh; the
// file of the run before (the one record of a run that crashed) is kept
// beside it as oldFileName(), which replaces the one kept before. A copy
// that finds the lock held by a running copy writes a file of its own
// beside it, copyFileName(), and moves, replaces or deletes nothing. Where
// the folder cannot be written, the log goes to the same name in
// fallbackFolder(). notice() says where the log went when it is not the
// file asked for, or that it is written nowhere.
//
// A file that can no longer be written (a full disk, a file-size limit)
// keeps the whole lines written before: the line a write cut short is
// taken back, so that the file never ends inside a line or a letter. The
// log then writes no more to it, says so once with stopped() and keeps
// its entries for the viewer.
class RunLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int Limit = 10000;
    static constexpr int FlushMs = 1000;
    // Entries written at once when this many bytes wait, before the second.
    static constexpr int FlushBytes = 64 * 1024;

    explicit RunLog(const QString &fileName, QObject *parent = nullptr);
    ~RunLog() override;

    // Where the log of the run before is kept: "logfile.txt" gives
    // "logfile.old.txt".
    static QString oldFileName(const QString &fileName);
    // The log of the copy with process id `pid` when another copy holds
    // the file: "logfile.txt" gives "logfile.<pid>.txt".
    static QString copyFileName(const QString &fileName, qint64 pid);
    // The folder the log goes to when the one asked for cannot be
    // written: "Corvane" in the user's data folder.
    static QString fallbackFolder();

    // The file the entries go to; empty when they go to none.
    QString filePath() const;
    // Where the log went and why, when that is not the file asked for (to
    // be said once); empty when it is.
    QString notice() const;

    void append(const QString &entry);
    // Forgets every entry and starts the file afresh.
    void clear();
    // The newest entries, at most Limit, oldest first.
    QStringList entries() const;

signals:
    // The file could no longer be written (the text names it and the
    // reason); nothing more goes to it.
    void stopped(QString text);

private:
    // Takes the log file `path` (or the copy's own beside it); false when
    // its folder cannot be written.
    bool openIn(const QString &path);
    void flush();
    // Ends the file on the last whole line of what went out of `pending`
    // before the write failed, closes it and says so.
    void stop(qint64 wrote);

    // Declared first, so that the file is closed before the lock goes.
    std::unique_ptr<QLockFile> lock;
    QFile file;
    // The entries not yet written, whole lines, and the size of the file
    // up to them.
    QByteArray pending;
    qint64 fileSize = 0;
    QString told;
    QStringList kept;
    QTimer *flushTimer;
};
