#pragma once

#include <QHash>
#include <QList>
#include <QModbusDataUnit>
#include <QObject>
#include <QSet>
#include <QString>

// Why a write from a window whose own read of its registers is under way
// is refused: the read will show them in a moment.
extern const QString ReadUnderWayText;

// Which registers the module at each address has answered in one window
// (a module frame or a tool dialog): the registers whose values a panel of
// that window may write back. The request road keeps it for every window
// a read was sent from or a write comes from, and refuses a write that
// carries a register the module did not answer there, at that address
// (UserWrite marks the writes that carry only what the user set).
//
// A read that fails forgets its registers. The registers of a walk's pass
// count as unread while the pass runs (a panel shows a pass when it ends),
// and a pass that stops before its end forgets them all, so that what a
// stopped or unfinished pass left on the screen (nothing, or defaults) is
// never taken for read. Another address ("Установить  ID") has read
// nothing yet.
class ReadLedger : public QObject
{
    Q_OBJECT

public:
    // The ledger of the window that holds `object`, made when first asked
    // for; null for an object outside any widget and for the main window.
    static ReadLedger *of(const QObject *object);

    // The module at `id` answered `unit` (as far as its values go).
    void answered(int id, const QModbusDataUnit &unit);
    // The registers of `unit` at `id` are unread again (a failed read).
    void forget(int id, const QModbusDataUnit &unit);
    // The registers of `units` are unread again, at every address.
    void forget(const QList<QModbusDataUnit> &units);
    // The registers of `units` count as unread until release(reader): the
    // pass of `reader` that reads them is under way. Passes of several
    // readers may overlap; a reader holds one list at a time.
    void hold(const QObject *reader, const QList<QModbusDataUnit> &units);
    // Nothing read in this window counts any more, at any address.
    void clear();
    void release(const QObject *reader);
    // What keeps a write of `units` to the module at `id` from carrying
    // read values: nothing (every register answered, none held), a pass
    // under way (each register not answered is held by one: it will be
    // shortly), or a register nobody is reading.
    enum class Gap { None, Reading, Unread };
    Gap gap(int id, const QList<QModbusDataUnit> &units) const;
    // True when the module at `id` answered every register of `units`
    // and none of them is held.
    bool covers(int id, const QList<QModbusDataUnit> &units) const { return gap(id, units) == Gap::None; }

    // Whether the module at `id` answered the last read of this window at
    // all: an exception is an answer, a read whose every try timed out is
    // none.
    void heard(int id, bool answered);
    // The address of the module that answered none of the tries of the
    // window's last read, or 0: a register walk asks it nothing more in
    // that pass.
    int silentModule() const { return silent; }
    // An answer owed to a try that timed out came `ms` after it: when a
    // module answered none of the tries of this window's last read, it
    // was that one, late (lateAnswer()).
    void answeredLate(int ms);

signals:
    // The module at `id`, told as answering none of the tries of a read,
    // answered at last, `ms` after its try.
    void lateAnswer(int id, int ms);

private:
    explicit ReadLedger(QObject *window);

    QSet<quint32> read;                        // address << 20 | register type << 16 | register
    QHash<const QObject *, QList<QModbusDataUnit>> held;   // the passes under way
    QSet<const QObject *> watched;                         // readers whose end is heard
    int silent = 0;
};
