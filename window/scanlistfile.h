#pragma once

#include <QString>
#include <QStringList>

// Reading the scan-list file: a short plain text with one module per line.
// Anything that cannot be such a list (too big, binary, a line far longer
// than any module line) is refused before the module list is touched.

enum class ScanListRead {
    Ok,
    NotReadable,   // the file cannot be opened
    NotAList,      // the file is no scan list
};

// Limits of a scan-list file.
constexpr qint64 ScanListMaxBytes = 1024 * 1024;
constexpr int ScanListMaxLineLength = 256;

// Reads the lines of `path` into `lines` (in the locale's encoding unless a
// byte-order mark names another; either line end). `lines` is changed only
// when the result is Ok.
ScanListRead readScanListFile(const QString &path, QStringList *lines);
