#include "ao_modul.h"
#include "ui_ao_modul.h"

#include <QLCDNumber>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "dataunits.h"
#include "rangetables.h"
#include "registervalue.h"
#include "registerwalk.h"

namespace {

const QString RedStyle = QStringLiteral(
    "color:red; border-style: outset;border-width: 1px; border-color:red;border-radius:3;font:bold; "
    "background-color:white");
const QString BlueStyle = QStringLiteral(
    "color:blue;border-style: outset;border-width: 1px; border-color:blue;border-radius:3;font:bold; "
    "background-color:white");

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

} // namespace

AO_Modul::AO_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::AO_Modul)
    , present(4, 0)
    , readRanges(4, -1)
{
    ui->setupUi(this);
    ranges = {ui->cbRange0, ui->cbRange1, ui->cbRange2, ui->cbRange3};
    edits = {ui->edWriteData0, ui->edWriteData1, ui->edWriteData2, ui->edWriteData3};
    trims = {ui->sbSV0, ui->sbSV1, ui->sbSV2, ui->sbSV3};
    lcds = {ui->lcd0, ui->lcd1, ui->lcd2, ui->lcd3};
    // Room for every present value: "-10.000".
    for (QLCDNumber *lcd : qAsConst(lcds))
        lcd->setDigitCount(7);

    setRiseRangeList(VoltageList);
    setRangList();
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
    for (QComboBox *combo : qAsConst(ranges)) {
        combo->addItems(captions);
        combo->setCurrentIndex(4);
    }
    ui->cbRangeAll->addItems(captions);
    for (QComboBox *combo : qAsConst(ranges))
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &AO_Modul::onSetLimit);
}

void AO_Modul::setRiseRangeList(int trs)
{
    if (trs != CurrentList && trs != VoltageList)
        return;
    ui->cbRiseRange->clear();
    for (const RiseRateItem &item : AnalogOutputRiseRates)
        ui->cbRiseRange->addItem(trs == CurrentList ? item.current : item.voltage, item.code);
    ui->cbRiseRange->setCurrentIndex(0);
}

void AO_Modul::onSetLimit(int index)
{
    if (!viewing && currentChanel > 3) {
        for (QComboBox *combo : qAsConst(ranges))
            combo->setCurrentIndex(index);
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
    walk->start({holdingRegistersUnit(ValueBase, 4), holdingRegistersUnit(RangeBase, 4),
                 holdingRegistersUnit(RangeAllRegister, 1), holdingRegistersUnit(RiseRegister, 1),
                 holdingRegistersUnit(PowerOnBase, 4), holdingRegistersUnit(SafeBase, 4)});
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
    const int count = qMin(unitLength(unit), present.size());
    for (int i = 0; i < count; ++i)
        present[i] = unit.value(i);
    setLcdData();
}

void AO_Modul::readFailed(QModbusDataUnit request)
{
    walk->takeFailure(request);
}

void AO_Modul::showRange(QComboBox *combo, int code)
{
    combo->setCurrentIndex(findOutputRange(code) ? code - rangeBase : -1);
}

// The settings read is over. The ranges first: a new range refills the
// rise-rate list, whose choice comes last. Registers a short reply left
// out keep what their widgets show.
void AO_Modul::setReaded()
{
    const QMap<int, QModbusDataUnit> &read = walk->replies();

    auto block = [&read](int address) { return read.value(address); };
    const QModbusDataUnit rangeUnit = block(RangeBase);
    viewing = true;
    for (int ch = 0; ch < qMin(unitLength(rangeUnit), ranges.size()); ++ch) {
        readRanges[ch] = rangeUnit.value(ch);
        showRange(ranges[ch], readRanges[ch]);
    }
    viewing = false;

    const int valueBase = ui->rbPower->isChecked() ? PowerOnBase : ui->rbSave->isChecked() ? SafeBase : ValueBase;
    const QModbusDataUnit values = block(valueBase);
    for (int ch = 0; ch < qMin(unitLength(values), edits.size()); ++ch)
        edits[ch]->setText(QString::number(qint16(values.value(ch))));

    quint16 word = 0;
    if (walk->word(RangeAllRegister, &word)) {
        readRangeAll = word;
        showRange(ui->cbRangeAll, word);
    }
    if (walk->word(RiseRegister, &word)) {
        readRise = word;
        ui->cbRiseRange->setCurrentIndex(ui->cbRiseRange->findData(int(word)));
    }
}

void AO_Modul::setLcdData()
{
    for (int i = 0; i < lcds.size(); ++i) {
        QLCDNumber *lcd = lcds[i];
        const quint16 raw = present.value(i);
        bool negative = false;
        if (dataFormat == 0) {
            lcd->setMode(QLCDNumber::Dec);
            const float value = float(qint16(raw)) / 1000.0f;
            lcd->display(double(value));
            negative = value < 0;
        } else {
            lcd->setMode(QLCDNumber::Hex);
            lcd->display(int(raw));
        }
        lcd->setStyleSheet(negative ? BlueStyle : RedStyle);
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
}

void AO_Modul::on_slValue_valueChanged(int value)
{
    const QString text = QString::number(value);
    if (currentChanel <= 3) {
        edits[currentChanel]->setText(text);
        return;
    }
    for (QLineEdit *edit : qAsConst(edits))
        edit->setText(text);
}

void AO_Modul::on_pushButton_2_clicked()
{
    ui->slValue->setValue(ui->slValue->value() + 10);
}

void AO_Modul::on_pushButton_clicked()
{
    ui->slValue->setValue(ui->slValue->value() - 10);
}

void AO_Modul::on_sbSV0_valueChanged(int value)
{
    if (currentChanel <= 3)
        return;
    for (int ch = 1; ch < trims.size(); ++ch)
        trims[ch]->setValue(value);
}

// ---------------------------------------------------------------------------
// Writing

int AO_Modul::rangeCode(int ch) const
{
    const int index = ranges[ch]->currentIndex();
    return index >= 0 ? rangeBase + index : readRanges[ch];
}

bool AO_Modul::chanelUnits(int ch, QList<QModbusDataUnit> *units)
{
    // A whole number; "12000.0" counts as one.
    static const QRegularExpression whole(QStringLiteral("^\\s*([+-]?[0-9]+)(?:\\.0*)?\\s*$"));
    const QRegularExpressionMatch m = whole.match(edits[ch]->text());
    const RegisterValue v = m.hasMatch() ? readRegisterValue(m.captured(1), RegisterField::limits(-32768, 32767))
                                         : RegisterValue();
    if (!v.ok) {
        QMessageBox::warning(this, QStringLiteral("Аналоговые выходы"),
                             QStringLiteral("Выход %1: значение должно быть целым числом от -32768 до 32767").arg(ch));
        return false;
    }
    const int valueBase = ui->rbPower->isChecked() ? PowerOnBase : ui->rbSave->isChecked() ? SafeBase : ValueBase;
    const int code = rangeCode(ch);
    units->append(holdingValueUnit(quint16(valueBase + ch), v.words.value(0)));
    units->append(holdingValueUnit(quint16(TrimBase + ch), quint16(trims[ch]->value() & 0xFF)));
    // A row without a choice (an unknown code was read) keeps its code.
    if (code >= 0)
        units->append(holdingValueUnit(quint16(RangeBase + ch), quint16(code)));
    return true;
}

void AO_Modul::on_btWriteChanel_clicked()
{
    if (currentChanel > 3)
        return;
    QList<QModbusDataUnit> units;
    if (!chanelUnits(currentChanel, &units))
        return;
    for (const QModbusDataUnit &unit : qAsConst(units))
        emit writeDataUnit(unit);
    onReadCurValue();
}

// All four outputs, each followed by a read of the present values, then
// the rise rate and the common range. Nothing goes out unless every value
// is good.
void AO_Modul::on_btWriteAll_clicked()
{
    QList<QModbusDataUnit> perChanel[4];
    for (int ch = 0; ch < 4; ++ch) {
        if (!chanelUnits(ch, &perChanel[ch]))
            return;
    }
    for (const QList<QModbusDataUnit> &units : perChanel) {
        for (const QModbusDataUnit &unit : units)
            emit writeDataUnit(unit);
        onReadCurValue();
    }
    const QVariant rise = ui->cbRiseRange->currentData();
    const int riseCode = rise.isValid() ? rise.toInt() : readRise;
    if (riseCode >= 0)
        emit writeDataUnit(holdingValueUnit(RiseRegister, quint16(riseCode)));
    const int all = ui->cbRangeAll->currentIndex();
    const int allCode = all >= 0 ? rangeBase + all : readRangeAll;
    if (allCode >= 0)
        emit writeDataUnit(holdingValueUnit(RangeAllRegister, quint16(allCode)));
}
