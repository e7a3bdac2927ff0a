#include "sg_modul.h"
#include "ui_sg_modul.h"

#include "analoggrid.h"
#include "convert.h"
#include "dataunits.h"
#include "lcdstyles.h"
#include "packetoutcome.h"
#include "qledlabel.h"
#include "rangecombo.h"
#include "readback.h"
#include "registervalue.h"
#include "registerwalk.h"
#include "unreadmark.h"
#include "userwrite.h"

#include <QDebug>
#include <QToolButton>

namespace {

const int PanelCode = 200;

// LED looks of the indicator labels and output buttons: the lamps' own,
// and red with dark text for an alarm.
const QString OnStyle = QLedLabel::styleGreen();
const QString OffStyle = QLedLabel::styleBlue();
const QString UnknownStyle = QLedLabel::styleGray();
const QString AlarmStyle = QStringLiteral("color: black;border-radius: %1; background-color: red").arg(5);

// The settings shown on boxes and written back: range, alarm mode, display
// mode, and the four scaling borders, whose second register holds the sign
// and power shown.
const QList<int> SettingAddresses = {0x202, 0x204, 0x1EE, 0xA0, 0xA1, 0xA2, 0xA3};

// Of a setting's unit, the word its boxes show.
int settingWordIndex(int address)
{
    return address >= 0xA0 && address <= 0xA3 ? 1 : 0;
}

// Coil sweep, in address order: the two discrete inputs, the outputs DO 0..3
// (present at 0x20, safe state at 0x60, power-on at 0xC0), the settings.
QList<QModbusDataUnit> coilReads()
{
    QList<QModbusDataUnit> reads = {discreteInputsUnit(0, 1), discreteInputsUnit(1, 1)};
    for (int group : {0x20, 0x60, 0xC0}) {
        for (int i = 0; i < 4; ++i)
            reads.append(coilsUnit(quint16(group + i), 1));
    }
    for (int address : {0x102, 0x104, 0x108, 0x10C, 0x10D, 0x110})
        reads.append(coilsUnit(quint16(address), 1));
    return reads;
}

// Register sweep, in address order; the four scaling borders are two
// registers each from consecutive addresses.
QList<QModbusDataUnit> registerReads()
{
    QList<QModbusDataUnit> reads = {inputRegistersUnit(0, 1), holdingRegistersUnit(0x20, 1),
                                    inputRegistersUnit(0x60, 1)};
    for (int address : {0xA0, 0xA1, 0xA2, 0xA3})
        reads.append(holdingRegistersUnit(quint16(address), 2));
    for (int address : {0xC0, 0xE0, 0xE1, 0x1E7, 0x1E8, 0x1EB, 0x1EE, 0x1F1, 0x202, 0x204})
        reads.append(holdingRegistersUnit(quint16(address), 1));
    return reads;
}

} // namespace

SG_Modul::SG_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SG_Modul)
{
    ui->setupUi(this);
    initWidget();
    initAction();
}

SG_Modul::~SG_Modul()
{
    delete ui;
}

void SG_Modul::initWidget()
{
    for (QLabel *led : {ui->ledDI0, ui->ledDI1})
        led->setStyleSheet(OffStyle);
    for (QToolButton *led : {ui->ledOut0, ui->ledOut1, ui->ledOut2, ui->ledOut3})
        led->setStyleSheet(OffStyle);
    ui->ledStatus->setStyleSheet(OnStyle);

    // The combo boxes written back carry their register value as item data.
    for (QComboBox *combo : {ui->cbRange, ui->cbAlarmMode, ui->cbDisplayMode,
                             ui->cbPowBLow, ui->cbPowBHigh, ui->cbPowCLow, ui->cbPowCHigh}) {
        for (int i = 0; i < combo->count(); ++i)
            combo->setItemData(i, i);
    }

    coilWalk = new RegisterWalk(PanelCode, this);
    registerWalk = new RegisterWalk(PanelCode, this);
    for (RegisterWalk *walk : {coilWalk, registerWalk}) {
        walk->setStepInterval(1);
        walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
        connect(walk, &RegisterWalk::setCurrentModul, this, &SG_Modul::setCurrentModul);
        connect(walk, &RegisterWalk::readDataUnit, this, &SG_Modul::readDataUnit);
        connect(walk, &RegisterWalk::sendStatus, this, &SG_Modul::showStatus);
    }
    connect(coilWalk, &RegisterWalk::finished, this, &SG_Modul::onViewParams1);
    connect(registerWalk, &RegisterWalk::finished, this, &SG_Modul::onViewParams2);
    readBack = ReadBack::make(this, PanelCode, &SG_Modul::onReadBackOut);
    connect(readBack->walk(), &RegisterWalk::sendStatus, this, &SG_Modul::showStatus);
    settingBack = ReadBack::make(this, PanelCode, &SG_Modul::onSettingReadBack);
    connect(settingBack->walk(), &RegisterWalk::sendStatus, this, &SG_Modul::showStatus);

    outMask = 0;
    powerMask = 0;
    saveMask = 0;
    ui->rbValue->setChecked(true);
    showUnreadCoils();
    showUnreadRegisters();
}

// What the coil sweep fills, as it is before the module has answered.
void SG_Modul::showUnreadCoils()
{
    outputsKnown = 0;
    masksClicked = 0;
    onViewOut();
    showComboNoCode(ui->cbFilter);
    // The scale switch is the module's coil: neither on nor off until read.
    markUnread(ui->chkMashtab);
}

// What the register sweep fills, as it is before the module has answered.
void SG_Modul::showUnreadRegisters()
{
    for (QLCDNumber *lcd : {ui->lcdInput, ui->lcdCounter})
        showLcdNoValue(lcd);
    for (QComboBox *combo : {ui->cbRange, ui->cbAlarmMode, ui->cbDisplayMode, ui->cbSigBegLow, ui->cbPowBLow,
                             ui->cbSigBegHigh, ui->cbPowBHigh, ui->cbSigCurLow, ui->cbPowCLow, ui->cbSigCurHigh,
                             ui->cbPowCHigh})
        showComboNoCode(combo);
    // What the user typed stays.
    for (QLineEdit *edit : {ui->edGenValue, ui->edGenBegin, ui->edLowBord, ui->edHighBord, ui->edCurLowBord,
                            ui->edCurHighBord, ui->edLowAlarm, ui->edHighAlarm, ui->edTimeWD, ui->edCountWD,
                            ui->edMide, ui->edDelayAsk})
        markUnread(edit);
}

void SG_Modul::initAction()
{
    for (QToolButton *bt : {ui->ledOut0, ui->ledOut1, ui->ledOut2, ui->ledOut3})
        connect(bt, &QToolButton::clicked, this, &SG_Modul::onClickOutData);
    for (QRadioButton *rb : {ui->rbValue, ui->rbPower, ui->rbSaveMode})
        connect(rb, &QRadioButton::clicked, this, &SG_Modul::onViewOut);
}

// --- sweeps ---------------------------------------------------------------

void SG_Modul::readSettings()
{
    onReadRegisters();
    coilsNext = true;
}

void SG_Modul::onReadCoils()
{
    coilsNext = false;
    qDebug().noquote() << "read  coils  1SG";
    registerWalk->stop();
    showStatus(QString());
    // A register this sweep does not answer shows nothing of an earlier one.
    coilWalk->clearReplies();
    showUnreadCoils();
    coilWalk->start(coilReads());
}

void SG_Modul::onReadRegisters()
{
    coilsNext = false;
    coilWalk->stop();
    qDebug().noquote() << "read  registers  1SG";
    showStatus(QString());
    registerWalk->clearReplies();
    moduleWords.clear();
    showUnreadRegisters();
    registerWalk->start(registerReads());
}

void SG_Modul::setDataUnit(QModbusDataUnit unit)
{
    // Only the answer to the read that is out counts: a late reply of a
    // sweep that was restarted or replaced, or a reply meant for another
    // panel, does not move a sweep on.
    if (!readBack->walk()->takeReply(unit) && !settingBack->walk()->takeReply(unit) && !coilWalk->takeReply(unit)
        && !registerWalk->takeReply(unit))
        qDebug() << "1SG: reply not asked for, dropped:" << unit.registerType() << unit.startAddress();
}

void SG_Modul::readFailed(QModbusDataUnit request)
{
    if (!readBack->walk()->takeFailure(request) && !settingBack->walk()->takeFailure(request)
        && !coilWalk->takeFailure(request))
        registerWalk->takeFailure(request);
}

// --- views ----------------------------------------------------------------

void SG_Modul::onViewParams1()
{
    qDebug() << "CO" << coilWalk->replies(QModbusDataUnit::Coils).size()
             << "DI" << coilWalk->replies(QModbusDataUnit::DiscreteInputs).size();

    quint16 v = 0;
    // An output whose coil did not come is unknown.
    outputsKnown = 0;
    for (int n = 0; n < 3; ++n) {
        quint32 *mask = patternMask(n);
        *mask = 0;
        for (int i = 0; i < 4; ++i) {
            const bool read = coilWalk->word(patternBase(n) + i, &v, QModbusDataUnit::Coils);
            setBit(*mask, i, read && v != 0);
            setBit(outputsKnown, 4 * n + i, read);
        }
    }
    onViewOut();

    if (coilWalk->word(0, &v, QModbusDataUnit::DiscreteInputs))
        onSetLedInp(0, v != 0);
    if (coilWalk->word(1, &v, QModbusDataUnit::DiscreteInputs))
        onSetLedInp(1, v != 0);
    if (coilWalk->word(0x102, &v, QModbusDataUnit::Coils))
        ui->cbFilter->setCurrentIndex(v ? 1 : 0);
    if (coilWalk->word(0x108, &v, QModbusDataUnit::Coils))
        showRead(ui->chkMashtab, v != 0);
    if (coilWalk->word(0x10D, &v, QModbusDataUnit::Coils))
        ui->ledStatus->setStyleSheet(v != 0 ? AlarmStyle : OnStyle);
}

void SG_Modul::viewBorder(int address, QLineEdit *base)
{
    quint16 v = 0;
    if (registerWalk->word(address, &v))
        base->setText(floatToString(v, 5));
}

void SG_Modul::showSetting(int address)
{
    QComboBox *sign = nullptr;
    QComboBox *code = nullptr;
    switch (address) {
    case 0x202: code = ui->cbRange; break;
    case 0x204: code = ui->cbAlarmMode; break;
    case 0x1EE: code = ui->cbDisplayMode; break;
    case 0xA0: sign = ui->cbSigBegLow; code = ui->cbPowBLow; break;
    case 0xA1: sign = ui->cbSigBegHigh; code = ui->cbPowBHigh; break;
    case 0xA2: sign = ui->cbSigCurLow; code = ui->cbPowCLow; break;
    case 0xA3: sign = ui->cbSigCurHigh; code = ui->cbPowCHigh; break;
    default: return;
    }
    const bool known = moduleWords.contains(address);
    const quint16 word = moduleWords.value(address);
    if (sign && !known)
        showComboNoCode(sign);
    else if (sign)
        sign->setCurrentIndex(word > 255 ? 1 : 0);
    if (!known)
        showComboNoCode(code);
    else
        showComboCode(code, sign ? word & 0xF : word);
}

void SG_Modul::onViewParams2()
{
    qDebug() << "HL" << registerWalk->replies(QModbusDataUnit::HoldingRegisters).size()
             << "IR" << registerWalk->replies(QModbusDataUnit::InputRegisters).size();

    quint16 v = 0;
    if (registerWalk->word(0, &v, QModbusDataUnit::InputRegisters))
        showLcdValue(ui->lcdInput, v);
    if (registerWalk->word(0x60, &v, QModbusDataUnit::InputRegisters))
        showLcdValue(ui->lcdCounter, v);

    // A border's reply cut short before its sign and power word leaves
    // them unread.
    moduleWords.clear();
    const QMap<int, QModbusDataUnit> &held = registerWalk->replies();
    for (int address : SettingAddresses) {
        const int at = settingWordIndex(address);
        if (unitLength(held.value(address)) > at)
            moduleWords.insert(address, held.value(address).value(at));
        showSetting(address);
    }

    if (registerWalk->word(0x20, &v))
        ui->edGenValue->setText(intToString(v));
    if (registerWalk->word(0xC0, &v))
        ui->edGenBegin->setText(intToString(v));

    for (int address : {0xA0, 0xA1, 0xA2, 0xA3})
        viewBorder(address, borderBase(address));

    if (registerWalk->word(0xE0, &v))
        ui->edLowAlarm->setText(intToString(qint16(v)));
    if (registerWalk->word(0xE1, &v))
        ui->edHighAlarm->setText(intToString(qint16(v)));

    if (registerWalk->word(0x1E8, &v))
        ui->edTimeWD->setText(intToString(v));
    if (registerWalk->word(0x1EB, &v))
        ui->edCountWD->setText(intToString(v));
    if (registerWalk->word(0x1F1, &v))
        ui->edMide->setText(intToString(v));
    if (registerWalk->word(0x1E7, &v))
        ui->edDelayAsk->setText(intToString(v));
    if (coilsNext)
        onReadCoils();
}

// --- outputs --------------------------------------------------------------

// The pattern of the checked kind: 0 the outputs, 1 power-on, 2 the safe
// state.
int SG_Modul::checkedPattern() const
{
    return ui->rbValue->isChecked() ? 0 : ui->rbPower->isChecked() ? 1 : ui->rbSaveMode->isChecked() ? 2 : -1;
}

int SG_Modul::patternBase(int n)
{
    return n == 0 ? 0x20 : n == 1 ? 0xC0 : 0x60;
}

quint32 *SG_Modul::patternMask(int n)
{
    return n == 0 ? &outMask : n == 1 ? &powerMask : &saveMask;
}

void SG_Modul::onViewOut()
{
    const int n = checkedPattern();
    if (n < 0)
        return;
    onSetLedOut(uint8_t(*patternMask(n)), uint8_t((outputsKnown >> (4 * n)) & 0xFu));
}

// A lamp whose output is not known is gray, and "Данные" tells a pattern
// only when all four are known.
void SG_Modul::onSetLedOut(uint8_t data, uint8_t known)
{
    ui->lbOutData->setText(known == 0xF ? QStringLiteral("Данные: 0x") + QString::number(data, 16).toUpper()
                                        : QStringLiteral("Данные: ") + NoReadingText);
    QToolButton *const leds[] = {ui->ledOut0, ui->ledOut1, ui->ledOut2, ui->ledOut3};
    for (int i = 0; i < 4; ++i)
        leds[i]->setStyleSheet(!((known >> i) & 1) ? UnknownStyle : (data >> i) & 1 ? OnStyle : OffStyle);
}

// The outputs written, as the module reported them once the writes had
// ended: the value it took, or its own where it refused; unknown where the
// read back failed. The pattern is the module's again, not the user's.
void SG_Modul::onReadBackOut()
{
    const QMap<int, QModbusDataUnit> answers = readBack->answered(QModbusDataUnit::Coils);
    for (const QModbusDataUnit &read : readBack->reads()) {
        for (int n = 0; n < 3; ++n) {
            const int i = int(read.startAddress()) - patternBase(n);
            if (read.registerType() != QModbusDataUnit::Coils || i < 0 || i >= 4)
                continue;
            const QModbusDataUnit answer = answers.value(patternBase(n) + i);
            const bool known = unitLength(answer) > 0;
            setBit(*patternMask(n), i, known && answer.value(0) != 0);
            setBit(outputsKnown, 4 * n + i, known);
            setBit(masksClicked, n, false);
        }
    }
    onViewOut();
}

void SG_Modul::onSetLedInp(uint index, bool data)
{
    QLabel *led = index == 0 ? ui->ledDI0 : index == 1 ? ui->ledDI1 : nullptr;
    if (led)
        led->setStyleSheet(data ? OnStyle : OffStyle);
}

void SG_Modul::onClickOutData()
{
    auto *bt = qobject_cast<QToolButton *>(sender());
    if (!bt)
        return;
    const int bit = bt->objectName().right(1).toInt();
    qDebug() << bt->objectName() << bit;
    const int n = checkedPattern();
    if (n >= 0) {
        quint32 *mask = patternMask(n);
        setBit(*mask, bit, !((*mask >> bit) & 1));
        // What the user clicked is shown, the rest of the pattern too: an
        // output not known is off in it.
        *mask &= (outputsKnown >> (4 * n)) | (1u << bit);
        outputsKnown |= 0xFu << (4 * n);
        setBit(masksClicked, n, true);
    }
    onViewOut();
}

void SG_Modul::on_chkHex_stateChanged(int arg1)
{
    ui->lcdInput->setMode(arg1 > 0 ? QLCDNumber::Hex : QLCDNumber::Dec);
}

// --- writes ---------------------------------------------------------------

namespace {

const QString WriteCaption = QStringLiteral("Запись данных");

// The typed values of the edits, one register each, in order. The first
// refusal is shown, its edit gets the focus and the result is empty: the
// caller writes nothing.
QVector<quint16> typedWords(QWidget *panel, const QVector<QPair<QLineEdit *, RegisterField>> &edits)
{
    QVector<quint16> words;
    for (const auto &edit : edits) {
        const RegisterValue value = readRegisterValue(edit.first->text(), edit.second);
        if (!acceptRegisterValue(panel, WriteCaption, value)) {
            edit.first->setFocus();
            return {};
        }
        words << value.words.value(0);
    }
    return words;
}

} // namespace

void SG_Modul::writeUnit(QModbusDataUnit::RegisterType type, int address, const QVector<quint16> &values)
{
    emit writeDataUnit(QModbusDataUnit(type, address, values));
}

// The outputs are read back once their writes have ended.
void SG_Modul::on_btSetOut_clicked()
{
    const int n = checkedPattern();
    if (n < 0)
        return;
    const quint32 mask = *patternMask(n);
    // A pattern the user set on the lamps is all the user's; one read from
    // the module goes back only where it was read here.
    const bool set = (masksClicked >> n) & 1u;
    for (int i = 0; i < 4; ++i) {
        const QVector<quint16> on{quint16((mask >> i) & 1)};
        readBack->write(QModbusDataUnit(QModbusDataUnit::Coils, patternBase(n) + i, on), set);
    }
}

void SG_Modul::writeBorder(int address, quint16 base, const QComboBox *sign, const QComboBox *power)
{
    // The sign and power word as read keeps what the panel does not show;
    // only what the user changed is set anew.
    const bool minus = sign->currentIndex() == 1;
    const quint16 code = quint16(comboCode(power) & 0xF);
    quint16 flags = code | (minus ? 0x100 : 0);
    if (moduleWords.contains(address)) {
        flags = moduleWords.value(address);
        if ((flags & 0xF) != code)
            flags = quint16((flags & ~0xF) | code);
        if ((flags > 255) != minus)
            flags = minus ? quint16(flags | 0x100) : quint16(flags & 0xFF);
    }
    writeUnit(QModbusDataUnit::HoldingRegisters, address, {base, flags});
}

void SG_Modul::on_btWriteBord_clicked()
{
    // Voltages and border bases are unsigned words.
    const RegisterField word = RegisterField::word();
    const QVector<quint16> typed = typedWords(this, {{ui->edGenBegin, word}, {ui->edGenValue, word},
                                                     {ui->edLowBord, word}, {ui->edHighBord, word},
                                                     {ui->edCurHighBord, word}, {ui->edCurLowBord, word}});
    if (typed.isEmpty())
        return;
    writeUnit(QModbusDataUnit::HoldingRegisters, 0x202, {quint16(comboCode(ui->cbRange))});
    writeUnit(QModbusDataUnit::HoldingRegisters, 0xC0, {typed.at(0)});
    writeUnit(QModbusDataUnit::HoldingRegisters, 0x20, {typed.at(1)});
    writeUnit(QModbusDataUnit::Coils, 0x108, {quint16(ui->chkMashtab->isChecked() ? 0xFF00 : 0)});
    writeBorder(0xA0, typed.at(2), ui->cbSigBegLow, ui->cbPowBLow);
    writeBorder(0xA1, typed.at(3), ui->cbSigBegHigh, ui->cbPowBHigh);
    writeBorder(0xA3, typed.at(4), ui->cbSigCurHigh, ui->cbPowCHigh);
    writeBorder(0xA2, typed.at(5), ui->cbSigCurLow, ui->cbPowCLow);
}

// A command the module takes.
void SG_Modul::on_btResetAlarm_clicked()
{
    UserWrite command;
    writeUnit(QModbusDataUnit::Coils, 0x110, {0xFF00});
}

void SG_Modul::on_btSetAlarm_clicked()
{
    // Times and counters are unsigned words, the alarm levels signed.
    const RegisterField word = RegisterField::word();
    const RegisterField level = RegisterField::signedWord();
    const QVector<quint16> typed = typedWords(this, {{ui->edTimeWD, word}, {ui->edCountWD, word},
                                                     {ui->edDelayAsk, word}, {ui->edLowAlarm, level},
                                                     {ui->edHighAlarm, level}});
    if (typed.isEmpty())
        return;
    writeUnit(QModbusDataUnit::HoldingRegisters, 0x204, {quint16(comboCode(ui->cbAlarmMode))});
    writeUnit(QModbusDataUnit::HoldingRegisters, 0x1E8, {typed.at(0)});
    writeUnit(QModbusDataUnit::HoldingRegisters, 0x1EB, {typed.at(1)});
    writeUnit(QModbusDataUnit::HoldingRegisters, 0x1E7, {typed.at(2)});
    writeUnit(QModbusDataUnit::HoldingRegisters, 0xE0, {typed.at(3)});
    writeUnit(QModbusDataUnit::HoldingRegisters, 0xE1, {typed.at(4)});
}

void SG_Modul::on_btWriteDisplayMode_clicked()
{
    writeUnit(QModbusDataUnit::HoldingRegisters, 0x1EE, {quint16(comboCode(ui->cbDisplayMode))});
}

// The module's register for a shown value is not known; writing the value
// anywhere else (the display-mode register, say) would spoil the module's
// settings, so nothing is sent.
void SG_Modul::on_btWriteDisplayValue_clicked()
{
    showStatus(QStringLiteral("вывод значения на дисплей этого модуля не поддерживается, ничего не записано"));
}

void SG_Modul::on_btReadInp_clicked()
{
    onReadRegisters();
}

void SG_Modul::on_btReadParams_clicked()
{
    onReadCoils();
}

void SG_Modul::showStatus(const QString &text)
{
    ui->lbStatus->setText(text.isEmpty() ? QStringLiteral("Статус") : QStringLiteral("Статус: ") + text);
}

// A setting write has ended: a word the module confirmed is its own now; one
// that reached the module and failed is read back, the boxes showing it once
// the read has ended; one never sent shows again the word the module is
// known to hold, or none, and sends nothing: a link that took no write
// would take no read either.
void SG_Modul::writeFinished(QModbusDataUnit unit, QString, PacketOutcome::End end)
{
    const int address = int(unit.startAddress());
    const int at = settingWordIndex(address);
    if (unit.registerType() != QModbusDataUnit::HoldingRegisters || !SettingAddresses.contains(address)
        || unitLength(unit) <= at)
        return;
    if (end == PacketOutcome::End::Confirmed) {
        moduleWords.insert(address, unit.value(at));
        return;
    }
    // The module may have written it.
    if (end == PacketOutcome::End::Unconfirmed)
        moduleWords.remove(address);
    if (end != PacketOutcome::End::NotSent)
        settingBack->read({holdingRegistersUnit(quint16(address), quint8(at + 1))});
    else
        showSetting(address);
}

// The settings read back show what the module answered, none where the
// read failed; a border's base as well as its sign and power.
void SG_Modul::onSettingReadBack()
{
    const QMap<int, QModbusDataUnit> answers = settingBack->answered();
    for (const QModbusDataUnit &read : settingBack->reads()) {
        const int address = int(read.startAddress());
        const int at = settingWordIndex(address);
        const QModbusDataUnit answer = answers.value(address);
        if (unitLength(answer) > at)
            moduleWords.insert(address, answer.value(at));
        else
            moduleWords.remove(address);
        showSetting(address);
        if (QLineEdit *base = borderBase(address)) {
            if (unitLength(answer) > 0)
                showRead(base, floatToString(answer.value(0), 5));
            else
                markUnread(base);
        }
    }
}

QLineEdit *SG_Modul::borderBase(int address) const
{
    switch (address) {
    case 0xA0: return ui->edLowBord;
    case 0xA1: return ui->edHighBord;
    case 0xA2: return ui->edCurLowBord;
    case 0xA3: return ui->edCurHighBord;
    default: return nullptr;
    }
}
