#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The scan-list file: a short plain text with one module per line, in the
// system's 8-bit encoding unless a byte-order mark names another; either
// line end is read. Anything that cannot be such a list (too big, binary,
// a line far longer than any module line) is refused before the module
// list is touched. A list brought from a system of another encoding
// (windows-1251 read as UTF-8) shows its unread bytes as replacement
// characters, says so, and is written back in its own bytes.

enum class ScanListRead {
    Ok,
    NotReadable,   // the file cannot be opened
    NotAList,      // the file is no scan list
};

// Limits of a scan-list file.
constexpr qint64 ScanListMaxBytes = 1024 * 1024;
constexpr int ScanListMaxLineLength = 256;

class ScanListFile
{
public:
    // Reads `path`. Only when the result is Ok does this hold its lines.
    ScanListRead read(const QString &path);
    // The lines of the file read last, in order, without their line ends.
    QStringList lines() const;
    // Empty, or for a file whose bytes do not all read in its encoding,
    // what the user is told: the encoding and the line of the first such
    // byte.
    QString unreadableText() const;
    // A file holding `lines`, each followed by a line feed, in the system's
    // encoding; a line that stands where it stood in the file read last
    // and did not read cleanly there is written in the file's own bytes
    // rather than with replacement characters.
    QByteArray bytesOf(const QStringList &lines) const;

private:
    QStringList texts;
    // Per line of `texts`: its bytes in the file when it did not read
    // cleanly, otherwise null.
    QVector<QByteArray> own;
    QString unreadable;
};
