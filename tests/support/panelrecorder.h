#pragma once

#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>

class RegisterWalk;

// "0202" for 0x202.
QString hex4(int value);
// A read as "HR 0202 x1" (DI, CO, IR, HR).
QString describeRead(const QModbusDataUnit &unit);
// A write as "HR 0202=000A", one "=value" per value.
QString describeWrite(const QModbusDataUnit &unit);

// Stands in for the main window and the module behind one panel, for
// signal-level tests of a panel (or of anything with a panel's signals).
// It connects to those of readDataUnit, writeDataUnit, writePackets and
// setCurrentModul the object declares, records what it asks for, and
// answers its reads from a register image per register type, through the
// object's setDataUnit(QModbusDataUnit); a read that fails is handed to
// its readFailed(QModbusDataUnit) when it declares one. An object that
// takes the module as well (setDataUnit(QModbusDataUnit, int),
// readFailed(QModbusDataUnit, int)) gets the one its setCurrentID named
// before the read.
//
// A read is answered one event-loop turn after it was sent (as the main
// window would), or at once with `synchronous`. A read that touches an
// address missing from the image fails, as a module answers an unknown
// register with an exception. How one register is answered can be changed
// with setReply() (or for all reads with `otherwise`): dropped, short,
// long, failed, foreign, of another type, held back and handed over late by
// releaseLate(), or failed as by a time-out and then handed over late.
class PanelRecorder : public QObject
{
    Q_OBJECT

public:
    enum Reply {
        Normal,     // the values from the image
        Drop,       // no reply and no failure: a unit that stays silent
        Short,      // one value fewer than asked
        Long,       // one value more than asked
        Fail,       // the read fails (readFailed)
        Foreign,    // a reply for the next address
        OtherType,  // a reply of another register type at the same address
        Late,       // held back until releaseLate()
        TimedOut,   // fails (readFailed), and its reply is held back until releaseLate()
    };

    explicit PanelRecorder(QObject *panel);

    // The register image of one type: address -> value.
    QMap<int, quint16> &image(QModbusDataUnit::RegisterType type);
    QMap<int, quint16> holding, input, coils, discrete;

    // How reads starting at `address` of `type` are answered from now on.
    void setReply(QModbusDataUnit::RegisterType type, int address, Reply how);
    void clearReplies() { rules.clear(); }
    // How reads that no setReply() names are answered.
    Reply otherwise = Normal;
    // When not negative, an address missing from the image reads as this
    // value instead of failing (a module of unknown registers).
    int fill = -1;

    // Hands the panel a reply of its own making, or a failure of `request`,
    // of module `server` (-1: the one named last).
    void reply(const QModbusDataUnit &unit, int server = -1);
    void fail(const QModbusDataUnit &request, int server = -1);
    // Answers `request` now, as the rules say, as module `server` (-1: the
    // one named last).
    void answer(const QModbusDataUnit &request, int server = -1);
    // Hands over the replies held back by Late, oldest first.
    void releaseLate();
    int lateCount() const { return late.size(); }

    // Whether the object declares the signal or slot (normalized signature).
    bool hasSignal(const char *signature) const;
    bool hasSlot(const char *signature) const;

    // The register walks of the panel (its children).
    QList<RegisterWalk *> walks() const;
    bool walking() const;
    // Runs the event loop until no walk of the panel runs and every answer
    // due has been given; false after `timeoutMs`.
    bool waitIdle(int timeoutMs = 30000);

    QObject *panel() const { return target; }

    // Record and answer (true) or only record (false).
    bool answering = true;
    bool synchronous = false;

    // In order: "code 131", "read HR 0202 x1", "write HR 0202=000A", "packets".
    QStringList events;
    QStringList reads;
    QStringList writes;
    QList<QStringList> packets;
    QList<QModbusDataUnit> readUnits;
    // The status texts of the panel's sendStatus, when it has one.
    QStringList statuses;

private slots:
    void onId(int id);
    void onCode(int code);
    void onRead(QModbusDataUnit unit);
    void onWrite(QModbusDataUnit unit);
    void onPackets(QList<QModbusDataUnit> list);
    void onStatus(QString text);

private:
    QPointer<QObject> target;
    QMap<QPair<int, int>, Reply> rules;
    QList<QPair<QModbusDataUnit, int>> late;   // with their module
    int due = 0;
    int id = 0;   // the module named last
};
