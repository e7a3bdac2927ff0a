/*
 * Runs the two-channel panel as a cycle of read, show, edit and write over Modbus registers. A
 * read blanks the controls and starts a register walk; when the walk finishes, the stored replies
 * fill the controls, and a register without a reply leaves its control blank. Writes build their
 * units from the combo codes and from channelMask, which the check box slots keep in step with the
 * boxes. When a written range is not taken, a second, smaller walk reads it back, so replies and
 * failures are offered to the main walk first and then to that one.
 */
#include "rtd2_modul.h"
#include "ui_rtd2_modul.h"

#include <QSignalBlocker>

#include "analoggrid.h"
#include "dataunits.h"
#include "modulform.h"
#include "lcdstyles.h"
#include "rangecombo.h"
#include "rangetables.h"
#include "readback.h"
#include "registerwalk.h"
#include "userwrite.h"

RTD2_Modul::RTD2_Modul(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RTD2_Modul)
{
    ui->setupUi(this);
    initWidget();
}

RTD2_Modul::~RTD2_Modul()
{
    // The generated struct has no QObject parent, so it is deleted by hand; the widgets it points
    // to go with the panel as its children.
    delete ui;
}

void RTD2_Modul::initWidget()
{
    // Each entry carries its register code as item data, so the order of the entries does not have
    // to follow the codes.
    for (QComboBox *combo : {ui->cbRange0, ui->cbRange1, ui->cbRangeAll}) {
        for (const RangeItem &item : Rtd2Ranges)
            combo->addItem(item.text, item.code);
    }
    // For the format the code is the entry's position: the second entry stands for register value
    // 1.
    for (int i = 0; i < ui->cbFormat->count(); ++i)
        ui->cbFormat->setItemData(i, i);

    walk = new RegisterWalk(PanelCode, this);
    // With one register per request, a failed read costs just its own control, and finished still
    // leads to onViewData for the rest.
    walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    connect(walk, &RegisterWalk::setCurrentModul, this, &RTD2_Modul::setCurrentModul);
    connect(walk, &RegisterWalk::readDataUnit, this, &RTD2_Modul::readDataUnit);
    // The tab has no status line: what the read says goes on the frame's.
    connect(walk, &RegisterWalk::sendStatus, this, [this](const QString &text) { ModulForm::statusShowFor(this, text); });
    connect(walk, &RegisterWalk::finished, this, &RTD2_Modul::onViewData);
    rangeBack = ReadBack::make(this, PanelCode, &RTD2_Modul::onRangeReadBack);
    showUnread();
}

// What the read fills, as it is before the module has answered.
void RTD2_Modul::showUnread()
{
    for (QComboBox *combo : {ui->cbRange0, ui->cbRange1, ui->cbRangeAll, ui->cbFormat})
        showComboNoCode(combo);
    showLcdNoValue(ui->lcd0);
    showLcdNoValue(ui->lcd1);
    ui->edStatus0->setText(NoReadingText);
    ui->edStatus1->setText(NoReadingText);
    for (QCheckBox *check : {ui->chkB0, ui->chkB1}) {
        // Unblocked, unchecking a checked box would run its state slot and clear that channel's
        // bit in channelMask.
        const QSignalBlocker blocker(check);
        check->setChecked(false);
        check->setEnabled(false);
        check->setText(NoReadingText);
    }
}

void RTD2_Modul::setDataUnit(QModbusDataUnit unit)
{
    // A reply the main walk does not claim is offered to the range read-back.
    if (!walk->takeReply(unit))
        rangeBack->walk()->takeReply(unit);
}

void RTD2_Modul::readFailed(QModbusDataUnit request)
{
    if (!walk->takeFailure(request))
        rangeBack->walk()->takeFailure(request);
}

void RTD2_Modul::on_btRead_clicked()
{
    // A register this pass does not answer shows nothing of an earlier one.
    walk->clearReplies();
    showUnread();
    walk->start({inputRegistersUnit(0, 1), inputRegistersUnit(1, 1), holdingRegistersUnit(0x202, 1),
                 holdingRegistersUnit(0x203, 1), channelMaskUnit(), channelRangeUnit(0), channelRangeUnit(1),
                 channelStateUnit(0), channelStateUnit(1)});
}

void RTD2_Modul::onViewData()
{
    // The variable is reused for each register, so it may be used only where word() has returned
    // true.
    quint16 value = 0;
    if (walk->word(0x202, &value))
        showComboCode(ui->cbRangeAll, value);
    if (walk->word(0x203, &value))
        showComboCode(ui->cbFormat, value);
    if (walk->word(0x600, &value)) {
        // The whole word is stored first so that bits above 1 survive for a later write. With
        // 0x0006, box 0 ends unchecked and box 1 checked, and the slots leave the mask at 0x0006.
        channelMask = value;
        for (QCheckBox *check : {ui->chkB0, ui->chkB1})
            check->setEnabled(true);
        // Each box's text follows through its state slot, also when unchanged.
        ui->chkB0->setChecked(value & 1u);
        ui->chkB1->setChecked(value & 2u);
        // setChecked emits nothing when the state stays the same, so without these calls a channel
        // that is off would keep the unread text.
        on_chkB0_stateChanged(ui->chkB0->checkState());
        on_chkB1_stateChanged(ui->chkB1->checkState());
    }
    if (walk->word(0x700, &value))
        showComboCode(ui->cbRange0, value);
    if (walk->word(0x701, &value))
        showComboCode(ui->cbRange1, value);
    moduleRanges = moduleRangeCodes(walk->replies());
    // Each channel is scaled by its own range; no range, no number.
    QLCDNumber *lcds[] = {ui->lcd0, ui->lcd1};
    QComboBox *ranges[] = {ui->cbRange0, ui->cbRange1};
    for (int n = 0; n < 2; ++n) {
        const RangeItem *range = comboRangeItem(ranges[n], Rtd2Ranges);
        // The raw word is signed: 0x4000 is 16384 and shows half the full scale, 0xC000 is -16384
        // and shows minus half.
        if (range && walk->word(n, &value, QModbusDataUnit::InputRegisters))
            showLcdValue(lcds[n], qint16(value) * range->fullScale / 32768.0);
    }
    if (walk->word(0x900, &value))
        ui->edStatus0->setText(stateText(AnalogWireStateList, value, AnalogWireStateOther));
    if (walk->word(0x901, &value))
        ui->edStatus1->setText(stateText(AnalogWireStateList, value, AnalogWireStateOther));
}

// The main window sends the list only when the module reported every
// setting it carries here.
void RTD2_Modul::writeSettings(const QList<QModbusDataUnit> &list)
{
    // The panel code is announced before the list goes out, so directly connected receivers know
    // the panel by then.
    emit setCurrentModul(PanelCode);
    emit writePackets(list);
}

void RTD2_Modul::writeChanel(int n)
{
    // The mask is one register for both channels, so writing one channel also sends the other's
    // on/off bit as its box now stands.
    writeSettings({holdingValueUnit(0x600, channelMask),
                   holdingValueUnit(quint16(0x700 + n), quint16(comboCode(n ? ui->cbRange1 : ui->cbRange0)))});
}

void RTD2_Modul::on_btWrite0_clicked()
{
    writeChanel(0);
}

void RTD2_Modul::on_btWrite1_clicked()
{
    writeChanel(1);
}

void RTD2_Modul::on_btWriteAll_clicked()
{
    writeSettings({holdingValueUnit(0x203, quint16(comboCode(ui->cbFormat))),
                   holdingValueUnit(0x600, channelMask),
                   holdingValueUnit(0x700, quint16(comboCode(ui->cbRange0))),
                   holdingValueUnit(0x701, quint16(comboCode(ui->cbRange1))),
                   holdingValueUnit(0x202, quint16(comboCode(ui->cbRangeAll)))});
}

void RTD2_Modul::on_chkB0_stateChanged(int arg1)
{
    ui->chkB0->setText(arg1 ? QStringLiteral("Вкл") : QStringLiteral("Выкл"));
    // Only bit 0 changes: unchecking turns 0x0007 into 0x0006.
    channelMask = arg1 ? (channelMask | 0x0001) : (channelMask & 0xFFFE);
}

void RTD2_Modul::on_chkB1_stateChanged(int arg1)
{
    ui->chkB1->setText(arg1 ? QStringLiteral("Вкл") : QStringLiteral("Выкл"));
    channelMask = arg1 ? (channelMask | 0x0002) : (channelMask & 0xFFFD);
}

void RTD2_Modul::on_btCalib0_clicked()
{
    calibrate(CalibrationCommand::Offset);
}

void RTD2_Modul::on_btCalib1_clicked()
{
    calibrate(CalibrationCommand::Gain);
}

// A calibration command carries nothing read from the module.
void RTD2_Modul::calibrate(CalibrationCommand::Kind kind)
{
    if (!CalibrationCommand::confirm(this, kind, QString()))
        return;
    // Stays in scope across the emit, so directly connected slots run while it exists.
    UserWrite command;
    emit writeDataUnit(CalibrationCommand::unit(kind));
}

void RTD2_Modul::writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End)
{
    CalibrationCommand::tellOutcome(this, unit, error);
}

QMap<int, QComboBox *> RTD2_Modul::rangeBoxes() const
{
    return {{0, ui->cbRange0}, {1, ui->cbRange1}};
}

// A settings list written: a range the module did not take is read back.
void RTD2_Modul::packetsEnded(QList<QModbusDataUnit> units, QStringList, QList<PacketOutcome::End> ends)
{
    // The outcome kinds are passed on here; the error texts are not used.
    readBackFailedRanges(rangeBack, units, ends, rangeBoxes(), moduleRanges);
}

// The channels read back show the module's range, or none when the read
// failed.
void RTD2_Modul::onRangeReadBack()
{
    // Only the range boxes and moduleRanges are handed over; the displayed values are not rescaled
    // until the next full read.
    showReadBackRanges(rangeBack, rangeBoxes(), moduleRanges);
}
