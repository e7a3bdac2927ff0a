#pragma once

#include <QFile>
#include <QObject>
#include <QStringList>

class QTimer;

// The run log: every status message of a session, in order. Each entry
// goes to its file as it is made (one line each, UTF-8, buffered and
// flushed within a second and when the log goes), so that a long session
// or a crash loses nothing but the last second; the newest Limit entries
// are kept in memory for the log viewer. The file is started afresh when
// the log is made; the file of the run before (the one record of a run
// that crashed) is kept beside it as oldFileName(), which replaces the one
// kept before.
class RunLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int Limit = 10000;
    static constexpr int FlushMs = 1000;

    explicit RunLog(const QString &fileName, QObject *parent = nullptr);
    ~RunLog() override;

    // Where the log of the run before is kept: "logfile.txt" gives
    // "logfile.old.txt".
    static QString oldFileName(const QString &fileName);

    void append(const QString &entry);
    // Forgets every entry and starts the file afresh.
    void clear();
    // The newest entries, at most Limit, oldest first.
    QStringList entries() const;

private:
    void flush();

    QFile file;
    QStringList kept;
    QTimer *flushTimer;
};
