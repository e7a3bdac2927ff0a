/*
 * Sweeps a fixed table of register blocks, lists the first word of each answer kept and writes one
 * number to sixteen registers. The buttons turn the table into a list of reads for the
 * RegisterWalk; each read it sends goes through onSent, which moves currentAddr on, and then out
 * by readDataUnit. The owner brings answers and failures back through setDataUnit and readFailed,
 * and the walk's finished signal fills the list. currentAddr carries over from one sweep to the
 * next and tells "Read" where to go on.
 */
#include "readtest.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QVBoxLayout>

#include "dataunits.h"
#include "registervalue.h"
#include "registerwalk.h"
#include "userwrite.h"

namespace {

// One row of the sweep table: the addresses first..last are each read
// with `count` registers of `type`; the sweep then goes `step` on.
struct SweepRow
{
    uint first;
    uint last;
    QModbusDataUnit::RegisterType type;
    quint16 count;
    // Added to the address just read. It must not be 0, or sweepReads would stay at one address
    // for ever.
    uint step;
};

// SweepEnd must stay equal to the last address here: sweepReads cuts its range there, so a row
// beyond it would not be read.
const SweepRow SweepTable[] = {
    {0x000, 0x00F, QModbusDataUnit::InputRegisters, 1, 1},
    {0x0C8, 0x0C8, QModbusDataUnit::HoldingRegisters, 4, 5},   // module name
    {0x0D4, 0x0D4, QModbusDataUnit::HoldingRegisters, 4, 5},   // firmware version
    {0x200, 0x202, QModbusDataUnit::HoldingRegisters, 1, 1},
    {0x205, 0x205, QModbusDataUnit::HoldingRegisters, 1, 1},
    {0x400, 0x404, QModbusDataUnit::HoldingRegisters, 1, 1},
    {0x405, 0x405, QModbusDataUnit::HoldingRegisters, 2, 3},
    {0x600, 0x601, QModbusDataUnit::HoldingRegisters, 1, 1},
    {0x700, 0x70F, QModbusDataUnit::HoldingRegisters, 1, 1},
    {0x900, 0x907, QModbusDataUnit::HoldingRegisters, 1, 1},
};

// The last address of the table.
const uint SweepEnd = 0x907;

// The sixteen registers that "Write" fills.
const int WriteFirst = 0x700;
const int WriteCount = 16;

// Returns the first row that holds the address, so rows must not overlap. Null means a gap in the
// table.
const SweepRow *sweepRow(uint address)
{
    for (const SweepRow &row : SweepTable) {
        if (address >= row.first && address <= row.last)
            return &row;
    }
    return nullptr;
}

} // namespace

ReadTest::ReadTest(QWidget *parent)
    : QWidget(parent)
    , endAddr(SweepEnd)
    , walk(new RegisterWalk(-1, this))
    , btRead(new QPushButton(QStringLiteral("Read"), this))
    , btReadArray(new QPushButton(QStringLiteral("Read array"), this))
    , btWrite(new QPushButton(QStringLiteral("Write"), this))
    , edValue(new QLineEdit(QStringLiteral("255"), this))
    , list(new QListWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list);
    auto *row = new QHBoxLayout;
    row->addWidget(edValue);
    row->addWidget(btWrite);
    layout->addLayout(row);
    layout->addWidget(btRead);
    layout->addWidget(btReadArray);

    // A failed read is traced and left out of the list; the sweep goes on.
    walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
    // Connected before the signal is passed on, so currentAddr has already moved when the owner
    // gets the read. An owner that reports a failure from inside that signal then cannot have its
    // progress overwritten by an older address.
    connect(walk, &RegisterWalk::readDataUnit, this, &ReadTest::onSent);
    connect(walk, &RegisterWalk::readDataUnit, this, &ReadTest::readDataUnit);
    connect(walk, &RegisterWalk::sendStatus, this, [](const QString &text) { qDebug() << "ReadTest:" << text; });
    connect(walk, &RegisterWalk::finished, this, &ReadTest::onList);

    connect(btRead, &QPushButton::clicked, this, &ReadTest::onStartRead);
    connect(btReadArray, &QPushButton::clicked, this, &ReadTest::onReadArray);
    connect(btWrite, &QPushButton::clicked, this, &ReadTest::onWriteData);
}

// Tries each address in turn and lets the matching row decide the read and the jump after it. From
// 0x404 it reads one register, then two at 0x405, jumps to 0x408 and finds no row until 0x600. The
// result is empty when `first` is past `last`.
QList<QModbusDataUnit> ReadTest::sweepReads(uint first, uint last)
{
    QList<QModbusDataUnit> reads;
    // Also keeps the loop finite: with `last` at the largest uint, the condition below could never
    // become false.
    last = qMin(last, SweepEnd);
    for (uint address = first; address <= last;) {
        const SweepRow *row = sweepRow(address);
        if (!row) {
            ++address;
            continue;
        }
        reads << QModbusDataUnit(row->type, int(address), row->count);
        address += row->step;
    }
    return reads;
}

void ReadTest::clearUnits()
{
    walk->clearReplies();
}

bool ReadTest::isReading() const
{
    return walk->isRunning();
}

void ReadTest::onStartRead()
{
    // Only what this sweep reads is listed.
    clearUnits();
    // Once currentAddr is past the end the walk gets an empty list, until "Read array" sets it
    // back to 0.
    walk->start(currentAddr > endAddr ? QList<QModbusDataUnit>() : sweepReads(currentAddr, endAddr));
}

void ReadTest::onReadArray()
{
    currentAddr = 0;
    endAddr = SweepEnd;
    onStartRead();
}

void ReadTest::onSent(const QModbusDataUnit &unit)
{
    const SweepRow *row = sweepRow(uint(unit.startAddress()));
    // The jump matches the one in sweepReads: after the read at 0x0C8, "Read" goes on from 0x0CD.
    currentAddr = uint(unit.startAddress()) + (row ? row->step : 1);
}

void ReadTest::setDataUnit(QModbusDataUnit unit)
{
    if (walk->takeReply(unit))
        qDebug() << "ReadTest: reply" << unit.startAddress();
}

void ReadTest::readFailed(QModbusDataUnit request)
{
    walk->takeFailure(request);
}

void ReadTest::onList()
{
    // A finished sweep leaves currentAddr at 0x908 at least, even if the last read sent was lower.
    currentAddr = qMax(currentAddr, endAddr + 1);
    // The table reads input registers below 16 and holding registers from
    // 200 on: one list in address order.
    QMap<int, QModbusDataUnit> units = walk->replies(QModbusDataUnit::InputRegisters);
    const QMap<int, QModbusDataUnit> &holding = walk->replies(QModbusDataUnit::HoldingRegisters);
    for (auto it = holding.constBegin(); it != holding.constEnd(); ++it)
        units.insert(it.key(), it.value());

    list->clear();
    // Only the first word is shown of a block of several registers; value(0) gives 0 for an answer
    // without values.
    for (auto it = units.constBegin(); it != units.constEnd(); ++it)
        list->addItem(QStringLiteral("0x%1=0x%2").arg(it.key(), 0, 16).arg(it->values().value(0), 0, 16));
}

void ReadTest::onWriteData()
{
    const RegisterValue value = readRegisterValue(edValue->text(), RegisterField::word());
    if (!acceptRegisterValue(this, QStringLiteral("Write"), value))
        return;
    // The value typed, nothing read: each write carries only it.
    UserWrite typed;
    // One signal per register, 0x700 to 0x70F, all with the same number.
    for (int i = 0; i < WriteCount; ++i)
        emit writeDataUnit(holdingValueUnit(quint16(WriteFirst + i), value.words.value(0)));
}
