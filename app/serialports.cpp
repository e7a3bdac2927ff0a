#include "serialports.h"

#include <QSerialPortInfo>

namespace {

QStringList &addedNames()
{
    static QStringList names;
    return names;
}

bool &systemHidden()
{
    static bool hidden = false;
    return hidden;
}

} // namespace

QStringList serialPortNames()
{
    QStringList names;
    if (!systemHidden()) {
        const auto ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : ports)
            names << info.portName();
    }
    for (const QString &name : qAsConst(addedNames())) {
        if (!names.contains(name))
            names << name;
    }
    return names;
}

void addSerialPortName(const QString &name)
{
    if (!addedNames().contains(name))
        addedNames() << name;
}

void clearSerialPortNames()
{
    addedNames().clear();
}

void setSystemSerialPortsHidden(bool hidden)
{
    systemHidden() = hidden;
}
