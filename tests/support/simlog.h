#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include "simprocess.h"

// kxsim's log as text, for tests that compare the requests a module got
// with a list of what they expect.

// One read as "fn address xcount", the address in four hex digits:
// "3 0202 x1".
QString simRead(int function, int address, int count);
// One write as "fn address=value=value", all in four hex digits:
// "6 0701=0022", "16 0405=0000=0019".
QString simWrite(int function, int address, const QVector<quint16> &values);

// The reads (functions 1 to 4) that `unit` got, oldest first, as simRead.
QStringList simReads(const SimProcess &sim, int unit);
// The register writes (functions 6 and 16) that `unit` got, as simWrite.
QStringList simWrites(const SimProcess &sim, int unit);
// Waits until `unit` has got at least `count` register writes, and puts
// the writes it has got by then into `writes`. False after `timeoutMs`.
bool waitSimWrites(const SimProcess &sim, int unit, int count, QStringList *writes, int timeoutMs = 20000);
