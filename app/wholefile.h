#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Writes `bytes` to `path` whole or not at all: the old file stays as it
// was until the new one is complete, whatever stops the write (a full
// disk, a file-size limit: the limit's signal is held back while the file
// is written, so that the write fails and is told like a full disk even
// where the signal would end the program). A device or a pipe has no old
// file to keep and is written to directly: a save file would put a plain
// file in its place. `text` opens the file in text mode (line ends of the
// platform). False, with the system's reason in `reason`, when the file
// was not written.
bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *reason, bool text = false);

// The same, for bytes that take a while to make (a large map): the target
// is opened first, so that one that cannot be written (a read-only folder,
// no such folder) is told before the work, and `make` runs only then. When
// `make` returns false, nothing is written and its reason is passed on.
using WholeFileBytes = std::function<bool(QByteArray *bytes, QString *reason)>;
bool writeWholeFile(const QString &path, const WholeFileBytes &make, QString *reason, bool text = false);
