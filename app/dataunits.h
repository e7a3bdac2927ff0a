#pragma once

#include <QModbusDataUnit>
#include <QString>

// Builders of zero-filled data units for the registers of the module
// family. A caller fills in the values it wants to write (or none, for a
// read) and hands the unit on. Channel builders add n to their base address
// without any check.

// Generic units: any register type at any address, count zero values.
QModbusDataUnit coilsUnit(quint16 address, quint8 count);
QModbusDataUnit discreteInputsUnit(quint16 address, quint8 count);
QModbusDataUnit inputRegistersUnit(quint16 address, quint8 count);
QModbusDataUnit holdingRegistersUnit(quint16 address, quint8 count);

// A one-register holding unit carrying `value`: the usual single write.
QModbusDataUnit holdingValueUnit(quint16 address, quint16 value);

// How many values a unit really carries: its value count, bounded by the
// values it holds, so that a reply handler never reads past what arrived.
int unitLength(const QModbusDataUnit &unit);

// What keeps `unit` from going out as a read (`write` false) or a write:
// a register type the request cannot carry, no registers, more than one
// request may carry (2000 bits or 125 registers read, 1968 bits or 123
// registers written), a block past address 0xFFFF, or a write without a
// value for each register. Empty when it may go out. The Modbus client
// refuses some of these with an error that closes the link, and sends
// the others to a module that can only answer with an exception.
QString requestRefusal(const QModbusDataUnit &unit, bool write);

// Input register 0x10: cold-junction temperature of thermocouple inputs.
QModbusDataUnit inputReg10Unit();

// Common register block.
QModbusDataUnit modulNameUnit();      // 0xC8, 4 registers
QModbusDataUnit modulVersionUnit();   // 0xD4, 4 registers
QModbusDataUnit slaveAddressUnit();   // 0x200
QModbusDataUnit baudCodeUnit();       // 0x201
QModbusDataUnit protocolUnit();       // 0x205

QModbusDataUnit holdingReg206Unit();
QModbusDataUnit holdingReg207Unit();
QModbusDataUnit holdingReg208Unit();
QModbusDataUnit holdingReg209Unit();
QModbusDataUnit holdingReg210Unit();
QModbusDataUnit holdingReg210ChannelUnit(int n);
QModbusDataUnit holdingReg220ChannelUnit(int n);
QModbusDataUnit holdingReg230ChannelUnit(int n);

// Output channels.
QModbusDataUnit powerOnValueUnit(int n);   // 0x300 + n
QModbusDataUnit safeValueUnit(int n);      // 0x310 + n

// PID regulator.
QModbusDataUnit pidKpUnit();        // 0x400, gain x 100
QModbusDataUnit pidKiUnit();        // 0x401, integral x 1000
QModbusDataUnit pidPwmUnit();       // 0x403, PWM period x 10
QModbusDataUnit pidTimeUnit();      // 0x404
QModbusDataUnit pidSetpointUnit();  // 0x405, 2 registers
QModbusDataUnit pidModeUnit();      // 0x406

QModbusDataUnit holdingReg500ChannelUnit(int n);

// Input channels.
QModbusDataUnit channelMaskUnit();         // 0x600
QModbusDataUnit channelRangeUnit(int n);   // 0x700 + n

// Display.
QModbusDataUnit displaySourceUnit(int n);  // 0x800 + n
QModbusDataUnit holdingReg804Unit();
QModbusDataUnit displayConfigUnit();       // 0x806
QModbusDataUnit displayValueUnit();        // 0x808
QModbusDataUnit holdingReg810Unit();
QModbusDataUnit holdingReg811Unit();
QModbusDataUnit holdingReg812Unit();

// Input state of channel n (normal, break, short circuit).
QModbusDataUnit channelStateUnit(int n);   // 0x900 + n

// One log line: "REG: HL A: 0806h L: 1 DATA: 0x2", or " BUF: " with a
// dump of the values when the unit does not carry exactly one value.
QString dataUnitToString(const QModbusDataUnit &unit);
