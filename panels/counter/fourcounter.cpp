#include "fourcounter.h"
#include "ui_fourcounter.h"

#include <QDebug>
#include <QSignalBlocker>

#include "dataunits.h"
#include "qledpasive.h"
#include "registerpoll.h"
#include "registervalue.h"
#include "registerwalk.h"
#include "unreadwrite.h"

namespace {

const QString RedStyle = QStringLiteral(
    "color:red; border-style: outset;border-width: 1px; border-color:red;border-radius:3;font:bold; "
    "background-color:red");
const QString BlueStyle = QStringLiteral(
    "color:blue;border-style: outset;border-width: 1px; border-color:blue;border-radius:3;font:bold");
const QString GreenStyle = QStringLiteral(
    "color:green;border-style: outset;border-width: 1px; border-color:green;border-radius:3;font:bold; "
    "background-color:rgb(184,240,150)");

const QString WriteCaption = QStringLiteral("Запись в регистр модуля");

// The automatic poll: a whole number of ms.
const int PollMinimum = 100;
const int PollMaximum = 3600000;

const quint16 FilterMinimum = 3;
const quint16 FilterMaximum = 255;
const quint16 ReadLevelLimit = 50;

// The walk's reads, in order: start address and count.
const QPair<int, int> WalkList[] = {
    {16, 8},  {32, 4},  {48, 4},  {64, 4},  {80, 4},  {96, 1},    {112, 1},   {150, 8},   {516, 1},
    {528, 4}, {532, 1}, {533, 1}, {534, 1}, {600, 4}, {1024, 2}, {1040, 2}, {1056, 1}, {1072, 1},
};

qint32 pairAt(const QModbusDataUnit &unit, int i)
{
    return qint32(quint32(unit.value(i)) << 16 | unit.value(i + 1));
}

} // namespace

FourCounter::FourCounter(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::FourCounter)
{
    ui->setupUi(this);
    initWidget();
    initConnect();
}

FourCounter::~FourCounter()
{
    delete ui;
}

void FourCounter::initWidget()
{
    const QList<QLabel *> owers = {ui->lbOwer0, ui->lbOwer1, ui->lbOwer2, ui->lbOwer3};
    for (QLabel *label : owers) {
        label->clear();
        label->setStyleSheet(GreenStyle);
    }
    const QList<QLCDNumber *> lcds = {ui->lcd0, ui->lcd1, ui->lcd2, ui->lcd3};
    for (int n = 0; n < lcds.size(); ++n) {
        // Eleven places: every signed 32-bit count.
        lcds[n]->setDigitCount(11);
        lcds[n]->setStyleSheet(BlueStyle);
        lcds[n]->display(QStringLiteral("C%1").arg(n));
    }

    ledPoll = new QLedPasive(10, this);
    ledPoll->setObjectName(QStringLiteral("ledPoll"));
    ledPoll->setState(QLedPasive::StateOff);
    ui->hboxLed->insertWidget(0, ledPoll);
    ledAlarm = new QLedPasive(140, 25, this);
    ledAlarm->setObjectName(QStringLiteral("ledAlarm"));
    ledAlarm->setState(QLedPasive::StateDisabled);
    ledAlarm->setText(QStringLiteral("Статус тревоги"));
    ledAlarm->setAlignment(Qt::AlignCenter);
    ui->hboxAlarm->insertWidget(0, ledAlarm);

    walk = new RegisterWalk(PanelCode, this);
    walk->setFailurePolicy(RegisterWalk::StopOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &FourCounter::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &FourCounter::readDataUnit);
    connect(walk, &RegisterWalk::finished, this, &FourCounter::onViewParams);

    poll = new RegisterPoll(PanelCode, this);
    poll->setFloor(PollMinimum);
    poll->setRequest([] { return holdingRegistersUnit(0, 8); });
    connect(poll, &RegisterPoll::setCurrentModul, this, &FourCounter::setCurrentModul);
    connect(poll, &RegisterPoll::readDataUnit, this, &FourCounter::readDataUnit);
    connect(poll, &RegisterPoll::readDataUnit, ledPoll, &QLedPasive::toggle);
}

void FourCounter::initConnect()
{
    for (QCheckBox *box : {ui->chkStCount0, ui->chkStCount1, ui->chkStCount2, ui->chkStCount3})
        connect(box, &QCheckBox::stateChanged, this, &FourCounter::onSetStatusCount);
    for (QPushButton *button : {ui->btSetFilter0, ui->btSetFilter1, ui->btSetFilter2, ui->btSetFilter3})
        connect(button, &QPushButton::clicked, this, &FourCounter::onSetFilters);
    for (QCheckBox *box : {ui->chkStFilter0, ui->chkStFilter1, ui->chkStFilter2, ui->chkStFilter3})
        connect(box, &QCheckBox::stateChanged, this, &FourCounter::onSetStFilters);
    for (QPushButton *button : {ui->btMM0, ui->btMM1, ui->btMM2, ui->btMM3})
        connect(button, &QPushButton::clicked, this, &FourCounter::onSetMM);
    connect(ui->chkModeFix, &QCheckBox::stateChanged, this, &FourCounter::onSetFix);
    connect(ui->chkStatusFix, &QCheckBox::stateChanged, this, &FourCounter::onSetFix);
}

// ---------------------------------------------------------------------------
// Reading

void FourCounter::on_btReadParams_clicked()
{
    QList<QModbusDataUnit> reads;
    for (const auto &read : WalkList)
        reads << holdingRegistersUnit(quint16(read.first), quint8(read.second));
    walk->start(reads);
}

void FourCounter::on_btReadCounters_clicked()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(holdingRegistersUnit(0, 8));
    ledPoll->toggle();
}

void FourCounter::on_checkBox_stateChanged(int arg1)
{
    if (arg1 <= 0) {
        poll->stop();
        ledPoll->setState(QLedPasive::StateOff);
        return;
    }
    const RegisterValue period = readRegisterValue(
        ui->edReadTime->text(), RegisterField::limits(PollMinimum, PollMaximum, 2));
    if (!acceptRegisterValue(this, WriteCaption, period)) {
        const QSignalBlocker block(ui->checkBox);
        ui->checkBox->setChecked(false);
        return;
    }
    poll->setPeriod(int(period.value));
    poll->start();
}

void FourCounter::setDataUnit(QModbusDataUnit unit)
{
    if (walk->takeReply(unit))
        return;
    poll->takeReply(unit);
    if (unit.registerType() == QModbusDataUnit::HoldingRegisters && unit.startAddress() == 0)
        onViewCounters(unit);
}

void FourCounter::readFailed(QModbusDataUnit request)
{
    // A walk that stopped before anything was shown: the widgets show the
    // defaults, and what it did read counts for nothing.
    if (walk->takeFailure(request)) {
        if (!paramsShown)
            walk->clearReplies();
        return;
    }
    poll->takeFailure(request);
}

// Counters the reply lacks keep what they show.
void FourCounter::onViewCounters(const QModbusDataUnit &unit)
{
    const QList<QLCDNumber *> lcds = {ui->lcd0, ui->lcd1, ui->lcd2, ui->lcd3};
    const int length = unitLength(unit);
    for (int n = 0; n < lcds.size() && 2 * n + 1 < length; ++n)
        lcds[n]->display(double(pairAt(unit, 2 * n)));   // as double: the lowest count has no positive twin
}

void FourCounter::setCheckOnOff(QCheckBox *box, bool on)
{
    box->setText(on ? QStringLiteral("Вкл.") : QStringLiteral("Выкл."));
    box->setChecked(on);
}

// Shows what the walk read, without writing anything back. Registers a
// short reply left out keep what their widgets show.
void FourCounter::onViewParams()
{
    paramsShown = true;
    const QMap<int, QModbusDataUnit> &read = walk->replies();
    auto block = [&read](int address) { return read.value(address); };
    QModbusDataUnit unit;

    unit = block(516);
    if (unitLength(unit) >= 1)
        ledAlarm->setState(unit.value(0) ? QLedPasive::StateOff : QLedPasive::StateDisabled);

    unit = block(528);
    const QList<QLabel *> owers = {ui->lbOwer0, ui->lbOwer1, ui->lbOwer2, ui->lbOwer3};
    if (unitLength(unit) == 4) {
        for (int n = 0; n < 4; ++n)
            owers[n]->setStyleSheet(unit.value(n) ? RedStyle : GreenStyle);
    }

    const QPair<int, QLineEdit *> pairs[] = {{1024, ui->edLowLevelCount}, {1040, ui->edHighLevelCount}};
    for (const auto &p : pairs) {
        unit = block(p.first);
        if (unitLength(unit) >= 2)
            p.second->setText(QString::number(pairAt(unit, 0)));
    }
    const QPair<int, QLineEdit *> words[] = {
        {1072, ui->edHighFreq}, {1056, ui->edLowFreq}, {96, ui->edReadLevel0}, {112, ui->edReadLevel1}};
    for (const auto &w : words) {
        unit = block(w.first);
        if (unitLength(unit) >= 1)
            w.second->setText(QString::number(unit.value(0)));
    }

    const QList<QLineEdit *> mins = {ui->edMin0, ui->edMin1, ui->edMin2, ui->edMin3};
    const QList<QLineEdit *> maxs = {ui->edMax0, ui->edMax1, ui->edMax2, ui->edMax3};
    const QList<QLineEdit *> filter0 = {ui->edFilter00, ui->edFilter01, ui->edFilter02, ui->edFilter03};
    const QList<QLineEdit *> filter1 = {ui->edFilter10, ui->edFilter11, ui->edFilter12, ui->edFilter13};
    const QPair<int, const QList<QLineEdit *> *> pairRows[] = {{150, &mins}, {16, &maxs}};
    for (const auto &row : pairRows) {
        unit = block(row.first);
        for (int n = 0; n < 4 && 2 * n + 1 < unitLength(unit); ++n)
            row.second->at(n)->setText(QString::number(pairAt(unit, 2 * n)));
    }
    const QPair<int, const QList<QLineEdit *> *> wordRows[] = {{32, &filter0}, {48, &filter1}};
    for (const auto &row : wordRows) {
        unit = block(row.first);
        for (int n = 0; n < 4 && n < unitLength(unit); ++n)
            row.second->at(n)->setText(QString::number(unit.value(n)));
    }

    const QList<QCheckBox *> filters = {ui->chkStFilter0, ui->chkStFilter1, ui->chkStFilter2, ui->chkStFilter3};
    const QList<QCheckBox *> counts = {ui->chkStCount0, ui->chkStCount1, ui->chkStCount2, ui->chkStCount3};
    const QPair<int, const QList<QCheckBox *> *> checkRows[] = {{64, &filters}, {600, &counts}};
    for (const auto &row : checkRows) {
        unit = block(row.first);
        for (int n = 0; n < 4 && n < unitLength(unit); ++n) {
            const QSignalBlocker blocker(row.second->at(n));
            setCheckOnOff(row.second->at(n), unit.value(n) != 0);
        }
    }
    const QPair<int, QCheckBox *> fixes[] = {{534, ui->chkStatusFix}, {533, ui->chkModeFix}};
    for (const auto &fix : fixes) {
        unit = block(fix.first);
        if (unitLength(unit) >= 1) {
            const QSignalBlocker blocker(fix.second);
            setCheckOnOff(fix.second, unit.value(0) != 0);
        }
    }

    unit = block(80);
    for (int n = 0; n < 4 && n < unitLength(unit); ++n) {
        const int gate = unit.value(n);
        if (gate > 2)
            continue;
        findChild<QRadioButton *>(QStringLiteral("rbG%1%2").arg(n).arg(gate))->setChecked(true);
    }
}

// ---------------------------------------------------------------------------
// Writing

int FourCounter::senderChanel() const
{
    const QString name = sender() ? sender()->objectName() : QString();
    bool ok = false;
    const int n = name.right(1).toInt(&ok);
    return ok && n >= 0 && n <= 3 ? n : -1;
}

bool FourCounter::typed(QLineEdit *edit, const RegisterField &field, QVector<quint16> *words)
{
    const RegisterValue v = readRegisterValue(edit->text(), field);
    if (!acceptRegisterValue(this, WriteCaption, v))
        return false;
    *words = v.words;
    return true;
}

// Switches and choices that show module settings go back to the module
// only once a read has shown them; typed numbers are the user's own.
bool FourCounter::refuseWrite(const QList<QModbusDataUnit> &settings)
{
    return refuseUnreadWrite(this, *walk, settings);
}

void FourCounter::writeRegister(int reg, quint16 value)
{
    emit writeDataUnit(holdingValueUnit(quint16(reg), value));
}

void FourCounter::onSetMM()
{
    const int n = senderChanel();
    if (n < 0)
        return;
    QLineEdit *mins[] = {ui->edMin0, ui->edMin1, ui->edMin2, ui->edMin3};
    QLineEdit *maxs[] = {ui->edMax0, ui->edMax1, ui->edMax2, ui->edMax3};
    QVector<quint16> minimum, maximum;
    const RegisterField field = RegisterField::pair(WordOrder::HighFirst);
    if (!typed(mins[n], field, &minimum) || !typed(maxs[n], field, &maximum))
        return;
    qDebug().noquote() << QStringLiteral("MinMax ") + QString::number(n);
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 150 + 2 * n, minimum));
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 16 + 2 * n, maximum));
}

void FourCounter::onSetFilters()
{
    const int n = senderChanel();
    if (n < 0)
        return;
    QLineEdit *filter0[] = {ui->edFilter00, ui->edFilter01, ui->edFilter02, ui->edFilter03};
    QLineEdit *filter1[] = {ui->edFilter10, ui->edFilter11, ui->edFilter12, ui->edFilter13};
    QVector<quint16> low, high;
    if (!typed(filter0[n], RegisterField::word(), &low) || !typed(filter1[n], RegisterField::word(), &high))
        return;
    qDebug().noquote() << QStringLiteral("Filter ") + QString::number(n);
    writeRegister(32 + n, qBound(FilterMinimum, low.value(0), FilterMaximum));
    writeRegister(48 + n, qBound(FilterMinimum, high.value(0), FilterMaximum));
}

void FourCounter::onSetStFilters(int state)
{
    const int n = senderChanel();
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (n < 0 || !box)
        return;
    box->setText(state ? QStringLiteral("Вкл.") : QStringLiteral("Выкл."));
    writeRegister(64 + n, state ? 1 : 0);
}

void FourCounter::onSetStatusCount(int state)
{
    const int n = senderChanel();
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (n < 0 || !box)
        return;
    box->setText(state ? QStringLiteral("Вкл.") : QStringLiteral("Выкл."));
    writeRegister(600 + n, state ? 1 : 0);
}

void FourCounter::onSetFix(int state)
{
    Q_UNUSED(state)
    for (QCheckBox *box : {ui->chkModeFix, ui->chkStatusFix})
        box->setText(box->isChecked() ? QStringLiteral("Вкл.") : QStringLiteral("Выкл."));
}

void FourCounter::on_btSetFix_clicked()
{
    if (refuseWrite({holdingRegistersUnit(533, 2)}))
        return;
    writeRegister(534, ui->chkStatusFix->isChecked() ? 1 : 0);
    writeRegister(533, ui->chkModeFix->isChecked() ? 1 : 0);
}

void FourCounter::on_btSetGate_clicked()
{
    if (refuseWrite({holdingRegistersUnit(80, 4)}))
        return;
    QVector<quint16> gates;
    for (int n = 0; n < 4; ++n) {
        quint16 gate = 2;
        if (findChild<QRadioButton *>(QStringLiteral("rbG%1%2").arg(n).arg(0))->isChecked())
            gate = 0;
        else if (findChild<QRadioButton *>(QStringLiteral("rbG%1%2").arg(n).arg(1))->isChecked())
            gate = 1;
        gates << gate;
    }
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 80, gates));
}

void FourCounter::on_btSetReadLevel_clicked()
{
    QVector<quint16> level0, level1;
    if (!typed(ui->edReadLevel0, RegisterField::word(), &level0) || !typed(ui->edReadLevel1, RegisterField::word(), &level1))
        return;
    writeRegister(96, qMin(level0.value(0), ReadLevelLimit));
    writeRegister(112, qMin(level1.value(0), ReadLevelLimit));
}

void FourCounter::on_btSetMode_clicked()
{
    writeRegister(515, quint16(ui->cbTimeCount->currentIndex()));
    writeRegister(514, quint16(0x50 + ui->cbRange->currentIndex()));
}

void FourCounter::on_btSetAlarm_clicked()
{
    QVector<quint16> lowFreq, highFreq, lowCount, highCount;
    const RegisterField pair = RegisterField::pair(WordOrder::HighFirst);
    if (!typed(ui->edLowFreq, RegisterField::word(), &lowFreq) || !typed(ui->edHighFreq, RegisterField::word(), &highFreq)
        || !typed(ui->edLowLevelCount, pair, &lowCount) || !typed(ui->edHighLevelCount, pair, &highCount))
        return;
    emit setCurrentModul(PanelCode);
    writeRegister(532, quint16(ui->cbChanel->currentIndex()));
    writeRegister(1056, lowFreq.value(0));
    writeRegister(1072, highFreq.value(0));
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 1024, lowCount));
    emit writeDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 1040, highCount));
}

void FourCounter::on_btResetAlarm_clicked()
{
    writeRegister(516, 0);
}

void FourCounter::resetCounter(int n)
{
    writeRegister(608 + n, CounterResetValue);
}

void FourCounter::on_btReset0_clicked() { resetCounter(0); }
void FourCounter::on_btReset1_clicked() { resetCounter(1); }
void FourCounter::on_btReset2_clicked() { resetCounter(2); }
void FourCounter::on_btReset3_clicked() { resetCounter(3); }
