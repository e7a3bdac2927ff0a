#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path` whole or not at all: the old file stays as it
// was until the new one is complete, whatever stops the write (a full
// disk). A device or a pipe has no old file to keep and is written to
// directly: a save file would put a plain file in its place. `text` opens
// the file in text mode (line ends of the platform). False, with the
// system's reason in `reason`, when the file was not written.
bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *reason, bool text = false);
