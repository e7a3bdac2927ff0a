#include "genmodul.h"
#include "ui_genmodul.h"

#include <QLabel>
#include <QMessageBox>

#include "dataunits.h"
#include "lcdstyles.h"
#include "packetoutcome.h"
#include "registervalue.h"
#include "registerwalk.h"
#include "userwrite.h"
#include "wheelguard.h"

namespace {

const int RegAddress = 0x200;
const int RegSpeed = 0x201;
const int RegProtocol = 0x205;
const int RegResetStatus = 0x206;
const int RegAnswers = 0x209;

const int RegValueNul = 0x700;
const int RegValueOne = 0x701;
const int RegLenNul = 0x800;
const int RegLenOne = 0x801;
const int RegNumPulse = 0x900;

// Item 0 of cbSpeed is baud code 3 (1200).
const int SpeedCodeBase = 3;

// A duration or count word: the mantissa in bits 15..4, the decimal
// exponent in bits 3..0.
const qint64 MantissaMaximum = 0xFFF;

const QString Caption = QStringLiteral("Конфигурация модуля RI-ZIR");
// A field's name as its label gives it, without the ranges in brackets
// ("Длительность лог. единицы (2-999)x 10 ^(0-9)": "Длительность лог.
// единицы").
QString fieldName(const QLabel *label)
{
    const QString text = label->text();
    const int bracket = text.indexOf(QLatin1Char('('));
    return (bracket < 0 ? text : text.left(bracket)).trimmed();
}

// Selects item `index`, or none when the combo box has no such item.
void selectItem(QComboBox *box, int index)
{
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

} // namespace

GenModul::GenModul(int id, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::GenModul)
    , modulID(id)
{
    ui->setupUi(this);
    // A click's outcome names its registers and why each failed: the line
    // holds the longest of the program's five writes whole, and in a
    // larger font still keeps why it ended.
    ui->lbStatus->setLineCount(4);
    ui->lbStatus->setKeepEnd(true);
    setWindowTitle(Caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    WheelGuard::guard(this);

    walk = new RegisterWalk(PanelCode, this);
    connect(walk, &RegisterWalk::readDataUnit, this, &GenModul::readDataUnit);
    connect(walk, &RegisterWalk::finished, this, &GenModul::onViewData);
    connect(walk, &RegisterWalk::sendStatus, this, [this](const QString &text) {
        const QString said = QStringLiteral("ID %1: ").arg(modulID) + text;
        // A read back tells its failures after the write's outcome.
        if (keptOutcome.isEmpty())
            ui->lbStatus->setText(said);
        else if (text != RegisterWalk::CleanReadText)
            ui->lbStatus->setText(keptOutcome + QStringLiteral("; ") + said);
    });

    // The module's settings show nothing until read: its address either.
    ui->edID->setValue(0);
    ui->cbSpeed->setCurrentIndex(-1);
    ui->cbProtocol->setCurrentIndex(-1);
    ui->edSR->setText(NoReadingText);
    ui->edAnsw->setText(NoReadingText);
    ui->cbPulse->setCurrentIndex(1);
    // Until a read has shown the module's own settings, writing them back
    // would put the form's defaults (DCON at 1200 baud) into the module.
    ui->brWriteMain->setEnabled(false);
}

GenModul::~GenModul()
{
    delete ui;
}

void GenModul::on_btRead_clicked()
{
    ui->lbStatus->clear();
    keptOutcome.clear();
    walk->clearReplies();
    walk->start(settingsReads());
}

void GenModul::on_btExit_clicked()
{
    hide();
}

void GenModul::setDataUnit(QModbusDataUnit unit)
{
    walk->takeReply(unit);
}

// A walk stopped by a failed read shows what it read, the rest unread.
void GenModul::readFailed(QModbusDataUnit request)
{
    if (walk->takeFailure(request) && !walk->isRunning())
        onViewData();
}

// A register without an answer of this walk shows "-", and so does an
// address no module can have: never the nearest one the field holds.
void GenModul::onViewData()
{
    quint16 v = 0;
    const bool address = walk->word(RegAddress, &v);
    ui->edID->setValue(address && v >= 1 && v <= 247 ? v : 0);
    selectItem(ui->cbSpeed, walk->word(RegSpeed, &v) ? v - SpeedCodeBase : -1);
    selectItem(ui->cbProtocol, walk->word(RegProtocol, &v) ? v : -1);
    ui->edSR->setText(walk->word(RegResetStatus, &v) ? QString::number(v) : NoReadingText);
    ui->edAnsw->setText(walk->word(RegAnswers, &v) ? QString::number(v) : NoReadingText);
    ui->brWriteMain->setEnabled(walk->hasRead(mainUnits()));
    keptOutcome.clear();
}

QList<QModbusDataUnit> GenModul::mainUnits() const
{
    return {holdingValueUnit(RegAddress, quint16(ui->edID->value())),
            holdingValueUnit(RegSpeed, quint16(ui->cbSpeed->currentIndex() + SpeedCodeBase)),
            holdingValueUnit(RegProtocol, quint16(ui->cbProtocol->currentIndex()))};
}

void GenModul::on_brWriteMain_clicked()
{
    if (!walk->hasRead(mainUnits()))
        return;
    if (ui->cbSpeed->currentIndex() < 0 || ui->cbProtocol->currentIndex() < 0) {
        QMessageBox::warning(this, Caption, QStringLiteral("Скорость или протокол не выбраны"));
        return;
    }
    if (ui->edID->value() == 0) {
        QMessageBox::warning(this, Caption, QStringLiteral("Адрес модуля не задан"));
        return;
    }
    const QList<QModbusDataUnit> units = mainUnits();
    // A click that did not end confirmed may have left the module with any
    // of the three, or none: the fields show what it holds.
    connect(startClick(units), &PacketOutcome::ended, this, [this](const QString &text, bool ok) {
        if (!ok)
            readBack(text);
    });
    for (const QModbusDataUnit &unit : units)
        emit writeDataUnit(unit);
}

// The click as the road tells it, on the dialog's own line. The road
// writes the clicks in turn: the ends it hands back are the oldest click's.
PacketOutcome *GenModul::startClick(const QList<QModbusDataUnit> &units)
{
    keptOutcome.clear();
    auto *click = new PacketOutcome(this, modulID, this);
    for (const QModbusDataUnit &unit : units)
        click->add(this, unit);
    click->close();
    connect(click, &PacketOutcome::unitEnded, this, [this, units, ended = 0](QObject *, const QModbusDataUnit &) mutable {
        if (++ended < units.size())
            ui->lbStatus->setText(PacketOutcome::progressText(ended + 1, units.size(), modulID, units.at(ended)));
    });
    connect(click, &PacketOutcome::ended, this, [this, click](const QString &text) {
        programs.removeOne(click);
        ui->lbStatus->setText(text);
    });
    programs << click;
    ui->lbStatus->setText(PacketOutcome::progressText(1, units.size(), modulID, units.first()));
    return click;
}

// The module's settings read again after a write of them that was not
// confirmed; the line keeps how that write ended.
void GenModul::readBack(const QString &outcome)
{
    keptOutcome = outcome;
    walk->clearReplies();
    walk->start(settingsReads());
}

QList<QModbusDataUnit> GenModul::settingsReads()
{
    return {holdingRegistersUnit(RegAddress, 1), holdingRegistersUnit(RegSpeed, 1), holdingRegistersUnit(RegProtocol, 1),
            holdingRegistersUnit(RegResetStatus, 1), holdingRegistersUnit(RegAnswers, 1)};
}

// The generator's registers, with the fields that give each: the value,
// and for a decimal-exponent word the exponent.
QList<GenModul::Field> GenModul::fields() const
{
    return {
        {RegValueNul, ui->lbValueNul, ui->edValueNul, nullptr},
        {RegValueOne, ui->lbValueOne, ui->edValueOne, nullptr},
        {RegLenNul, ui->lbLenNul, ui->edLenNul, ui->cbNul},
        {RegLenOne, ui->lbLenOne, ui->edLenOne, ui->cbOne},
        {RegNumPulse, ui->lbNumPulse, ui->edNumPulse, ui->cbPulse},
    };
}

// The generator's program is the grid as it shows it: its five registers
// are never read, and all of them are written, as one click. Every field is
// checked before the first write: one that does not fit its register stops
// them all.
void GenModul::on_btWrite_clicked()
{
    QList<QModbusDataUnit> units;
    for (const Field &f : fields()) {
        const RegisterField kind = f.exponent ? RegisterField::limits(0, MantissaMaximum) : RegisterField::word();
        RegisterValue v = readRegisterValue(f.edit->text(), kind);
        // The refusal names the field: "Длительность лог. единицы: Значение
        // вне диапазона 0..4095".
        if (!v.ok)
            v.error = fieldName(f.label) + QStringLiteral(": ") + v.error;
        if (!acceptRegisterValue(this, Caption, v)) {
            f.edit->setFocus();
            return;
        }
        quint16 word = v.words.value(0);
        if (f.exponent)
            word = quint16(word * 16 + qMax(0, f.exponent->currentIndex()));
        units << holdingValueUnit(quint16(f.address), word);
    }
    startClick(units);
    // The generator's program as the user set it: these registers are
    // never read.
    UserWrite typed;
    for (const QModbusDataUnit &unit : qAsConst(units))
        emit writeDataUnit(unit);
}

// A write has ended; one that is no program's changes nothing.
void GenModul::writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End end)
{
    if (!programs.isEmpty())
        programs.first()->writeFinished(unit, error, end);
}
