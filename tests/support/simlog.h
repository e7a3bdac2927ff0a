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

// One request of any unit as "unit fnN address xcount", followed for a
// write by "=value" for each value, in four hex digits or in decimal:
// "1 fn15 0000 x4=0001=0000=0001=0000", "3 fn6 0a01 x1=261".
enum class SimValues { Hex, Decimal };
QString simLine(const SimRequest &r, SimValues values = SimValues::Hex);
// The requests of the given functions, of every unit, as simLine.
QStringList simLines(const SimProcess &sim, const QList<int> &functions, SimValues values = SimValues::Hex);

// The holding register reads (function 3) of every unit as "address
// xcount", in decimal: "16 x2".
QStringList simHoldingReads(const SimProcess &sim);
// The writes (functions 5, 6, 15, 16) of every unit as "address=v,v" in
// decimal, coils with a "c" before: "16=0,4464", "c1=0".
QStringList simValueWrites(const SimProcess &sim);
