#pragma once

#include <QModbusDataUnit>
#include <QModbusPdu>
#include <QString>

// The Modbus requests of reads and writes as the program sends them over a
// serial line, and what their answers hold. Beside rtuframe.h, which puts
// a PDU into an RTU frame.

// The function that reads registers of `type` (Invalid for none).
QModbusPdu::FunctionCode rtuReadFunction(QModbusDataUnit::RegisterType type);
// The bytes of values a read of `count` items of `type` is answered with.
int rtuAnswerBytes(QModbusDataUnit::RegisterType type, int count);
// The request of a read (or a write) of `unit`, as Qt's clients build it:
// one value is written with the single-item functions. An invalid request
// when nothing could be asked (a write to input registers, no values).
QModbusRequest rtuRequest(const QModbusDataUnit &unit, bool write);
// A read request of `count` items from `address` by `function`.
QModbusRequest rtuReadRequest(QModbusPdu::FunctionCode function, int address, int count);
// The values a read answer carries, as the unit `asked`; the caller has
// checked that the answer holds the byte count asked.
QModbusDataUnit rtuReadResult(const QModbusDataUnit &asked, const QModbusResponse &answer);
// What was asked, for the messages: "чтение 0x0601", "запись 0x0601".
QString rtuRequestText(const QModbusDataUnit &unit, bool write);
// What an answer is, for a message: "функция 3, 2 байт данных",
// "исключение 2 на функцию 3".
QString rtuAnswerText(const QModbusResponse &answer);
