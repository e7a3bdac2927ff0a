#pragma once

#include <QJsonObject>
#include <QString>

// One entry of the module catalogue: a module model with its series,
// protocol, inputs and outputs. Indices refer to SeriesList, ProtocolList
// and ModulKindList of moduldefs.h.
class ModulDescription
{
public:
    // Fills every field from its key; a key that is missing or of another
    // type gives the empty string, 0 or false.
    void fromJson(const QJsonObject &object);
    // The nine keys of the catalogue file.
    QJsonObject toJson() const;

    QString name = QStringLiteral("noname");
    int seria = 1;
    int interfaceType = 1;
    int mainPins = 0;
    int mainType = 0;
    int otherPins = 0;
    int otherType = 0;
    bool realised = false;
    bool display = false;
};
