#pragma once

#include <QString>

#include "regdefs.h"

// Column captions of a module table.
extern const QString ModulColumns[15];
