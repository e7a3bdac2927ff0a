#pragma once

#include <QString>

// Serial line and connection captions.
extern const QString ParityList[5];
// Indexed by QModbusDevice::State.
extern const QString StateList[4];
// Baud-rate texts; the index is a list position, not the module's baud code.
extern const QString BaudList[10];
extern const QString ProtocolKindList[4];
