/*
 * Asks for, builds and reports the two calibration writes, which differ only in their register. A
 * panel calls confirm, sends what unit returns, and passes the ended write to tellOutcome, which
 * recognises it by its address.
 */
#include "calibrationcommand.h"

#include <QMessageBox>
#include <QStringList>
#include <QWidget>

#include "dataunits.h"
#include "modulform.h"

namespace {

const quint16 OffsetRegister = 0x2480;
const quint16 GainRegister = 0x24A0;

} // namespace

QString CalibrationCommand::title(Kind kind)
{
    return kind == Offset ? QStringLiteral("Калибровка смещения канала") : QStringLiteral("Калибровка усиления канала");
}

bool CalibrationCommand::confirm(QWidget *panel, Kind kind, const QString &chanel)
{
    QStringList lines;
    // The module and channel lines are left out when their text is empty, so the question never
    // shows a label without a value.
    const QString modul = ModulForm::modulTextFor(panel);
    if (!modul.isEmpty())
        lines << QStringLiteral("Модуль: ") + modul;
    if (!chanel.isEmpty())
        lines << QStringLiteral("Канал: ") + chanel;
    lines << (kind == Offset
                  ? QStringLiteral("Подайте на вход опорный сигнал начала диапазона (ноль).")
                  : QStringLiteral("Подайте на вход опорный сигнал конца диапазона (полная шкала)."))
          << QStringLiteral("Калибровка заменит калибровку модуля; вернуть её можно только новой калибровкой"
                            " по опорному сигналу.")
          << QStringLiteral("Начать калибровку?");
    // No is the default, so pressing Enter at once starts nothing; any answer but Yes counts as a
    // refusal.
    return QMessageBox::question(panel, title(kind), lines.join(QLatin1Char('\n')),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

QModbusDataUnit CalibrationCommand::unit(Kind kind)
{
    return holdingValueUnit(kind == Offset ? OffsetRegister : GainRegister, 0);
}

bool CalibrationCommand::tellOutcome(QWidget *panel, const QModbusDataUnit &unit, const QString &error)
{
    // One holding register at 0x24A0 is reported as gain and one at 0x2480 as offset. A write of
    // two registers from 0x2480, or one to 0x2481, returns false and leaves the status line alone.
    if (unit.registerType() != QModbusDataUnit::HoldingRegisters || unit.valueCount() != 1)
        return false;
    Kind kind = Offset;
    if (unit.startAddress() == GainRegister)
        kind = Gain;
    else if (unit.startAddress() != OffsetRegister)
        return false;
    ModulForm::writeEndedFor(panel, title(kind), error);
    return true;
}
