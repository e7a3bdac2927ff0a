#pragma once

#include <QString>

// Module series, kinds and protocols, entry 0 being a blank.
extern const QString SeriesList[4];
extern const QString ModulKindList[15];
extern const QString ProtocolList[5];
