/*
 * Shows a module's line settings and turns edits into register write requests. The read button
 * starts a chain in which each setter but the last stores its answer and requests the next group,
 * so the chain moves only as the owner calls the setters. The setters of the writable settings
 * also note that their value has arrived, and writing is refused until all of these have and each
 * field holds a usable value. Combo box positions stand for register codes, directly or with a
 * fixed offset, so the order of the list items matters.
 */
#include "modulconfig.h"

#include "portdefs.h"
#include "registervalue.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The common register block.
const uint RegName = 200;
const uint RegVersion = 212;
const uint RegAddress = 512;
const uint RegSpeed = 513;
const uint RegProtocol = 517;
const uint RegFormat = 522;
const uint TextRegisters = 4;

// cbSpeed index 0 (1200 baud) is baud-rate code 3.
const int SpeedCodeBase = 3;

const int MinSlaveAddress = 1;
const int MaxSlaveAddress = 247;

const int LabelWidth = 100;
const int FieldWidth = 100;
const int FormatWidth = 40;
const int ButtonHeight = 30;

const QString Caption = QStringLiteral("Moдуль конфигуратор");

// The slave address typed by the user, checked like every typed register
// value; !ok when it is not a number from 1 to 247.
RegisterValue slaveAddress(const QString &text)
{
    return readRegisterValue(text, RegisterField::limits(MinSlaveAddress, MaxSlaveAddress));
}

// Selects item `index`, or no item when the box has none such.
void selectIndex(QComboBox *box, int index)
{
    // An index of -1 clears the selection, so an unknown code from the module shows as blank and
    // is refused by writeRefusal instead of passing as some listed value.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setMinimumWidth(LabelWidth);
    return label;
}

QLineEdit *lineField(const QString &name, const QString &text, bool readOnly, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMinimumWidth(FieldWidth);
    edit->setMaximumWidth(FieldWidth);
    edit->setReadOnly(readOnly);
    return edit;
}

QComboBox *comboField(const QString &name, const QStringList &items, int minWidth, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setMinimumWidth(minWidth);
    box->addItems(items);
    return box;
}

QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    auto *bt = new QPushButton(text, parent);
    bt->setObjectName(name);
    bt->setMinimumHeight(ButtonHeight);
    bt->setMinimumWidth(FieldWidth);
    return bt;
}

// A row of widgets followed by a stretch.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets)
{
    // Created without a parent; the outer layout takes it over in addLayout.
    auto *layout = new QHBoxLayout;
    for (QWidget *w : widgets)
        layout->addWidget(w);
    layout->addStretch();
    return layout;
}
} // namespace

ModulConfig::ModulConfig(QObject *context, QString modulType, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_modulType(modulType)
{
    edName = lineField(QStringLiteral("edName"), QStringLiteral("KXxxx"), true, this);
    edVersion = lineField(QStringLiteral("edVersion"), QStringLiteral("01.01.1980"), true, this);
    // The initial 1 is itself a valid address, so the text alone cannot show that the module was
    // read; m_gotAddress does.
    edAddress = lineField(QStringLiteral("edAddress"), QStringLiteral("1"), false, this);

    // The item index is written to register 517 as it stands, so the items must keep the order of
    // the codes.
    cbProtocol = comboField(QStringLiteral("cbProtocol"),
                            {ProtocolKindList[0], ProtocolKindList[1]}, FieldWidth, this);
    QStringList bauds;
    for (const QString &baud : BaudList)
        bauds << baud;
    cbSpeed = comboField(QStringLiteral("cbSpeed"), bauds, FieldWidth, this);
    cbParity = comboField(QStringLiteral("cbParity"),
                          {QStringLiteral("No"), QStringLiteral("Odd"), QStringLiteral("Even")},
                          FormatWidth, this);
    cbStop = comboField(QStringLiteral("cbStop"), {QStringLiteral("1"), QStringLiteral("2")},
                        FormatWidth, this);

    btRead = button(QStringLiteral("btRead"), QStringLiteral("  Считать  "), this);
    btWrite = button(QStringLiteral("btWrite"), QStringLiteral(" Записать "), this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Основные установки (Вступают в силу после перезагрузки!!!)"), this));
    layout->addLayout(row({rowLabel(QStringLiteral("Имя модуля: "), this), edName}));
    layout->addLayout(row({rowLabel(QStringLiteral("Версия ПО: "), this), edVersion}));
    layout->addLayout(row({rowLabel(QStringLiteral("Адрес: "), this), edAddress}));
    layout->addLayout(row({rowLabel(QStringLiteral("Протокол: "), this), cbProtocol}));
    layout->addLayout(row({rowLabel(QStringLiteral("Скорость: "), this), cbSpeed}));
    layout->addLayout(row({rowLabel(QStringLiteral("Формат:  8bit "), this), cbParity, cbStop}));
    layout->addLayout(row({btRead, btWrite}));
    layout->addStretch();

    connect(btWrite, &QPushButton::clicked, this, &ModulConfig::onWriteClick);
    connect(btRead, &QPushButton::clicked, this, &ModulConfig::onReadClick);
}

// The match is case-sensitive: a type with "2c" still counts as having the format register. The
// answer decides where the read chain ends, whether writing waits for the format and whether
// register 522 is written.
bool ModulConfig::hasFormat() const
{
    return !m_modulType.contains(QStringLiteral("2C"), Qt::CaseSensitive);
}

void ModulConfig::setName(QString text)
{
    edName->setText(text);
    // Outside a chain the setter only updates the field and asks for nothing.
    if (m_readChain)
        emit readModulConfig(RegVersion, TextRegisters);
}

void ModulConfig::setVersion(QString text)
{
    edVersion->setText(text);
    if (m_readChain)
        emit readModulConfig(RegAddress, 1);
}

void ModulConfig::setAddress(uint value)
{
    edAddress->setText(QString::number(value & 0xFFFF));
    // Set even for a value out of range, such as 300: the field then shows it and writeRefusal
    // rejects it until the user corrects it.
    m_gotAddress = true;
    if (m_readChain)
        emit readModulConfig(RegProtocol, 1);
}

void ModulConfig::setProtocol(uint value)
{
    selectIndex(cbProtocol, int(value & 0xFFFF));
    m_gotProtocol = true;
    if (m_readChain)
        emit readModulConfig(RegSpeed, 1);
}

void ModulConfig::setSpeed(uint value)
{
    // Code 3 gives index 0; code 2 gives -1 and leaves the box blank.
    selectIndex(cbSpeed, int(value & 0xFFFF) - SpeedCodeBase);
    m_gotSpeed = true;
    if (!m_readChain)
        return;
    // Without a format register this is the last answer; leaving the flag set would make a later
    // setter call start requesting again.
    if (hasFormat())
        emit readModulConfig(RegFormat, 1);
    else
        m_readChain = false;
}

void ModulConfig::setFormat(uint value)
{
    // The high byte is the parity and the low byte the number of stop bits: 0x0201 gives parity 2,
    // "Even", and stop index 0, "1". A low byte of 0 gives index -1 and no selection.
    const int parity = int((value >> 8) & 0xFF);
    const int stop = int(value & 0xFF);
    qDebug() << value << "Parity_data" << "config_model";
    qDebug() << parity << "Parity" << "config_model";
    qDebug() << stop << "stop" << "config_model";
    selectIndex(cbParity, parity);
    selectIndex(cbStop, stop - 1);
    m_gotFormat = true;
    m_readChain = false;
}

void ModulConfig::onSetStatus(bool status)
{
    // Starts as false, so writing is refused until the owner reports a live link; reading does not
    // look at it.
    m_status = status;
    qDebug() << "Статус" << (status ? "true" : "false");
}

void ModulConfig::onReadClick()
{
    // Set before the request, so that an owner answering from within the signal still finds the
    // chain running.
    m_readChain = true;
    emit readModulConfig(RegName, TextRegisters);
}

void ModulConfig::onCheckAddr()
{
}

QString ModulConfig::writeRefusal() const
{
    // Checked first: the boxes start on their first item and the address on 1, so the later tests
    // alone would pass for a module not yet read.
    if (!m_gotAddress || !m_gotProtocol || !m_gotSpeed || (hasFormat() && !m_gotFormat))
        return QStringLiteral("Сначала считайте параметры модуля");
    if (!slaveAddress(edAddress->text()).ok)
        return QStringLiteral("Запись отменена: адрес должен быть числом от 1 до 247");
    if (cbSpeed->currentIndex() < 0)
        return QStringLiteral("Запись отменена: не выбрана скорость");
    if (cbProtocol->currentIndex() < 0)
        return QStringLiteral("Запись отменена: не выбран протокол");
    if (hasFormat()) {
        if (cbParity->currentIndex() < 0)
            return QStringLiteral("Запись отменена: не выбрана четность");
        if (cbStop->currentIndex() < 0)
            return QStringLiteral("Запись отменена: не выбраны стоп биты");
    }
    return QString();
}

void ModulConfig::onWriteClick()
{
    if (!m_status) {
        QMessageBox::warning(this, Caption, QStringLiteral("Порт не активен!!!"), QMessageBox::Ok);
        return;
    }
    // Register 512 is the module's own address and 513/517 its line
    // settings: a default or a value outside the lists would cut the
    // module off the line, so nothing goes out unless every field holds
    // a real value that the module has shown.
    const QString refusal = writeRefusal();
    if (!refusal.isEmpty()) {
        QMessageBox::warning(this, Caption, refusal, QMessageBox::Ok);
        return;
    }

    emit writeModulConfig(RegAddress, slaveAddress(edAddress->text()).words.value(0));
    emit writeModulConfig(RegProtocol, uint(cbProtocol->currentIndex()));
    // Reverses setSpeed: index 0 goes out as code 3.
    emit writeModulConfig(RegSpeed, uint(cbSpeed->currentIndex() + SpeedCodeBase));
    // Reverses setFormat: "Odd" with "2" is 2 | (1 << 8) = 258, or 0x0102.
    if (hasFormat())
        emit writeModulConfig(RegFormat, uint((cbStop->currentIndex() + 1) | (cbParity->currentIndex() << 8)));

    QMessageBox::information(this, QStringLiteral("Параметры модуль"),
                             QStringLiteral("Вступит в силу после нового включения питания"),
                             QMessageBox::Ok);
}
