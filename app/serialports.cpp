#include "serialports.h"

#include <QComboBox>
#include <QSerialPortInfo>

namespace {

// Marks the item of a port list under which a port name is typed.
const int CustomPortRole = Qt::UserRole + 1;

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

void fillPortNameBox(QComboBox *box, const QString &customText)
{
    box->clear();
    box->addItems(serialPortNames());
    box->addItem(customText);
    box->setItemData(box->count() - 1, true, CustomPortRole);
    box->setInsertPolicy(QComboBox::NoInsert);
}

void applyCustomPortName(QComboBox *box, int index)
{
    const bool custom = index < 0 || box->itemData(index, CustomPortRole).toBool();
    if (custom == box->isEditable())
        return;
    box->setEditable(custom);
    if (custom) {
        // A name typed is the port opened: no completion from the list
        // turns "/dev/ttyUSB1" into a listed "/dev/ttyUSB10".
        box->setCompleter(nullptr);
        box->clearEditText();
    }
}

void followCustomPortName(QComboBox *box)
{
    QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box,
                     [box](int index) { applyCustomPortName(box, index); });
    applyCustomPortName(box, box->currentIndex());
}
