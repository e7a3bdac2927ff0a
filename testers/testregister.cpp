/*
 * Builds the widgets of one multimeter row, moves their state to and from JSON and formats
 * register replies for the row's display. The widgets themselves hold the row's settings; Settings
 * is the checked form between the file and them. showReply picks a format from the count and the
 * data type and ends in showDecimal or showHex, which keep shownText() in step with the display.
 * The row connects no signals itself, so changeUnit runs only when it is called or connected from
 * outside.
 */
#include "testregister.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonValue>
#include <QLCDNumber>
#include <QLineEdit>
#include <QSpinBox>

#include <cmath>
#include <limits>

#include "accentcolors.h"
#include "convert.h"

namespace {

// In the order of the Unit enum: the index in the data-type box serves as a Unit in showReply and
// as an index into UnitStyles, so the three must change together.
const char *const UnitNames[TestRegister::UnitCount] = {"int16", "uint16", "float", "16HEX",
                                                        "int32", "uint32", "32HEX"};

// The display style of each data type.
const char *const UnitStyles[TestRegister::UnitCount] = {
    "color:yellow;background-color:black;",
    "color:rgb(0,255,255);background-color:black;",
    "color:rgb(0,255,0);background-color:black;",
    "color:rgb(200,200,200);background-color:black;",
    "color:rgb(180,255,190);background-color:black;",
    "color:rgb(180,255,255);background-color:black;",
    "color:rgb(240,180,190);background-color:black;",
};

// Shared by the spin box and settingsFromJson, so a value from the file meets the same limits as a
// typed one.
const double MaxLow = -500;
const double MaxHigh = 2500;

// A whole number of the file; 0 for anything else.
int wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The string "5" has already given 0 above, and 2.5 gives 0 here. The range is checked before
    // the cast because converting a double that does not fit an int is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return 0;
    return int(d);
}

} // namespace

TestRegister::TestRegister(int number, QWidget *parent)
    : rowNumber(number)
{
    lcdRow = new QLCDNumber(parent);
    lcdRow->setDecMode();
    lcdRow->setDigitCount(9);
    lcdRow->setMinimumHeight(35);
    lcdRow->setMinimumWidth(150);
    lcdRow->setSegmentStyle(QLCDNumber::Flat);
    lcdRow->setStyleSheet(QString::fromLatin1(UnitStyles[Int16]));
    showUnread();

    spRowId = new QSpinBox(parent);
    spRowId->setRange(1, 247);
    spRowId->setValue(1);
    spRowId->setAlignment(Qt::AlignCenter);

    cbRowReg = new QComboBox(parent);
    cbRowReg->addItem(QStringLiteral("INPREG"), int(QModbusDataUnit::InputRegisters));
    cbRowReg->addItem(QStringLiteral("HLREG"), int(QModbusDataUnit::HoldingRegisters));

    cbRowUnit = new QComboBox(parent);
    for (const char *name : UnitNames)
        cbRowUnit->addItem(QString::fromLatin1(name));

    edRowAddr = new QLineEdit(parent);
    edRowAddr->setAlignment(Qt::AlignCenter);
    edRowAddr->setText(QStringLiteral("0"));

    spRowLen = new QSpinBox(parent);
    spRowLen->setRange(1, 2);
    spRowLen->setValue(1);
    spRowLen->setAlignment(Qt::AlignCenter);

    spRowMax = new QDoubleSpinBox(parent);
    spRowMax->setRange(MaxLow, MaxHigh);
    spRowMax->setDecimals(2);
    spRowMax->setValue(10);
    spRowMax->setAlignment(Qt::AlignCenter);

    chkRowOn = new QCheckBox(parent);
    chkRowOn->setText(QString::number(number));
    chkRowOn->setChecked(true);
    // A check box outside any group looks through all its siblings when it
    // is unchecked: in a group of its own it does not, and a list of
    // thousands of rows loads in a time that grows with its rows only.
    auto *alone = new QButtonGroup(this);
    // An exclusive group would not let the user untick its only ticked button.
    alone->setExclusive(false);
    alone->addButton(chkRowOn);

    // The destructor deletes what is listed here, so a widget added to the row must also appear in
    // widgets().
    for (QWidget *widget : widgets())
        owned.append(widget);
}

TestRegister::~TestRegister()
{
    // The parent widget may have destroyed the widgets first. Their QPointers are null then, and
    // deleting null does nothing.
    for (const QPointer<QWidget> &widget : qAsConst(owned))
        delete widget.data();
}

QList<QWidget *> TestRegister::widgets() const
{
    return {chkRowOn, spRowId, cbRowReg, edRowAddr, spRowLen, cbRowUnit, spRowMax, lcdRow};
}

TestRegister::Settings TestRegister::settingsFromJson(const QJsonObject &object)
{
    Settings s;
    // A missing ID counts as 0 and becomes 1; 300 becomes 247.
    s.id = qBound(1, wholeNumber(object.value(QLatin1String("ID"))), 247);
    // Neither index is clamped, unlike the address and count: a wrong one should end as no choice
    // in setSettings, not as some other type.
    s.reg = wholeNumber(object.value(QLatin1String("Reg")));
    s.unit = wholeNumber(object.value(QLatin1String("Unit")));
    s.addr = object.value(QLatin1String("Addr")).toString();
    s.len = qBound(1, wholeNumber(object.value(QLatin1String("Len"))), 2);
    const double max = object.value(QLatin1String("Max")).toDouble(0);
    s.max = std::isfinite(max) ? qBound(MaxLow, max, MaxHigh) : 0;
    s.enabled = object.value(QLatin1String("Enb")).toBool(false);
    return s;
}

void TestRegister::setSettings(const Settings &settings)
{
    spRowId->setValue(settings.id);
    // -1 leaves the box without a choice. registerType() then answers Invalid, and for the data
    // type showReply falls to its default case and returns false.
    cbRowReg->setCurrentIndex(settings.reg >= 0 && settings.reg < cbRowReg->count() ? settings.reg : -1);
    cbRowUnit->setCurrentIndex(settings.unit >= 0 && settings.unit < cbRowUnit->count() ? settings.unit : -1);
    edRowAddr->setText(settings.addr);
    // Set after the data type, so the stored count outlasts one that a handler of that box may
    // set.
    spRowLen->setValue(settings.len);
    spRowMax->setValue(settings.max);
    chkRowOn->setChecked(settings.enabled);
}

void TestRegister::fromJson(const QJsonObject &object)
{
    setSettings(settingsFromJson(object));
}

QJsonObject TestRegister::toJson() const
{
    // Uses the keys that settingsFromJson reads. The boxes are stored by index, and one without a
    // choice is stored as -1, which loads as no choice again.
    return QJsonObject{{QStringLiteral("ID"), spRowId->value()},
                       {QStringLiteral("Reg"), cbRowReg->currentIndex()},
                       {QStringLiteral("Unit"), cbRowUnit->currentIndex()},
                       {QStringLiteral("Addr"), edRowAddr->text()},
                       {QStringLiteral("Len"), spRowLen->value()},
                       {QStringLiteral("Max"), spRowMax->value()},
                       {QStringLiteral("Enb"), chkRowOn->isChecked()}};
}

QModbusDataUnit::RegisterType TestRegister::registerType() const
{
    if (cbRowReg->currentIndex() < 0)
        return QModbusDataUnit::Invalid;
    return QModbusDataUnit::RegisterType(cbRowReg->currentData().toInt());
}

void TestRegister::changeUnit(int index)
{
    if (index < 0 || index >= UnitCount)
        return;
    lcdRow->setStyleSheet(QString::fromLatin1(UnitStyles[index]));
    // showReply scales only these two types by the full-scale value, so the field is off for the
    // others.
    spRowMax->setEnabled(index == Int16 || index == UInt16);
    // The two 16-bit integers and the 16-bit hex fill one register; the other four types need two.
    spRowLen->setValue(index == Int16 || index == UInt16 || index == Hex16 ? 1 : 2);
}

bool TestRegister::showReply(int count, const QVector<quint16> &values, quint32 *raw)
{
    const quint32 word0 = values.size() > 0 ? values.at(0) : 0;
    const quint32 word1 = values.size() > 1 ? values.at(1) : 0;
    // The full-scale value in single precision, the result rounded to it.
    const double max = double(float(spRowMax->value()));
    const int unit = cbRowUnit->currentIndex();
    if (count == 1) {
        switch (unit) {
        case Int16:
            // The word is signed here: with a full-scale value of 10, 0x4000 (16384) shows about
            // 5.00015, and 0xC000 (-16384) the same below zero.
            showDecimal(double(float(double(qint16(word0)) * max / 32767.0)));
            break;
        case UInt16:
            // Unsigned, over the whole 16 bits: with a full-scale value of 10, 0x8000 (32768)
            // shows about 5.00008.
            showDecimal(double(float(double(word0) * max / 65535.0)));
            break;
        case Hex16:
            showHex(word0);
            break;
        default:
            return false;
        }
        *raw = word0;
        return true;
    }
    if (count == 2) {
        // The register at the start address is the low half.
        const quint32 value = word1 << 16 | word0;
        // A first register of 0x5678 and a second of 0x1234 make the value 0x12345678. The
        // full-scale value plays no part in any of these types.
        switch (unit) {
        case Float:
            showDecimal(double(wordsToFloat(quint16(word0), quint16(word1))));
            break;
        case Int32:
        case UInt32:
            showDecimal(double(qint32(value)));
            break;
        case Hex32:
            showHex(value);
            break;
        default:
            return false;
        }
        *raw = value;
        return true;
    }
    return false;
}

void TestRegister::showFault(QWidget *field, const QString &why)
{
    // Another field had the mark, so its style and the tool tips are reset before the new field is
    // coloured.
    if (faultField != field)
        clearFault();
    // Reporting the same fault again costs no restyling.
    if (faultText == why && faultField == field)
        return;
    faultText = why;
    faultField = field;
    setAccentStyle(field, accentStyle(Accent::Red, field));
    for (QWidget *widget : {field, static_cast<QWidget *>(lcdRow), static_cast<QWidget *>(chkRowOn)})
        widget->setToolTip(why);
}

void TestRegister::clearFault()
{
    // An empty text stands for "no fault", so showFault needs a text that is not empty for its
    // mark to be removed later.
    if (faultText.isEmpty())
        return;
    // Null when the marked widget has been destroyed; the display and the switch still lose their
    // tool tips.
    if (faultField)
        setAccentStyle(faultField, QString());
    for (QWidget *widget : {faultField.data(), static_cast<QWidget *>(lcdRow), static_cast<QWidget *>(chkRowOn)}) {
        if (widget)
            widget->setToolTip(QString());
    }
    faultText.clear();
    faultField = nullptr;
}

void TestRegister::showDecimal(double value)
{
    lcdRow->setDecMode();
    lcdRow->display(value);
    // Nine significant digits tell any two single-precision values apart; the float nearest 0.1
    // reads 0.100000001.
    shown = QString::number(value, 'g', 9);
}

void TestRegister::showUnread()
{
    lcdRow->setDecMode();
    lcdRow->display(QStringLiteral("-"));
    shown.clear();
}

// The bit pattern as it is: a 32-bit value with its top bit set shows its
// hexadecimal digits, not a negative number.
void TestRegister::showHex(quint32 value)
{
    lcdRow->setHexMode();
    shown = toHex(value, 1);
    lcdRow->display(shown);
}
