#include "ao_modul.h"
#include "ui_ao_modul.h"

#include <QLCDNumber>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "convert.h"
#include "dataunits.h"
#include "lcdstyles.h"
#include "modulform.h"
#include "rangetables.h"
#include "registervalue.h"
#include "registerwalk.h"
#include "unreadmark.h"
#include "unreadwrite.h"
#include "userwrite.h"

namespace {

const int ValueBase = 0x0000;
const int RangeBase = 0x0010;
const int TrimBase = 0x0020;
const int PowerOnBase = 0x0300;
const int SafeBase = 0x0310;
const int RangeAllRegister = 0x0202;
const int RiseRegister = 0x0203;
const int PresentBase = 0x0010;   // input registers

// The rise-rate lists of setRiseRangeList.
const int CurrentList = 1;
const int VoltageList = 2;

// The step of "<<" and ">>".
const int SliderStep = 10;

QString notWholeText(int ch)
{
    return QStringLiteral("Выход %1: значение должно быть целым числом от -32768 до 32767").arg(ch);
}

// A value outside the range of output `ch`, in the range's unit.
QString outOfRangeText(int ch, int value, const OutputRangeItem &range)
{
    return QStringLiteral("Выход %1: значение %2 вне диапазона %3...%4 %5 (%6)")
        .arg(ch)
        .arg(value)
        .arg(range.minimum)
        .arg(range.maximum)
        .arg(range.current ? QStringLiteral("мкА") : QStringLiteral("мВ"))
        .arg(range.text.trimmed());
}

// Output `ch` shows a range code the panel has no limits for.
QString unknownRangeText(int ch, int code)
{
    return QStringLiteral("Выход %1: неизвестный код диапазона [%2], пределы значения не известны; выберите диапазон")
        .arg(ch)
        .arg(toHex(quint32(code), 2));
}

} // namespace

AO_Modul::AO_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AO_Modul)
    , present(4, 0)
    , presentRead(4, false)
    , readRanges(4, -1)
{
    ui->setupUi(this);
    ranges = {ui->cbRange0, ui->cbRange1, ui->cbRange2, ui->cbRange3};
    edits = {ui->edWriteData0, ui->edWriteData1, ui->edWriteData2, ui->edWriteData3};
    trims = {ui->sbSV0, ui->sbSV1, ui->sbSV2, ui->sbSV3};
    lcds = {ui->lcd0, ui->lcd1, ui->lcd2, ui->lcd3};
    // Room for every present value: "-10.000".
    for (QLCDNumber *lcd : qAsConst(lcds)) {
        lcd->setDigitCount(7);
        markUnread(lcd);
    }

    setRiseRangeList(VoltageList);
    setRangList();
    for (int ch = 0; ch < trims.size(); ++ch)
        connect(trims[ch], QOverload<int>::of(&QSpinBox::valueChanged), this,
                [this, ch](int value) { onTrimChanged(ch, value); });
    for (QRadioButton *rb : {ui->rbData, ui->rbPower, ui->rbSave})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                showValues();
        });
    {
        const QSignalBlocker block(ui->cbChanels);
        ui->cbChanels->clear();
        ui->cbChanels->addItem(QStringLiteral("Все"), AllChanels);
        for (int ch = 0; ch < 4; ++ch)
            ui->cbChanels->addItem(QStringLiteral("Выход %1").arg(ch), ch);
    }
    currentChanel = AllChanels;
    ui->btWriteChanel->setEnabled(false);

    walk = new RegisterWalk(PanelCode, this);
    walk->setFailurePolicy(RegisterWalk::StopOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &AO_Modul::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &AO_Modul::readDataUnit);
    connect(walk, &RegisterWalk::sendStatus, this, &AO_Modul::onShowStatus);
    connect(walk, &RegisterWalk::finished, this, &AO_Modul::setReaded);
    markSettingsUnread();
}

AO_Modul::~AO_Modul()
{
    delete ui;
}

void AO_Modul::setRangList()
{
    QStringList captions;
    for (const OutputRangeItem &item : AnalogOutputRanges)
        captions << item.text;
    for (QComboBox *combo : qAsConst(ranges))
        combo->addItems(captions);
    ui->cbRangeAll->addItems(captions);
    for (QComboBox *combo : qAsConst(ranges))
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &AO_Modul::onSetLimit);
}

// The rates of a code differ between the current and the voltage ranges:
// the list follows the family of the range chosen last, and keeps the
// code it showed (or its lack of one). A range of the same family leaves
// the list alone.
void AO_Modul::setRiseRangeList(int trs)
{
    if ((trs != CurrentList && trs != VoltageList) || trs == riseList)
        return;
    riseList = trs;
    const QSignalBlocker block(ui->cbRiseRange);
    const QVariant code = ui->cbRiseRange->currentData();
    ui->cbRiseRange->clear();
    for (const RiseRateItem &item : AnalogOutputRiseRates)
        ui->cbRiseRange->addItem(trs == CurrentList ? item.current : item.voltage, item.code);
    ui->cbRiseRange->setCurrentIndex(code.isValid() ? ui->cbRiseRange->findData(code) : -1);
}

void AO_Modul::onSetLimit(int index)
{
    if (!viewing && currentChanel > 3) {
        for (QComboBox *combo : qAsConst(ranges)) {
            combo->setCurrentIndex(index);
            markUserSet(combo);
        }
    }
    const OutputRangeItem *item = findOutputRange(index + rangeBase);
    if (index < 0 || !item)
        return;
    ui->slValue->setMinimum(item->minimum);
    ui->slValue->setMaximum(item->maximum);
    setRiseRangeList(item->current ? CurrentList : VoltageList);
}

void AO_Modul::onShowStatus(QString text)
{
    ui->lbStatus->setText(text);
}

// ---------------------------------------------------------------------------
// Reading

void AO_Modul::on_btReadAll_clicked()
{
    onShowStatus(QString());
    valuesShown = false;
    walk->start({holdingRegistersUnit(ValueBase, 4), holdingRegistersUnit(RangeBase, 4),
                 holdingRegistersUnit(TrimBase, 4), holdingRegistersUnit(RangeAllRegister, 1),
                 holdingRegistersUnit(RiseRegister, 1), holdingRegistersUnit(PowerOnBase, 4),
                 holdingRegistersUnit(SafeBase, 4)});
}

void AO_Modul::on_btReadValue_clicked()
{
    onReadCurValue();
}

void AO_Modul::onReadCurValue()
{
    emit setCurrentModul(PanelCode);
    emit readDataUnit(inputRegistersUnit(PresentBase, 4));
}

void AO_Modul::setDataUnit(QModbusDataUnit unit)
{
    if (walk->takeReply(unit))
        return;
    if (unit.registerType() != QModbusDataUnit::InputRegisters || int(unit.startAddress()) != PresentBase)
        return;
    // A short reply: the outputs it lacks show as unread.
    for (int i = 0; i < present.size(); ++i) {
        presentRead[i] = i < unitLength(unit);
        if (presentRead[i])
            present[i] = unit.value(i);
    }
    setLcdData();
}

// A settings read that stopped shows nothing of it, a failed read of the
// present values no values: what they would have filled is unread now.
void AO_Modul::readFailed(QModbusDataUnit request)
{
    if (walk->takeFailure(request)) {
        walk->clearReplies();
        markSettingsUnread();
        return;
    }
    if (request.registerType() == QModbusDataUnit::InputRegisters && int(request.startAddress()) == PresentBase) {
        presentRead.fill(false);
        setLcdData();
    }
}

// Another module: nothing shown was read from it.
void AO_Modul::onModulIDChanged(int id)
{
    Q_UNUSED(id)
    walk->stop();
    walk->clearReplies();
    markSettingsUnread();
    presentRead.fill(false);
    setLcdData();
}

void AO_Modul::markSettingsUnread()
{
    valuesShown = false;
    viewing = true;
    for (int ch = 0; ch < ranges.size(); ++ch) {
        readRanges[ch] = -1;
        markUnread(ranges[ch]);
        markUnread(edits[ch]);
        markUnread(trims[ch]);
        trimChanged[ch] = false;
    }
    viewing = false;
    readRangeAll = -1;
    readRise = -1;
    markUnread(ui->cbRangeAll);
    markUnread(ui->cbRiseRange);
}

// A range choice shown through the combo's own signal: the row sets the
// slider and the rise-rate list (not the other rows).
void AO_Modul::showRange(QComboBox *combo, int code)
{
    const int index = findOutputRange(code) ? code - rangeBase : -1;
    markUnread(combo);
    combo->setCurrentIndex(index);
}

// The values of the register set the radios choose, as read; unread when
// the settings read has not brought them.
void AO_Modul::showValues()
{
    const QModbusDataUnit values = walk->replies().value(valueBase());
    valuesShown = unitLength(values) >= edits.size();
    for (int ch = 0; ch < edits.size(); ++ch) {
        if (ch < unitLength(values))
            showRead(edits[ch], QString::number(qint16(values.value(ch))));
        else
            markUnread(edits[ch]);
    }
    followSlider();
}

int AO_Modul::valueBase() const
{
    return ui->rbPower->isChecked() ? PowerOnBase : ui->rbSave->isChecked() ? SafeBase : ValueBase;
}

// The settings read is over. The ranges first: a new range may switch the
// rise-rate list, whose choice comes last. Registers a short reply left
// out show as unread.
void AO_Modul::setReaded()
{
    const QModbusDataUnit rangeUnit = walk->replies().value(RangeBase);
    viewing = true;
    for (int ch = 0; ch < ranges.size(); ++ch) {
        readRanges[ch] = ch < unitLength(rangeUnit) ? rangeUnit.value(ch) : -1;
        showRange(ranges[ch], readRanges[ch]);
    }
    viewing = false;
    showValues();

    const QModbusDataUnit trimUnit = walk->replies().value(TrimBase);
    for (int ch = 0; ch < trims.size(); ++ch) {
        trimChanged[ch] = false;
        if (ch < unitLength(trimUnit)) {
            trimShown[ch] = qint8(quint8(trimUnit.value(ch) & 0xFF));
            showRead(trims[ch], trimShown[ch]);
        } else {
            markUnread(trims[ch]);
        }
    }

    quint16 word = 0;
    readRangeAll = walk->word(RangeAllRegister, &word) ? word : -1;
    showRange(ui->cbRangeAll, readRangeAll);
    readRise = walk->word(RiseRegister, &word) ? word : -1;
    showRead(ui->cbRiseRange, ui->cbRiseRange->findData(readRise));
}

void AO_Modul::setLcdData()
{
    for (int i = 0; i < lcds.size(); ++i) {
        QLCDNumber *lcd = lcds[i];
        if (!presentRead.value(i)) {
            markUnread(lcd);
            lcd->setStyleSheet(QString());
            continue;
        }
        const quint16 raw = present.value(i);
        bool negative = false;
        if (dataFormat == 0) {
            lcd->setMode(QLCDNumber::Dec);
            const float value = float(qint16(raw)) / 1000.0f;
            showLcdValue(lcd, double(value));
            negative = value < 0;
        } else {
            lcd->setMode(QLCDNumber::Hex);
            showLcdValue(lcd, double(raw));
        }
        lcd->setStyleSheet(lcdStyle(negative ? LcdTone::Negative : LcdTone::Positive, lcd));
    }
}

void AO_Modul::on_cbFormat_currentIndexChanged(int index)
{
    dataFormat = index;
    setLcdData();
}

// ---------------------------------------------------------------------------
// Editing

void AO_Modul::on_cbChanels_currentIndexChanged(int index)
{
    currentChanel = ui->cbChanels->itemData(index).toInt();
    ui->btWriteChanel->setEnabled(currentChanel <= 3);
    followSlider();
}

// The slider stands at the value of the chosen output (the first, for
// "Все") whenever the panel shows one. Moved by the user, or by the
// limits of a range chosen, it puts its value into the chosen outputs'
// edits; that goes out only once a settings read has shown the values
// (and the road finds them read), unlike a value typed.
void AO_Modul::on_slValue_valueChanged(int value)
{
    if (viewing)
        return;
    const QString text = QString::number(value);
    for (int ch = 0; ch < edits.size(); ++ch) {
        if (currentChanel <= 3 && ch != currentChanel)
            continue;
        edits[ch]->setText(text);
    }
}

// The slider to the value of the chosen output, within the limits of its
// range when the row shows one, without moving any edit.
void AO_Modul::followSlider()
{
    const int ch = currentChanel <= 3 ? currentChanel : 0;
    const QSignalBlocker block(ui->slValue);
    if (const OutputRangeItem *range = findOutputRange(rangeCode(ch)))
        ui->slValue->setRange(range->minimum, range->maximum);
    const RegisterValue v = editValue(ch);
    if (v.ok)
        ui->slValue->setValue(int(v.value));
}

// "<<" and ">>" step each chosen output from its own value (read, or
// typed: a typed one stays the user's) and keep to the output's own
// range: a step stops at its limit, and from a value beyond a limit it
// goes to that limit. An output that shows no value takes no step: a step
// from where the slider happens to stand would be written as though the
// module had reported it.
void AO_Modul::stepValues(int step)
{
    for (int ch = 0; ch < edits.size(); ++ch) {
        if (currentChanel <= 3 && ch != currentChanel)
            continue;
        const RegisterValue v = editValue(ch);
        if (!v.ok) {
            const QString text = !userSet(edits[ch]) && edits[ch]->text().trimmed().isEmpty()
                                     ? QStringLiteral("Значение выхода %1 не считано. ").arg(ch) + UnreadWriteText
                                     : notWholeText(ch);
            onShowStatus(text);
            ModulForm::statusShowFor(this, text);
            continue;
        }
        const OutputRangeItem *range = findOutputRange(rangeCode(ch));
        const int stepped = qBound(range ? range->minimum : -32768, int(v.value) + step,
                                   range ? range->maximum : 32767);
        const bool typed = userSet(edits[ch]);
        edits[ch]->setText(QString::number(stepped));
        edits[ch]->setModified(typed);
    }
    followSlider();
}

void AO_Modul::on_pushButton_2_clicked()
{
    stepValues(SliderStep);
}

void AO_Modul::on_pushButton_clicked()
{
    stepValues(-SliderStep);
}

// A trim is nudged from the value the module reported: one that shows
// nothing read takes no step (a step from a made-up value would be
// written as the module's trim).
void AO_Modul::onTrimChanged(int ch, int value)
{
    if (isUnread(trims[ch])) {
        markUnread(trims[ch]);
        const QString text = QStringLiteral("Подстройка выхода %1 не считана. ").arg(ch) + UnreadWriteText;
        onShowStatus(text);
        ModulForm::statusShowFor(this, text);
        return;
    }
    const int step = value - trimShown[ch];
    trimShown[ch] = value;
    trimChanged[ch] = true;
    if (ch != 0 || currentChanel <= 3)
        return;
    for (int other = 1; other < trims.size(); ++other) {
        if (isUnread(trims[other]))
            continue;
        const QSignalBlocker block(trims[other]);
        trims[other]->setValue(trimShown[other] + step);
        trimShown[other] = trims[other]->value();
        trimChanged[other] = true;
    }
}

// ---------------------------------------------------------------------------
// Writing

// The value that output `ch`'s edit holds: a whole number of a register;
// "12000.0" and "12000,0" count as one.
RegisterValue AO_Modul::editValue(int ch) const
{
    static const QRegularExpression whole(QStringLiteral("^\\s*([+-]?[0-9]+)(?:[.,]0*)?\\s*$"));
    const QRegularExpressionMatch m = whole.match(edits[ch]->text());
    return m.hasMatch() ? readRegisterValue(m.captured(1), RegisterField::limits(-32768, 32767)) : RegisterValue();
}

// The range code of row `ch` as the row shows it, as it was read when
// the panel has no item for it, or -1 when it is unknown.
int AO_Modul::rangeCode(int ch) const
{
    const int index = ranges[ch]->currentIndex();
    return index >= 0 ? rangeBase + index : readRanges[ch];
}

// Output `ch`'s writes: the value (typed, or as read), the trim when the
// user has nudged it from the value read, and the range when it is known.
// Each goes as the user's own or as read. A value outside the range the
// row shows is refused, naming the output and the limits, and so is any
// value of a row whose range code has no limits known here.
bool AO_Modul::chanelUnits(int ch, QList<ChanelWrite> *units)
{
    if (!userSet(edits[ch]) && !valuesShown) {
        tellUnreadWrite(this);
        onShowStatus(UnreadWriteText);
        return false;
    }
    const RegisterValue v = editValue(ch);
    if (!v.ok) {
        QMessageBox::warning(this, QStringLiteral("Аналоговые выходы"), notWholeText(ch));
        return false;
    }
    const int code = rangeCode(ch);
    const OutputRangeItem *range = findOutputRange(code);
    if ((code >= 0 && !range) || (range && (int(v.value) < range->minimum || int(v.value) > range->maximum))) {
        const QString text = range ? outOfRangeText(ch, int(v.value), *range) : unknownRangeText(ch, code);
        onShowStatus(text);
        ModulForm::tellRefusalFor(this, text);
        QMessageBox::warning(this, QStringLiteral("Аналоговые выходы"), text);
        return false;
    }
    units->append({holdingValueUnit(quint16(valueBase() + ch), v.words.value(0)), userSet(edits[ch]), -1});
    if (trimChanged[ch])
        units->append({holdingValueUnit(quint16(TrimBase + ch), quint16(trims[ch]->value() & 0xFF)), false, ch});
    if (code >= 0)
        units->append({holdingValueUnit(quint16(RangeBase + ch), quint16(code)), userSet(ranges[ch]), -1});
    return true;
}

void AO_Modul::send(const QList<ChanelWrite> &units)
{
    for (const ChanelWrite &w : units) {
        QScopedPointer<UserWrite> mark(w.user ? new UserWrite : nullptr);
        emit writeDataUnit(w.unit);
        if (w.trim >= 0)
            trimChanged[w.trim] = false;
    }
}

void AO_Modul::on_btWriteChanel_clicked()
{
    if (currentChanel > 3)
        return;
    QList<ChanelWrite> units;
    if (!chanelUnits(currentChanel, &units))
        return;
    send(units);
    onReadCurValue();
}

// All four outputs, each followed by a read of the present values, then
// the rise rate and the common range when they are known. Nothing goes
// out unless every value is good.
void AO_Modul::on_btWriteAll_clicked()
{
    QList<ChanelWrite> perChanel[4];
    for (int ch = 0; ch < 4; ++ch) {
        if (!chanelUnits(ch, &perChanel[ch]))
            return;
    }
    for (const QList<ChanelWrite> &units : perChanel) {
        send(units);
        onReadCurValue();
    }
    const QVariant rise = ui->cbRiseRange->currentData();
    const int riseCode = rise.isValid() ? rise.toInt() : readRise;
    if (riseCode >= 0)
        send({{holdingValueUnit(RiseRegister, quint16(riseCode)), userSet(ui->cbRiseRange), -1}});
    const int all = ui->cbRangeAll->currentIndex();
    const int allCode = all >= 0 ? rangeBase + all : readRangeAll;
    if (allCode >= 0)
        send({{holdingValueUnit(RangeAllRegister, quint16(allCode)), userSet(ui->cbRangeAll), -1}});
}
