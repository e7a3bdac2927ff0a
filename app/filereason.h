#pragma once

#include <QString>

class QFileDevice;

// Why a file could not be opened, read or written, in Russian words for
// the user: Qt and the system name the failure in English ("No such file
// or directory", "No file name specified"). The system's reasons that a
// user can act on have words of their own; any other is "ошибка файла".
// Qt's own text belongs in the run log, after ours.

// The reason of the last failure of `file`.
QString fileFailureReason(const QFileDevice &file);
// The reason of a failure of the file `path` that Qt or the system told as
// `qtText`.
QString fileFailureReason(const QString &path, const QString &qtText);
