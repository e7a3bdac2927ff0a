#pragma once

#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QObject>

#include "registerwalk.h"

// A control that writes at once (a check box, a radio group, a list box,
// a switch) shows the module's state once its write has ended, whatever
// came of it. The panel hands the write to its ReadBack, which sends it
// and then starts a pass of the walk it was given over what to read back
// (the registers written, unless the panel names others). The road sends
// a frame's read only after the writes the frame handed over before it,
// so the pass brings what the module holds: the value written when the
// module took it, its own when it refused it.
//
// The walk is the read-back's own, or one whose every pass reads all the
// panel shows from it: a pass forgets what the walk kept before.
// The panel connects the walk as any of its walks and shows the pass on
// its finished(): the registers of reads() as answered() has them, and
// those it lacks (their read back failed) unread, never the value the
// click had set. A write while a pass is under way starts the pass again
// with what it was reading and the new registers, after the new write.
//
//     readBack = ReadBack::make(this, PanelCode, &Panel::onReadBack);
//     ... setDataUnit: readBack->walk()->takeReply(unit), and so on ...
//     readBack->write(holdingValueUnit(601, on ? 1 : 0), true);
class ReadBack : public QObject
{
    Q_OBJECT

public:
    // Reads back through `walk`; the read-back is the walk's child.
    explicit ReadBack(RegisterWalk *walk);
    // A read-back with a walk of its own for `panel`, wired to the panel's
    // request signals; the walk goes on past a failed read, its pass does
    // not count as unread while it runs, and `shown` shows it.
    template <class Panel>
    static ReadBack *make(Panel *panel, int panelCode, void (Panel::*shown)())
    {
        RegisterWalk *walk = newWalk(panelCode, panel);
        connect(walk, &RegisterWalk::setCurrentModul, panel, &Panel::setCurrentModul);
        connect(walk, &RegisterWalk::readDataUnit, panel, &Panel::readDataUnit);
        connect(walk, &RegisterWalk::finished, panel, shown);
        auto *back = new ReadBack(walk);
        connect(back, &ReadBack::writeDataUnit, panel, &Panel::writeDataUnit);
        return back;
    }

    RegisterWalk *walk() const { return m_walk; }

    // Sends `unit`, as the user's own choice when `user` (UserWrite), and
    // reads back `reads`, or the registers of `unit` when none are given.
    void write(const QModbusDataUnit &unit, bool user, const QList<QModbusDataUnit> &reads = {});
    // Reads back `reads` after writes the panel handed over otherwise (a
    // packet list whose end it heard): the pass as after write().
    void read(const QList<QModbusDataUnit> &reads);
    // What the pass reads back, or read back once it has ended.
    QList<QModbusDataUnit> reads() const { return pass; }
    // The answers of the pass's reads of `type` by start address; a read
    // that failed has none, whatever an earlier pass brought.
    QMap<int, QModbusDataUnit> answered(QModbusDataUnit::RegisterType type = QModbusDataUnit::HoldingRegisters) const;

signals:
    void writeDataUnit(QModbusDataUnit unit);

private:
    static RegisterWalk *newWalk(int panelCode, QObject *panel);

    RegisterWalk *m_walk;
    QList<QModbusDataUnit> pass;
};
