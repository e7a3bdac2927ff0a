#pragma once

#include <QString>

// Model names of the CAN modules.
extern const QString CanModulNames[8];
