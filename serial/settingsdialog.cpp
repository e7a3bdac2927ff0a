/*
 * Offers the port and line parameters in list boxes and turns the choice into a SerialSettings
 * record. Each item carries its value as item data, which storeSettings() reads back, so the shown
 * texts take no part in the conversion except for a typed baud rate. The constructor fills the
 * boxes and stores the record once, so portSettings() has values before anything is pressed; after
 * that only apply() replaces it. An item without data marks a custom baud rate and turns its box
 * into an input field.
 */
#include "settingsdialog.h"
#include "ui_settingsdialog.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QSerialPortInfo>

#include "dconline.h"
#include "fitscrollarea.h"
#include "serialports.h"

namespace {

const QString NotAvailable = QStringLiteral("N/A");

QString orNotAvailable(const QString &text)
{
    return text.isEmpty() ? NotAvailable : text;
}

// Hexadecimal without a prefix: 0x0403 gives "403". An identifier of 0 counts as absent, even when
// the port reports that it has one.
QString idText(bool has, quint16 id)
{
    return has && id != 0 ? QString::number(id, 16) : NotAvailable;
}

// The seven texts of a port item: name, description, manufacturer, serial
// number, location, vendor and product identifiers.
QStringList portDetails(const QString &name)
{
    // A name that matches no present port gives an empty info, so every text after the name
    // becomes N/A.
    const QSerialPortInfo info(name);
    // showPortInfo() picks these by position, 1 for the description up to 6 for the product
    // identifier; a change of order must be made in both places.
    return {name,
            orNotAvailable(info.description()),
            orNotAvailable(info.manufacturer()),
            orNotAvailable(info.serialNumber()),
            orNotAvailable(info.systemLocation()),
            idText(info.hasVendorIdentifier(), info.vendorIdentifier()),
            idText(info.hasProductIdentifier(), info.productIdentifier())};
}

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SettingsDialog)
{
    ui->setupUi(this);
    // The three groups scroll where the screen is too small for them;
    // "Применить " stays in view.
    FitScrollArea::wrapItems(ui->mainLayout, 0, 3, QStringLiteral("settingsScroll"));
    // Owned by the dialog and not by the line edit, because the baud box loses its line edit each
    // time it stops being editable.
    baudValidator = new QIntValidator(0, 4000000, this);
    setWindowTitle(QStringLiteral("Настройка Порта DCON"));
    // Without this, Enter would append a typed rate as item 5. storeSettings() takes typed text
    // only at index 4 and would read the missing data of the new item as 0.
    ui->baudRateBox->setInsertPolicy(QComboBox::NoInsert);
    ui->serialPortInfoListBox->setInsertPolicy(QComboBox::NoInsert);

    connect(ui->applyButton, &QPushButton::clicked, this, &SettingsDialog::apply);
    connect(ui->serialPortInfoListBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::showPortInfo);
    connect(ui->serialPortInfoListBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::checkCustomDevicePathPolicy);
    connect(ui->baudRateBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::checkCustomBaudRatePolicy);

    // The record comes last, since storeSettings() reads the current items of boxes that must be
    // filled by then.
    fillParameters();
    fillPorts();
    storeSettings();
}

// Defined here, where Ui::SettingsDialog is a complete type; the unique_ptr could not delete it
// from the header's forward declaration.
SettingsDialog::~SettingsDialog() = default;

SerialSettings SettingsDialog::portSettings() const
{
    return current;
}

void SettingsDialog::showPortInfo(int idx)
{
    // A box without a current item reports -1; the labels then keep their texts.
    if (idx < 0)
        return;
    const QStringList list = ui->serialPortInfoListBox->itemData(idx).toStringList();
    // An item without details gives an empty list, and value() then supplies N/A for each label
    // instead of reading past the end.
    const auto text = [&list](int i) { return list.value(i, NotAvailable); };
    ui->descriptionLabel->setText(QStringLiteral("Description: %1").arg(text(1)));
    ui->manufacturerLabel->setText(QStringLiteral("Manufacturer: %1").arg(text(2)));
    ui->serialNumberLabel->setText(QStringLiteral("Serial number: %1").arg(text(3)));
    ui->locationLabel->setText(QStringLiteral("Location: %1").arg(text(4)));
    ui->vidLabel->setText(QStringLiteral("Vendor Identifier: %1").arg(text(5)));
    ui->pidLabel->setText(QStringLiteral("Product Identifier: %1").arg(text(6)));
}

void SettingsDialog::apply()
{
    storeSettings();
    hide();
}

void SettingsDialog::checkCustomBaudRatePolicy(int idx)
{
    // 19200 has item data and stays a fixed choice; "Custom" has none and opens the box for
    // typing. Index -1 is not custom.
    const bool custom = idx >= 0 && !ui->baudRateBox->itemData(idx).isValid();
    ui->baudRateBox->setEditable(custom);
    if (custom) {
        // The new line edit starts with the item's own text, "Custom", which would convert to a
        // rate of 0.
        ui->baudRateBox->clearEditText();
        ui->baudRateBox->lineEdit()->setValidator(baudValidator);
    }
}

void SettingsDialog::checkCustomDevicePathPolicy(int idx)
{
    applyCustomPortName(ui->serialPortInfoListBox, idx);
}

void SettingsDialog::on_refreshport1_clicked()
{
    fillPorts();
}

void SettingsDialog::fillParameters()
{
    ui->baudRateBox->addItem(QStringLiteral("9600"), 9600);
    ui->baudRateBox->addItem(QStringLiteral("19200"), 19200);
    ui->baudRateBox->addItem(QStringLiteral("38400"), 38400);
    ui->baudRateBox->addItem(QStringLiteral("115200"), 115200);
    // Added without data, which is how checkCustomBaudRatePolicy() knows it. It must stay at index
    // 4, the position storeSettings() tests, so a new rate placed before it changes that number
    // too.
    ui->baudRateBox->addItem(QStringLiteral("Custom"));

    ui->dataBitsBox->addItem(QStringLiteral("5"), int(QSerialPort::Data5));
    ui->dataBitsBox->addItem(QStringLiteral("6"), int(QSerialPort::Data6));
    ui->dataBitsBox->addItem(QStringLiteral("7"), int(QSerialPort::Data7));
    ui->dataBitsBox->addItem(QStringLiteral("8"), int(QSerialPort::Data8));
    // Item 3 is 8 data bits; the other boxes stay on their first item.
    ui->dataBitsBox->setCurrentIndex(3);

    ui->parityBox->addItem(QStringLiteral("None"), int(QSerialPort::NoParity));
    ui->parityBox->addItem(QStringLiteral("Even"), int(QSerialPort::EvenParity));
    ui->parityBox->addItem(QStringLiteral("Odd"), int(QSerialPort::OddParity));
    ui->parityBox->addItem(QStringLiteral("Mark"), int(QSerialPort::MarkParity));
    ui->parityBox->addItem(QStringLiteral("Space"), int(QSerialPort::SpaceParity));

    ui->stopBitsBox->addItem(QStringLiteral("1"), int(QSerialPort::OneStop));
    // The data holds the enum value because it does not follow the list order: 1.5 is stored as 3
    // and 2 as 2.
    ui->stopBitsBox->addItem(QStringLiteral("1.5"), int(QSerialPort::OneAndHalfStop));
    ui->stopBitsBox->addItem(QStringLiteral("2"), int(QSerialPort::TwoStop));

    ui->flowControlBox->addItem(QStringLiteral("None"), int(QSerialPort::NoFlowControl));
    ui->flowControlBox->addItem(QStringLiteral("RTS/CTS"), int(QSerialPort::HardwareControl));
    ui->flowControlBox->addItem(QStringLiteral("XON/XOFF"), int(QSerialPort::SoftwareControl));
}

// The ports the program may use, as the DCON consoles list them ("Custom"
// last), each with its details as item data.
void SettingsDialog::fillPorts()
{
    QComboBox *box = ui->serialPortInfoListBox;
    // Filling changes the current index before the details are attached. The slots stay silent
    // meanwhile and are called by hand at the end.
    const QSignalBlocker block(box);
    DconLine::PortGroup group;
    group.portName = box;
    DconLine::fillPortsInfo(group);
    // Stops before the last item, so "Custom" gets no port details: with three items only 0 and 1
    // are looked up.
    for (int i = 0; i + 1 < box->count(); ++i)
        box->setItemData(i, portDetails(box->itemText(i)));
    box->setCurrentIndex(0);
    showPortInfo(0);
    checkCustomDevicePathPolicy(0);
}

void SettingsDialog::storeSettings()
{
    current.portName = ui->serialPortInfoListBox->currentText();
    // Only the custom entry is read from its text; text that is not a number gives 0.
    if (ui->baudRateBox->currentIndex() == 4)
        current.baud = ui->baudRateBox->currentText().toInt();
    else
        current.baud = ui->baudRateBox->currentData().toInt();
    // Made from the number, so a typed 057600 is shown as 57600.
    current.baudText = QString::number(current.baud);
    current.dataBits = QSerialPort::DataBits(ui->dataBitsBox->currentData().toInt());
    current.dataBitsText = ui->dataBitsBox->currentText();
    current.parity = QSerialPort::Parity(ui->parityBox->currentData().toInt());
    current.parityText = ui->parityBox->currentText();
    current.stopBits = QSerialPort::StopBits(ui->stopBitsBox->currentData().toInt());
    current.stopBitsText = ui->stopBitsBox->currentText();
    current.flowControl = QSerialPort::FlowControl(ui->flowControlBox->currentData().toInt());
    current.flowControlText = ui->flowControlBox->currentText();
    current.localEcho = ui->localEchoCheckBox->isChecked();
}
