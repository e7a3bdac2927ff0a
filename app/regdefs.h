#pragma once

#include <QString>

#include "portdefs.h"
#include "moduldefs.h"

// Indexed by the access code of a register description: 0 WR, 1 WO, 2 RO.
extern const QString AccessList[3];
// Indexed by QModbusDataUnit::RegisterType.
extern const QString RegTypeList[5];
// Indexed by the series code a module reports (0 to 8).
extern const QString SeriaList[9];
