#pragma once

#include <QString>

// Checks of what the update description offers.

// Whether `published` is a later version than `running`. Versions are
// dotted numbers compared part by part, a missing part counting as 0
// (2.3.1.10 > 2.3.1.2, 2.4 > 2.3.1.2, 2.3.1.2.0 == 2.3.1.2). A version that
// is empty or has a part that is not a number is never later.
bool isNewerVersion(const QString &published, const QString &running);

// Whether `name` is a plain file name that stays inside the update folder:
// not empty, no "/", "\" or ":", no "..", not ".", no control characters.
bool isBareFileName(const QString &name);

// Whether `text` is a SHA-256 digest written as 64 hexadecimal digits.
bool isSha256Text(const QString &text);
