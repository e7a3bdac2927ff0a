#include "di_panel.h"
#include "ui_di_panel.h"

#include <QLabel>

#include "convert.h"
#include "dataunits.h"
#include "qledlabel.h"
#include "registervalue.h"

namespace {
const QString &ledOffStyle()
{
    static const QString s = QStringLiteral(
        "color: white;border-radius: %1;background-color: qlineargradient(spread:pad, x1:0.145, y1:0.16, "
        "x2:1, y2:1, stop:0 rgba(180, 185, 180, 255), stop:1 rgba(80, 80, 80, 255));").arg(5);
    return s;
}

// Reads remembered while unanswered; older ones have long timed out.
const int AskedLimit = 8;
} // namespace

DI_Panel::DI_Panel(const QString &title, int address, int bitCount, QWidget *parent)
    : QWidget(parent)
    , address(address & 0xFFFF)
    , bitCount(qBound(1, bitCount, int(MaxBits)))
    , ui(new Ui::di_panel)
{
    ui->setupUi(this);
    setTitle(title);
    initWidget();
    ui->edAddr->setText(toHex(quint32(this->address), 4));
    ui->lcdData->setHexMode();
    ui->lcdDec->setDecMode();
    // The panel reads the module the main window has current; a live ID
    // field would suggest another one.
    ui->edID->setEnabled(false);
}

DI_Panel::~DI_Panel()
{
    delete ui;
}

void DI_Panel::setTitle(const QString &title)
{
    ui->groupBox->setTitle(title);
}

void DI_Panel::initWidget()
{
    for (int i = 0; i < bitCount; ++i) {
        auto *label = new QLabel(toHex(quint32(i), 2), this);
        label->setObjectName(QStringLiteral("led%1").arg(i));
        label->setAlignment(Qt::AlignCenter);
        label->setFixedHeight(30);
        label->setMinimumWidth(30);
        label->setStyleSheet(ledOffStyle());
        leds.insert(i, label);
        ui->grLed->addWidget(label, i / 8, i % 8);
    }
}

void DI_Panel::setLed()
{
    // The word has 16 bits: lamps past them stay gray.
    for (int b = 0; b < 16; ++b) {
        if (QLabel *label = leds.value(b, nullptr))
            label->setStyleSheet(word & (1u << b) ? QLedLabel::styleGreen() : ledOffStyle());
    }
}

void DI_Panel::on_btRead_clicked()
{
    onReadData();
}

void DI_Panel::onReadData()
{
    const RegisterValue v = readRegisterValue(ui->edAddr->text(), RegisterField::word(true));
    if (!acceptRegisterValue(this, ui->groupBox->title(), v))
        return;
    address = int(v.value);
    const QModbusDataUnit unit = holdingRegistersUnit(quint16(address), 1);
    asked.append(unit);
    if (asked.size() > AskedLimit)
        asked.removeFirst();
    emit setCurrentModul(PanelCode);
    emit readDataUnit(unit);
}

bool DI_Panel::takeRead(const QModbusDataUnit &unit)
{
    for (int i = 0; i < asked.size(); ++i) {
        if (asked.at(i).registerType() == unit.registerType() && asked.at(i).startAddress() == unit.startAddress()) {
            asked.removeAt(i);
            return true;
        }
    }
    return false;
}

void DI_Panel::setDataUnit(QModbusDataUnit unit)
{
    // Only the answer to a read of ours, with its one value, is shown.
    if (!takeRead(unit) || unitLength(unit) != 1)
        return;
    word = unit.value(0);
    ui->lcdData->display(toHex(word, 4));
    ui->lcdDec->display(int(word));
    setLed();
}

void DI_Panel::readFailed(QModbusDataUnit request)
{
    // The main window reports the failure; the display stays as it was.
    takeRead(request);
}
