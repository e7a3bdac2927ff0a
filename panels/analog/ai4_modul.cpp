#include "ai4_modul.h"
#include "ui_ai4_modul.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include "convert.h"
#include "dataunits.h"
#include "rangecombo.h"

namespace {

const int PanelCode = 131;

const QString RedStyle = QStringLiteral(
    "color:red; border-style: outset;border-width: 1px; border-color:red;border-radius:3;font:bold; background-color:white");
const QString BlueStyle = QStringLiteral(
    "color:blue;border-style: outset;border-width: 1px; border-color:blue;border-radius:3;font:bold; background-color:white");
const QString GrayStyle = QStringLiteral(
    "color:gray;border-style: outset;border-width: 1px; border-color:gray;border-radius:3;font:bold; background-color:white");

// Indexed by the input state register of a channel.
const QString WireStateList[3] = {
    QStringLiteral("Нормально"), QStringLiteral("Разрыв"), QStringLiteral("Корт.зам.")};
// Indexed by the state of the channel check box.
const QString ChanelStateList[2] = {
    QStringLiteral("Блокирован"), QStringLiteral("Канал включен")};

struct RangeItem
{
    const char *text;
    int code;
    double fullScale;
};

const RangeItem RangeItems[] = {
    {" [08] -/+ 10 В   ", 0x08, 10.0},
    {" [09] -/+ 5 В    ", 0x09, 5.0},
    {" [0A] -/+ 1 В    ", 0x0A, 1.0},
    {" [0B] -/+ 500 мВ ", 0x0B, 0.5},
    {" [0C] -/+ 150 мВ ", 0x0C, 0.15},
    {" [0D] -/+ 20 мА  ", 0x0D, 20.0},
};

void addRangeItems(QComboBox *combo)
{
    for (const RangeItem &item : RangeItems)
        combo->addItem(QString::fromUtf8(item.text), item.code);
}

} // namespace

AI4_Modul::AI4_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AI4_Modul)
{
    ui->setupUi(this);
    mask = 0xFFFF;
    rangeBase = 8;
    initObjects();
    onSetMode(false);
    addRangeItems(ui->cbRangeAll);
    for (const RangeItem &item : RangeItems)
        fullScales.insert(item.code, item.fullScale);
}

AI4_Modul::~AI4_Modul()
{
    delete ui;
}

void AI4_Modul::initObjects()
{
    queueTimer = new QTimer(this);
    connect(queueTimer, SIGNAL(timeout()), this, SLOT(onReadTimer()));
    connect(ui->rbDiff, SIGNAL(toggled(bool)), this, SLOT(onSetMode(bool)));
}

void AI4_Modul::setDataUnit(QModbusDataUnit unit)
{
    if (unit.registerType() == QModbusDataUnit::InputRegisters) {
        inputUnits.insert(unit.startAddress(), unit);
        onViewDataValue();
        return;
    }
    // Only the answer to the queued read that is out counts; anything else
    // that reaches this panel is dropped.
    if (!queuePending || queueIndex < 1 || queueIndex > readQueue.size())
        return;
    const QModbusDataUnit &asked = readQueue.at(queueIndex - 1);
    if (unit.registerType() != asked.registerType() || unit.startAddress() != asked.startAddress())
        return;
    queuePending = false;
    if (unit.isValid() && unitLength(unit) > 0)
        holdingUnits.insert(unit.startAddress(), unit);
    queueTimer->start();
}

void AI4_Modul::clearGrid()
{
    while (QLayoutItem *item = ui->gridLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void AI4_Modul::initWidget()
{
    clearGrid();
    lcds.clear();
    ranges.clear();
    states.clear();
    checks.clear();

    const QStringList headers = {QStringLiteral("Канал"), QStringLiteral("Значение"),
                                 QStringLiteral("Диапазон"), QStringLiteral("Сост. входа"),
                                 QStringLiteral("Статус канала")};
    for (int column = 0; column < headers.size(); ++column)
        ui->gridLayout->addWidget(new QLabel(headers.at(column), ui->scrollAreaWidgetContents), 0, column);

    ui->cbChanel->clear();
    const int count = diff ? 4 : 8;
    for (int n = 0; n < count; ++n) {
        addChanel(n);
        ui->cbChanel->addItem(QString::number(n));
    }
}

void AI4_Modul::addChanel(int index)
{
    QWidget *parent = ui->scrollAreaWidgetContents;
    const int row = index + 1;

    auto *number = new QLabel(QString::number(index), parent);
    number->setMaximumSize(25, 25);
    number->setStyleSheet(GrayStyle);
    number->setAlignment(Qt::AlignCenter);
    ui->gridLayout->addWidget(number, row, 0);

    auto *lcd = new QLCDNumber(parent);
    lcd->setMode(QLCDNumber::Dec);
    lcd->setMinimumHeight(25);
    lcd->setMaximumWidth(150);
    lcd->setStyleSheet(BlueStyle);
    ui->gridLayout->addWidget(lcd, row, 1);
    lcds.insert(index, lcd);

    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("combo_") + QString::number(index));
    combo->setMaximumWidth(120);
    addRangeItems(combo);
    combo->setCurrentIndex(0);
    connect(combo, SIGNAL(currentIndexChanged(int)), this, SLOT(onSetRange(int)));
    ui->gridLayout->addWidget(combo, row, 2);
    ranges.insert(index, combo);

    auto *state = new QLineEdit(parent);
    state->setReadOnly(true);
    state->setAlignment(Qt::AlignCenter);
    state->setMaximumWidth(120);
    state->setText(WireStateList[0]);
    ui->gridLayout->addWidget(state, row, 3);
    states.insert(index, state);

    auto *check = new QCheckBox(ChanelStateList[1], parent);
    check->setMaximumWidth(120);
    check->setChecked(true);
    check->setObjectName(QStringLiteral("check_") + QString::number(index));
    connect(check, SIGNAL(stateChanged(int)), this, SLOT(onSetBlock(int)));
    ui->gridLayout->addWidget(check, row, 4);
    checks.insert(index, check);
}

void AI4_Modul::onSetMode(bool diff)
{
    this->diff = diff;
    ui->grMode->setTitle(diff ? QStringLiteral("Режим дифференцифальный")
                              : QStringLiteral("Режим одиночный"));
    initWidget();
}

void AI4_Modul::onSetRange(int range)
{
    // A new range reaches the module only through the write buttons.
    Q_UNUSED(range)
}

void AI4_Modul::onSetBlock(int arg)
{
    QObject *box = sender();
    if (!box)
        return;
    bool ok = false;
    const int n = box->objectName().section(QLatin1Char('_'), -1).toInt(&ok);
    QCheckBox *check = checks.value(n);
    if (!ok || check != box)
        return;
    const bool on = arg != 0;
    check->setChecked(on);
    check->setText(ChanelStateList[on ? 1 : 0]);
    setBit(mask, n, on);
    onShowStatus(QStringLiteral("Mask ") + toHex(mask, 4));
}

bool AI4_Modul::storedValue(int address, quint16 *value) const
{
    const auto it = holdingUnits.constFind(address);
    if (it == holdingUnits.constEnd() || !it->isValid())
        return false;
    *value = unitLength(*it) > 0 ? it->value(0) : 0;
    return true;
}

void AI4_Modul::maskFromChecks()
{
    for (auto it = checks.constBegin(); it != checks.constEnd(); ++it)
        setBit(mask, it.key(), it.value()->isChecked());
}

void AI4_Modul::onViewDataParams()
{
    quint16 value = 0;

    if (storedValue(0x601, &value)) {
        const bool differential = value == 0;
        {
            const QSignalBlocker blockDiff(ui->rbDiff);
            const QSignalBlocker blockOne(ui->rbOne);
            (differential ? ui->rbDiff : ui->rbOne)->setChecked(true);
        }
        onSetMode(differential);
    }

    if (storedValue(0x202, &value))
        showComboCode(ui->cbRangeAll, value);

    for (auto it = ranges.constBegin(); it != ranges.constEnd(); ++it) {
        if (storedValue(0x700 + it.key(), &value))
            showComboCode(it.value(), value);
    }

    for (auto it = states.constBegin(); it != states.constEnd(); ++it) {
        if (storedValue(0x900 + it.key(), &value))
            it.value()->setText(value <= 2 ? WireStateList[value] : QStringLiteral("Недоступен"));
    }

    if (storedValue(0x600, &value)) {
        mask = value;
        for (auto it = checks.constBegin(); it != checks.constEnd(); ++it) {
            const bool on = (mask >> it.key()) & 1u;
            it.value()->setChecked(on);
            it.value()->setText(ChanelStateList[on ? 1 : 0]);
        }
    }

    qDebug().noquote() << QStringLiteral("read param ") + QString::number(holdingUnits.size());
}

void AI4_Modul::onViewDataValue()
{
    const QModbusDataUnit unit = inputUnits.value(0);
    const int length = unitLength(unit);
    if (!unit.isValid() || length == 0)
        return;
    // Every channel is scaled by the common range.
    const double scale = fullScales.value(comboCode(ui->cbRangeAll), 0.0);
    for (auto it = lcds.constBegin(); it != lcds.constEnd(); ++it) {
        const int n = it.key();
        if (n >= length)
            continue;
        QLCDNumber *lcd = it.value();
        const double value = qint16(unit.value(n)) * scale / 32768.0;
        lcd->display(value);
        lcd->setStyleSheet(value >= 0 ? RedStyle : BlueStyle);
        QCheckBox *check = checks.value(n);
        if (check && !check->isChecked())
            lcd->setStyleSheet(GrayStyle);
    }
}

void AI4_Modul::onShowStatus(QString str)
{
    ui->lbStatus->setText(QStringLiteral("Статус: ") + str);
}

void AI4_Modul::onReadTimer()
{
    queueTimer->stop();
    if (queueIndex < readQueue.size()) {
        // One read at a time: its reply restarts the timer.
        queuePending = true;
        const QModbusDataUnit unit = readQueue.at(queueIndex);
        ++queueIndex;
        emit readDataUnit(unit);
        return;
    }
    onViewDataParams();
}

void AI4_Modul::on_btReadData_clicked()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(inputRegistersUnit(0, diff ? 4 : 8));
}

void AI4_Modul::on_btReadParam_clicked()
{
    emit setCurrentModul(PanelCode);
    queueTimer->stop();
    queuePending = false;
    queueIndex = 0;
    readQueue.clear();
    readQueue.append(holdingRegistersUnit(0x202, 1));
    readQueue.append(holdingRegistersUnit(0x601, 1));
    readQueue.append(holdingRegistersUnit(0x600, 1));
    const int count = diff ? 4 : 8;
    for (int n = 0; n < count; ++n)
        readQueue.append(channelRangeUnit(n));
    for (int n = 0; n < count; ++n)
        readQueue.append(channelStateUnit(n));
    queueTimer->setInterval(1);
    queueTimer->start();
}

void AI4_Modul::on_btWriteAll_clicked()
{
    emit setCurrentModul(PanelCode);
    QList<QModbusDataUnit> list;
    list.append(holdingValueUnit(0x202, comboCode(ui->cbRangeAll)));
    list.append(holdingValueUnit(0x601, diff ? 0 : 1));
    for (auto it = ranges.constBegin(); it != ranges.constEnd(); ++it)
        list.append(holdingValueUnit(0x700 + it.key(), comboCode(it.value())));
    maskFromChecks();
    list.append(holdingValueUnit(0x600, mask));
    emit writePackets(list);
}

void AI4_Modul::on_cbChanel_currentIndexChanged(int index)
{
    currentChanel = index;
}

void AI4_Modul::on_btWriteOne_clicked()
{
    emit setCurrentModul(PanelCode);
    const int n = currentChanel;
    QComboBox *combo = ranges.value(n);
    QCheckBox *check = checks.value(n);
    if (!combo || !check)
        return;
    QList<QModbusDataUnit> list;
    list.append(holdingValueUnit(0x700 + n, comboCode(combo)));
    maskFromChecks();
    list.append(holdingValueUnit(0x600, mask));
    emit writePackets(list);
}

void AI4_Modul::on_chkHex_stateChanged(int arg1)
{
    for (QLCDNumber *lcd : qAsConst(lcds))
        lcd->setMode(arg1 != 0 ? QLCDNumber::Hex : QLCDNumber::Dec);
    onViewDataValue();
}

void AI4_Modul::on_btCalib0_clicked()
{
    emit writeDataUnit(holdingValueUnit(0x2480, 0));
}

void AI4_Modul::on_btCalib1_clicked()
{
    emit writeDataUnit(holdingValueUnit(0x24A0, 0));
}
