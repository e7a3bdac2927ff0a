#pragma once

#include <QByteArray>
#include <QModbusPdu>

// Modbus RTU frames as they go over a serial line: the slave address, the
// PDU and a CRC-16 (low byte first). An answer carries no length of its
// own: it is told from the next by what its function says it holds, and
// checked by its CRC.

// CRC-16/Modbus of `data`.
quint16 rtuCrc(const char *data, int size);
// The frame of `pdu` for slave `server`.
QByteArray rtuFrame(int server, const QModbusPdu &pdu);
// The length of the answer frame that starts `bytes`: 0 while too few of
// its bytes are there to tell, -1 for a function no answer of ours has.
int rtuAnswerLength(const QByteArray &bytes);
// The length of the answer frame to `request` (address .. CRC) when it
// carries what was asked: 0 where the request does not tell it (the
// server's id), -1 for a function no answer of ours has.
int rtuAnswerLengthTo(const QModbusPdu &request);
// True when `bytes` starts with a whole frame whose CRC is right.
bool rtuFrameIntact(const QByteArray &bytes, int length);
