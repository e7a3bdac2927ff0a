#pragma once

#include <QModbusDevice>
#include <QString>

class QModbusReply;

// The texts the user reads for a failed Modbus request. Qt's own error
// strings are English; the user sees ours, and Qt's text goes only into
// the run log (`withQtText`), where it helps whoever reads the log.

// Our text of `error` ("Modbus-Ошибка таймаута", ...).
QString modbusErrorText(QModbusDevice::Error error);
// The text of a failed reply: its error's text; a Modbus exception adds
// its code (lower-case hexadecimal, "ff" when the response carries none).
QString modbusErrorText(const QModbusReply *reply);
// The text of the last error of `device` (a request it refused).
QString modbusErrorText(const QModbusDevice *device);
// `text` followed by Qt's own error string, for the run log.
QString withQtText(const QString &text, const QString &qtText);
