#pragma once

#include <QString>
#include <QTemporaryDir>

class QProcess;

// A connected pair of pseudo-terminals made by socat: whatever the program
// writes to programEnd() comes out of simEnd() and back. The two ends are
// symbolic links in a private temporary folder; the connect takes them as
// ports because they lead to pseudo-terminals, whatever their names.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Starts socat and waits until both ends exist.
    bool open();
    void close();

    QString programEnd() const;
    QString simEnd() const;
    QString errorString() const;

private:
    QProcess *m_socat = nullptr;
    QTemporaryDir m_dir;
    QString m_error;
};
