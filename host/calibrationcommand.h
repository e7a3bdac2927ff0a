#pragma once

#include <QModbusDataUnit>
#include <QString>

class QWidget;

// The calibration commands of the analog input panels: "Калибровка
// смещения канала" writes 0 to 0x2480, "Калибровка усиления канала" 0 to
// 0x24A0. The module then takes the signal at its input as its new zero
// or full scale, in place of its own calibration, which only another
// calibration against a reference signal brings back. So no click starts
// one by itself: each asks first, naming the module, the channel chosen
// and what to apply to the input, with "Нет" as its default; and the
// frame's status line says whether the module confirmed it.
//
//     void Panel::calibrate(CalibrationCommand::Kind kind)
//     {
//         if (!CalibrationCommand::confirm(this, kind, chanelText))
//             return;
//         UserWrite command;
//         emit writeDataUnit(CalibrationCommand::unit(kind));
//     }
//     void Panel::writeFinished(QModbusDataUnit unit, QString error, PacketOutcome::End)
//     {
//         CalibrationCommand::tellOutcome(this, unit, error);
//     }
class CalibrationCommand
{
public:
    enum Kind { Offset, Gain };

    // The button's text, which names the command.
    static QString title(Kind kind);
    // Asks whether to calibrate the module of the frame that holds
    // `panel`; `chanel` is the channel chosen on the panel (empty where
    // it has no choice of one). True only for "Да".
    static bool confirm(QWidget *panel, Kind kind, const QString &chanel);
    // The command's write.
    static QModbusDataUnit unit(Kind kind);
    // A single write of `panel` ended (`error` empty when the module
    // confirmed it): when it was a calibration command, the frame's
    // status line says so. False for any other write.
    static bool tellOutcome(QWidget *panel, const QModbusDataUnit &unit, const QString &error);
};
