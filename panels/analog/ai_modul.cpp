#include "ai_modul.h"
#include "ui_ai_modul.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include "convert.h"
#include "dataunits.h"
#include "rangecombo.h"

namespace {

const int PanelCode = 120;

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
    QStringLiteral("Блокирован"), QStringLiteral("Разблокирован")};

struct RangeItem
{
    const char *text;
    int code;
};

const RangeItem RangeItems[] = {
    {" [08] -/+ 10 В   ", 0x08},
    {" [09] -/+ 5 В    ", 0x09},
    {" [0A] -/+ 1 В    ", 0x0A},
    {" [0B] -/+ 500 мВ ", 0x0B},
    {" [0C] -/+ 150 мВ ", 0x0C},
    {" [0D] -/+ 20 мА  ", 0x0D},
};

// Full scales of the codes 0x09 to 0x0D; every other code is 10 V.
const double FullScales[5] = {5.0, 1.0, 0.5, 0.15, 20.0};

double fullScale(int code)
{
    if (code >= 0x09 && code <= 0x0D)
        return FullScales[code - 9];
    return 10.0;
}

void addRangeItems(QComboBox *combo)
{
    for (const RangeItem &item : RangeItems)
        combo->addItem(QString::fromUtf8(item.text), item.code);
}

bool isSweptAddress(int address)
{
    return address == 0x202 || address == 0x600 || address == 0x601
        || (address >= 0x700 && address <= 0x70F)
        || (address >= 0x900 && address <= 0x907);
}

} // namespace

AI_Modul::AI_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AI_Modul)
{
    ui->setupUi(this);
    mask = 0xFFFF;
    rangeBase = 8;
    // Idle until the first sweep: the cursor lies beyond the end.
    sweepEnd = 0x907;
    sweepCursor = sweepEnd + 1;
    initObjects();
    onSetMode(false);
    addRangeItems(ui->cbRangeAll);
    autoTimer = new QTimer(this);
    connect(autoTimer, SIGNAL(timeout()), this, SLOT(onTimeOut()));
}

AI_Modul::~AI_Modul()
{
    delete ui;
}

void AI_Modul::initObjects()
{
    sweepTimer = new QTimer(this);
    connect(sweepTimer, SIGNAL(timeout()), this, SLOT(onReadTimer()));
    connect(ui->rbDiff, SIGNAL(toggled(bool)), this, SLOT(onSetMode(bool)));
}

void AI_Modul::setDataUnit(QModbusDataUnit unit)
{
    if (unit.registerType() == QModbusDataUnit::InputRegisters) {
        inputUnits.insert(unit.startAddress(), unit);
        onViewDataValue();
        return;
    }
    // Only the answer to the sweep's own read counts; anything else that
    // reaches this panel is dropped.
    if (!sweepPending || unit.registerType() != QModbusDataUnit::HoldingRegisters
        || unit.startAddress() != sweepAddress)
        return;
    sweepPending = false;
    if (unit.isValid() && unitLength(unit) > 0)
        holdingUnits.insert(unit.startAddress(), unit);
    sweepTimer->start();
}

void AI_Modul::onReadValue()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(inputRegistersUnit(0, diff ? 8 : 16));
}

void AI_Modul::onErrorRead()
{
    // The failed register keeps what it had; the sweep goes on to its end.
    if (!sweepPending)
        return;
    sweepPending = false;
    sweepTimer->start();
}

void AI_Modul::clearGrid()
{
    while (QLayoutItem *item = ui->gridLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void AI_Modul::initWidget()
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
    const int count = diff ? 8 : 16;
    for (int n = 0; n < count; ++n) {
        addChanel(n);
        ui->cbChanel->addItem(QString::number(n));
    }
}

void AI_Modul::addChanel(int index)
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
    lcd->setDigitCount(8);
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

void AI_Modul::onReadTimer()
{
    if (sweepCursor > sweepEnd) {
        sweepTimer->stop();
        onViewDataParams();
        return;
    }
    if (isSweptAddress(sweepCursor)) {
        // One read at a time: the reply or its failure restarts the timer.
        sweepTimer->stop();
        sweepPending = true;
        sweepAddress = sweepCursor;
        ++sweepCursor;
        emit readDataUnit(holdingRegistersUnit(quint16(sweepAddress), 1));
        return;
    }
    ++sweepCursor;
}

void AI_Modul::onTimeOut()
{
    onReadValue();
}

double AI_Modul::onCalculate(int data, int channel)
{
    const double scale = fullScale(comboCode(ranges.value(channel)));
    if (channel == 0)
        emit changeRange(0, int(scale));
    return scale * data / 32767.0;
}

void AI_Modul::onSetMode(bool diff)
{
    this->diff = diff;
    ui->grMode->setTitle(diff ? QStringLiteral("Режим дифференцифальный")
                              : QStringLiteral("Режим одиночный"));
    initWidget();
}

void AI_Modul::onSetRange(int range)
{
    // A new range reaches the module only through the write buttons.
    Q_UNUSED(range)
}

void AI_Modul::onSetBlock(int arg)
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

bool AI_Modul::storedValue(int address, quint16 *value) const
{
    const auto it = holdingUnits.constFind(address);
    if (it == holdingUnits.constEnd() || !it->isValid())
        return false;
    *value = unitLength(*it) > 0 ? it->value(0) : 0;
    return true;
}

void AI_Modul::maskFromChecks()
{
    for (auto it = checks.constBegin(); it != checks.constEnd(); ++it)
        setBit(mask, it.key(), it.value()->isChecked());
}

void AI_Modul::onViewDataParams()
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

    for (int n = 0; n < 8; ++n) {
        QLineEdit *state = states.value(n);
        if (state && storedValue(0x900 + n, &value))
            state->setText(value <= 2 ? WireStateList[value] : QStringLiteral("Недоступен"));
    }

    if (storedValue(0x600, &value)) {
        mask = value;
        for (auto it = checks.constBegin(); it != checks.constEnd(); ++it) {
            const bool on = (mask >> it.key()) & 1u;
            it.value()->setChecked(on);
            it.value()->setText(ChanelStateList[on ? 1 : 0]);
        }
    }

    emit changeRange(0, int(fullScale(comboCode(ranges.value(0)))));
}

void AI_Modul::onViewDataValue()
{
    const QModbusDataUnit unit = inputUnits.value(0);
    const int length = unitLength(unit);
    if (!unit.isValid() || length == 0)
        return;
    const bool hex = ui->chkHex->isChecked();
    for (auto it = lcds.constBegin(); it != lcds.constEnd(); ++it) {
        const int n = it.key();
        if (n >= length)
            continue;
        QLCDNumber *lcd = it.value();
        const quint16 raw = unit.value(n);
        if (hex) {
            lcd->setMode(QLCDNumber::Hex);
            lcd->display(int(raw));
            lcd->setStyleSheet(RedStyle);
        } else {
            const qint16 data = qint16(raw);
            lcd->setMode(QLCDNumber::Dec);
            lcd->display(onCalculate(data, n));
            lcd->setStyleSheet(data >= 0 ? RedStyle : BlueStyle);
        }
        QCheckBox *check = checks.value(n);
        if (check && !check->isChecked())
            lcd->setStyleSheet(GrayStyle);
    }
}

void AI_Modul::onShowStatus(QString str)
{
    ui->lbStatus->setText(QStringLiteral("Статус: ") + str);
}

void AI_Modul::on_btReadData_clicked()
{
    onReadValue();
}

void AI_Modul::on_btReadParam_clicked()
{
    sweepTimer->stop();
    sweepPending = false;
    emit setCurrentModul(PanelCode);
    sweepCursor = 0x202;
    sweepEnd = 0x907;
    sweepTimer->setInterval(3);
    sweepTimer->start();
}

void AI_Modul::on_btWriteAll_clicked()
{
    emit writeDataUnit(holdingValueUnit(0x202, comboCode(ui->cbRangeAll)));
    emit writeDataUnit(holdingValueUnit(0x601, diff ? 0 : 1));
    for (auto it = ranges.constBegin(); it != ranges.constEnd(); ++it)
        emit writeDataUnit(holdingValueUnit(0x700 + it.key(), comboCode(it.value())));
    maskFromChecks();
    emit writeDataUnit(holdingValueUnit(0x600, mask));
}

void AI_Modul::on_cbChanel_currentIndexChanged(int index)
{
    currentChanel = index;
}

void AI_Modul::on_btWriteOne_clicked()
{
    const int n = currentChanel;
    QComboBox *combo = ranges.value(n);
    QCheckBox *check = checks.value(n);
    if (!combo || !check)
        return;
    emit writeDataUnit(holdingValueUnit(0x700 + n, comboCode(combo)));
    maskFromChecks();
    emit writeDataUnit(holdingValueUnit(0x600, mask));
}

void AI_Modul::on_chkHex_stateChanged(int arg1)
{
    for (QLCDNumber *lcd : qAsConst(lcds))
        lcd->setMode(arg1 != 0 ? QLCDNumber::Hex : QLCDNumber::Dec);
    onViewDataValue();
}

void AI_Modul::on_chkAuto_stateChanged(int arg1)
{
    if (arg1 > 0) {
        autoTimer->setInterval(ui->edTimeAuto->value());
        autoTimer->start();
        onShowStatus(QStringLiteral("Таймер чтения включен"));
    } else {
        autoTimer->stop();
        onShowStatus(QStringLiteral("Таймер чтения выключен"));
    }
}
