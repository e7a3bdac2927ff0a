#pragma once

#include <QtTest>

#include <algorithm>

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>

#include "dialogfixture.h"
#include "mainwindow.h"
#include "modulform.h"
#include "ptypair.h"
#include "qledlabel.h"
#include "registerwalk.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// The controls that write as soon as they are clicked, toggled or changed
// (no write button of their own), one row each, for tst_writeatonce (which
// finds them all in the frames, and runs the rows over Modbus TCP) and
// tst_writeatonce_rtu (the rows over a serial line).
//
// Each row runs on a module that takes the write, refuses it, stays
// silent, or loses the write's first try and takes its retry, with three
// retries as a link has them: the control's one click puts one write on
// the line (tried again only after a try that went unanswered), its read
// back goes once the write has ended, and then the control shows what the
// module holds (its own value when it refused; nothing known when it did
// not answer the read back either). The click's own outcome stays on the
// frame's status line, and the read back's failure follows it there and in
// the run log.

namespace writeatonce {

constexpr int SimUnitId = 3;

enum class Link { Tcp, Rtu };
// FirstTryLost: the module hears nothing of the write's first try and
// takes its retry.
enum class Outcome { Accepted, Refused, Silent, FirstTryLost };

// A control that writes at once.
struct AtOnce
{
    QString panel;      // the class of the tab it is on
    QString controls;   // the object names this row stands for (a pattern)
    QString opener;     // a frame that has it
    // What the user does: steps by ";", "wait:checks" (checks by "|"),
    // "read:button" (then waits for the reads to end), "click:name",
    // "lamp:name", "index:name=n". The last step is the control's own.
    QString act;
    QModbusDataUnit::RegisterType type;
    int address;        // what the control writes
    int held;           // what the module holds there at first
    int written;        // what the click writes
    int prepared;       // reads of the address (and of `quiet`) before the click
    QList<int> quiet;   // registers read back too, silent with it
    QStringList accepted, refused, silent;   // what the tab then shows
    QString backFailed;   // the run log's line of the read back that failed
    QMap<int, QList<int>> also = {};   // further registers the module holds
};

inline QString hex(int value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// A coil is an output to the user: its read says so, as its write does.
inline QString roadReadFailed(int address, bool coil = false)
{
    return QStringLiteral("Ошибка чтения рагистра: модуль ID:%1 %2 %3 - ")
        .arg(SimUnitId)
        .arg(coil ? QStringLiteral("выход") : QStringLiteral("регистр"))
        .arg(hex(address));
}

inline QString lamp(const char *name, const QString &style)
{
    return QString::fromLatin1(name) + QStringLiteral(".styleSheet=") + style;
}

inline const QList<AtOnce> &table()
{
    const auto H = QModbusDataUnit::HoldingRegisters;
    const auto C = QModbusDataUnit::Coils;
    static const QString outTitle = QStringLiteral("lbTitle.text=   (Coils 16) Дискретныe выходы  (");
    static const QList<AtOnce> rows{
        // The two-channel counter: three status boxes, the gate, the
        // alarm mode and the input modes.
        {"CounterBox", "chkStatusFilter", "open2C", "click:chkStatusFilter", H, 64, 0, 1, 0, {},
         {"chkStatusFilter.checked=true", "chkStatusFilter.text=Фильтр включен"},
         {"chkStatusFilter.checked=false", "chkStatusFilter.text=Фильтр выключен"},
         {"chkStatusFilter.tristate=true", "chkStatusFilter.text=Статус"},
         roadReadFailed(64)},
        {"CounterBox", "chkStatusCount[01]", "open2C", "click:chkStatusCount0", H, 600, 0, 1, 0, {},
         {"chkStatusCount0.checked=true", "chkStatusCount0.text=Счетчик включен"},
         {"chkStatusCount0.checked=false", "chkStatusCount0.text=Счетчик выключен"},
         {"chkStatusCount0.tristate=true", "chkStatusCount0.text=Счетчик 0"},
         roadReadFailed(600)},
        {"CounterBox", "rbGate[012]", "open2C", "read:bntReadParams;click:rbGate2", H, 518, 1, 2, 1, {},
         {"rbGate2.checked=true", "rbGate1.checked=false"},
         {"rbGate1.checked=true", "rbGate2.checked=false"},
         {"rbGate0.checked=false", "rbGate1.checked=false", "rbGate2.checked=false"},
         roadReadFailed(518)},
        {"CounterBox", "rbAlarmMode[01]", "open2C", "read:bntReadParams;click:rbAlarmMode1", H, 516, 0, 1, 1, {},
         {"rbAlarmMode1.checked=true", "rbAlarmMode0.checked=false", "group1.enabled=true", "group0.enabled=false"},
         {"rbAlarmMode0.checked=true", "rbAlarmMode1.checked=false", "group0.enabled=true", "group1.enabled=false"},
         {"rbAlarmMode0.checked=false", "rbAlarmMode1.checked=false", "group0.enabled=true", "group1.enabled=true"},
         roadReadFailed(516)},
        {"CounterBox", "cbPins[01]", "open2C", "read:bntReadParams;index:cbPins0=1", H, 519, 2, 1, 1, {},
         {"cbPins0.currentIndex=1", "cbPins1.currentIndex=1"},
         {"cbPins0.currentIndex=0", "cbPins1.currentIndex=1"},
         {"cbPins0.currentIndex=-1", "cbPins1.currentIndex=-1"},
         roadReadFailed(519)},
        // The four-channel counter: a status box per channel and a filter
        // box per channel.
        {"FourCounter", "chkStCount[0-3]", "open4C", "click:chkStCount2", H, 602, 0, 1, 0, {},
         {"chkStCount2.checked=true", "chkStCount2.text=Вкл."},
         {"chkStCount2.checked=false", "chkStCount2.text=Выкл."},
         {"chkStCount2.tristate=true", "chkStCount2.text=-"},
         roadReadFailed(602)},
        {"FourCounter", "chkStFilter[0-3]", "open4C", "click:chkStFilter1", H, 65, 0, 1, 0, {},
         {"chkStFilter1.checked=true", "chkStFilter1.text=Вкл."},
         {"chkStFilter1.checked=false", "chkStFilter1.text=Выкл."},
         {"chkStFilter1.tristate=true", "chkStFilter1.text=-"},
         roadReadFailed(65)},
        // KX-16DO: a lamp in "Установить" mode switches its coil; "x1" and
        // "x0" write the whole register of the mode chosen.
        {"OutputBox", "led([0-9]|1[0-5])", "open16DO", "lamp:led1", C, 1, 0, 1, 0, {},
         {lamp("led1", QLedLabel::styleGreen())},
         {lamp("led1", QLedLabel::styleBlue())},
         {lamp("led1", QLedLabel::styleGray())},
         roadReadFailed(1, true)},
        {"OutputBox", "btOne", "open16DO", "click:btOne", H, 0, 0x8005, 0xFFFF, 0, {},
         {outTitle + "65535)  0xFFFF", lamp("led3", QLedLabel::styleGreen())},
         {outTitle + "32773)  0x8005", lamp("led3", QLedLabel::styleBlue())},
         {outTitle + "-)  -", lamp("led3", QLedLabel::styleGray())},
         roadReadFailed(0)},
        {"OutputBox", "btZero", "open16DO", "click:btZero", H, 0, 0x8005, 0, 0, {},
         {outTitle + "0)  0x0", lamp("led0", QLedLabel::styleBlue())},
         {outTitle + "32773)  0x8005", lamp("led0", QLedLabel::styleGreen())},
         {outTitle + "-)  -", lamp("led0", QLedLabel::styleGray())},
         roadReadFailed(0)},
        // The power supply's switch: a pass over all the panel shows.
        {"PowerModul", "bt(On|Off)", "openPowerSupply", "wait:powerLed.text=ВКЛ;click:btOn", H, 16, 0, 1, 1, {},
         {"btOn.enabled=false", "btOff.enabled=true", "powerLed.text=ВКЛ"},
         {"btOn.enabled=true", "btOff.enabled=false", "powerLed.text=ВКЛ"},
         {"btOn.enabled=true", "btOff.enabled=true", "powerLed.text=-"},
         roadReadFailed(16)},
        // The watchdog's enable box, on a client lent to the tab: the
        // configuration and the status are read back.
        {"WDTimer", "chkEnable", "open4AO", "wait:lbStatus.text=Режим: Вкл.   Статус: Сраб.;click:chkEnable", H,
         0xA01, 0x011E, 0x001E, 1, {0xA00},
         {"chkEnable.checked=false", "lbStatus.text=Режим: Выкл.   Статус: Сраб."},
         {"chkEnable.checked=true", "lbStatus.text=Режим: Вкл.   Статус: Сраб."},
         {"chkEnable.tristate=true", "lbStatus.text=Режим: -   Статус: -", "edTime.text="},
         QStringLiteral("Ошибка: ID:%1 регистры 0x0A01, 0x0A00 - чтение после записи: ").arg(SimUnitId),
         {{0xA00, {4}}}},
    };
    return rows;
}

inline QList<SimRequest> writesOf(const SimProcess &sim)
{
    QList<SimRequest> out;
    for (const SimRequest &r : sim.requests({5, 6, 15, 16})) {
        if (r.unit == SimUnitId)
            out << r;
    }
    return out;
}

// The rows of the table over `link`, each outcome of each.
inline void holdsRows(Link link)
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("outcome");
    const char *const outcomes[] = {"accepted", "refused", "silent", "first try lost"};
    for (int r = 0; r < table().size(); ++r) {
        const AtOnce &row = table().at(r);
        const QString control = row.act.section(QLatin1Char(';'), -1).section(QLatin1Char(':'), 1);
        for (int o = 0; o < 4; ++o)
            QTest::newRow(qPrintable(row.panel + QLatin1Char(' ') + control + QLatin1Char(' ')
                                     + QLatin1String(link == Link::Tcp ? "tcp" : "rtu") + QLatin1Char(' ')
                                     + QLatin1String(outcomes[o])))
                << r << int(link) << o;
    }
}

// One row: the module's settings and the window's in `folder`.
inline void showsWhatTheModuleHolds(const QString &folder)
{
    QFETCH(int, row);
    QFETCH(int, link);
    QFETCH(int, outcome);
    const AtOnce &at = table().at(row);
    const Outcome how = Outcome(outcome);
    const bool coil = at.type == QModbusDataUnit::Coils;
    const int writeFunction = coil ? 5 : 6;

    QMap<int, QList<int>> holding = at.also;
    if (!coil)
        holding.insert(at.address, {at.held});
    QJsonObject unit{{"holding", simBank(holding)}};
    if (coil)
        unit.insert("coils", simBank({{at.address, {at.held}}}));
    QJsonArray faults;
    if (how == Outcome::Refused) {
        faults << QJsonObject{{"function", writeFunction}, {"address", at.address}, {"exception", 3}};
    } else if (how == Outcome::Silent) {
        // What the tab reads before the click is answered; then nothing.
        QList<int> quiet = at.quiet;
        quiet.prepend(at.address);
        for (int address : qAsConst(quiet)) {
            if (at.prepared > 0)
                faults << QJsonObject{{"address", address}, {"times", at.prepared}};
            faults << QJsonObject{{"address", address}, {"silent", true}};
        }
    } else if (how == Outcome::FirstTryLost) {
        faults << QJsonObject{{"function", writeFunction}, {"address", at.address}, {"silent", true}, {"times", 1}};
    }
    if (!faults.isEmpty())
        unit.insert("faults", faults);
    // Three retries, as a link has them unless the user changes it; a
    // short time-out, so that a lost try costs little.
    const QJsonObject profile{{"units", QJsonObject{{QString::number(SimUnitId), unit}}}};
    const StoreValues settings{{"Port/TimeOut", 500}, {"Port/Retries", 3}};
    const int tries = 4;   // the first and three retries
    SimProcess sim;
    PtyPair pty;
    QScopedPointer<MainWindow> w(Link(link) == Link::Tcp ? newTcpWindow(sim, folder, profile, settings)
                                                         : newRtuWindow(sim, pty, folder, profile, settings));
    QVERIFY(w);
    w->onSetCurrentID(SimUnitId);
    QScopedPointer<ModulForm> frame(w->buildFrame(at.opener));
    QVERIFY(frame);
    // The frame's read of its block, when it makes one on opening, ends
    // before the click.
    auto *block = frame->findChild<RegisterWalk *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(block);
    QSignalSpy blockRead(block, &RegisterWalk::finished);
    QWidget *panel = nullptr;
    for (QWidget *c : frame->findChildren<QWidget *>()) {
        if (QLatin1String(c->metaObject()->className()) == at.panel)
            panel = c;
    }
    QVERIFY(panel);
    const QList<RegisterWalk *> walks = panel->findChildren<RegisterWalk *>();
    auto idle = [&w, &walks] {
        return roadIdle(*w) && std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *k) { return k->isRunning(); });
    };

    const QStringList steps = at.act.split(QLatin1Char(';'));
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        const QString what = step.section(QLatin1Char(':'), 1);
        const QString name = what.section(QLatin1Char('='), 0, 0);
        if (i == steps.size() - 1) {
            // The module's log from the click on.
            QVERIFY(!frame->readsOnOpen() || blockRead.count() > 0 || blockRead.wait(20000));
            QVERIFY(QTest::qWaitFor(idle, 20000));
            sim.clearLog();
        }
        if (step.startsWith(QLatin1String("wait:"))) {
            QTRY_VERIFY2_WITH_TIMEOUT(failedCheck(panel, what.split(QLatin1Char('|'))).isEmpty(),
                                      qPrintable(failedCheck(panel, what.split(QLatin1Char('|')))), 20000);
            QVERIFY(QTest::qWaitFor(idle, 20000));
            sim.clearLog();
        } else if (step.startsWith(QLatin1String("read:"))) {
            child<QPushButton>(panel, name)->click();
            QVERIFY(QTest::qWaitFor(idle, 30000));
            sim.clearLog();
        } else if (step.startsWith(QLatin1String("index:"))) {
            child<QComboBox>(panel, name)->setCurrentIndex(what.section(QLatin1Char('='), 1).toInt());
        } else if (step.startsWith(QLatin1String("lamp:"))) {
            QTest::mouseClick(child<QWidget>(panel, name), Qt::LeftButton);
        } else {
            child<QAbstractButton>(panel, name)->click();
        }
    }

    // The write, then the read back: answered, or told as failed.
    const QString where = (coil ? QStringLiteral("выход ") : QStringLiteral("регистр ")) + hex(at.address);
    const QString readBack = simRead(coil ? 1 : 3, at.address, 1);
    if (how == Outcome::Silent)
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(w->runLog().cbegin(), w->runLog().cend(),
                                             [&at](const QString &l) { return l.startsWith(at.backFailed); }),
                                 30000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, SimUnitId).contains(readBack), 30000);
    QVERIFY(QTest::qWaitFor(idle, 30000));
    const QStringList &shown = how == Outcome::Refused ? at.refused : how == Outcome::Silent ? at.silent : at.accepted;
    QTRY_VERIFY2_WITH_TIMEOUT(failedCheck(panel, shown).isEmpty(), qPrintable(failedCheck(panel, shown)), 10000);

    // One click, one write: tried again only after a try went unanswered.
    QStringList sent;
    for (const SimRequest &r : sim.requests()) {
        if (r.unit == SimUnitId)
            sent << simLine(r);
    }
    const QList<SimRequest> writes = writesOf(sim);
    QVERIFY2(writes.size() == (how == Outcome::Silent ? tries : how == Outcome::FirstTryLost ? 2 : 1),
             qPrintable(sent.join(QLatin1Char('\n'))));
    for (const SimRequest &r : writes) {
        QCOMPARE(r.function, writeFunction);
        QCOMPARE(r.address, at.address);
        QCOMPARE(r.values, QVector<quint16>{quint16(at.written)});
    }
    // The read back goes once the write has ended: after its last try.
    const QList<SimRequest> requests = sim.requests();
    int first = -1;
    int last = -1;
    for (int i = 0; i < requests.size(); ++i) {
        if (requests.at(i).unit == SimUnitId && requests.at(i).function == writeFunction)
            last = first < 0 ? (first = i) : i;
    }
    bool readAfter = false;
    for (int i = first + 1; i < requests.size(); ++i) {
        const SimRequest &r = requests.at(i);
        if (r.unit != SimUnitId || r.function != (coil ? 1 : 3) || r.address > at.address
            || r.address + r.count <= at.address)
            continue;
        QVERIFY2(i > last, qPrintable(QStringLiteral("a read back before the write ended:\n") + sent.join(QLatin1Char('\n'))));
        readAfter = true;
    }
    QVERIFY2(readAfter, qPrintable(sent.join(QLatin1Char('\n'))));

    // The click's own outcome first on the frame's line, and in the run log.
    const QString id = QStringLiteral("ID:%1 ").arg(SimUnitId);
    const QString told = how == Outcome::Refused ? QStringLiteral("Не записано: ") + id + where + QStringLiteral(" - ")
                         : how == Outcome::Silent ? QStringLiteral("Не подтверждено: ") + id + where + QStringLiteral(" - ")
                                                  : QStringLiteral("Записано: ") + id + where;
    const QStringList log = w->runLog();
    QVERIFY2(std::any_of(log.cbegin(), log.cend(), [&told](const QString &l) { return l.startsWith(told); }),
             qPrintable(told + QStringLiteral("\n") + log.join(QLatin1Char('\n'))));
    const QString line = frameStatus(frame.data());
    if (how == Outcome::Accepted || how == Outcome::FirstTryLost) {
        // The reply line of the read back does not hide it.
        QVERIFY2(line.contains(told), qPrintable(line));
    } else {
        QVERIFY2(line.startsWith(QStringLiteral("Ошибка: ") + told), qPrintable(line));
    }
    if (how == Outcome::Silent) {
        // The read back's failure follows the click's outcome there, every
        // register it names; a module that answered nothing is told so.
        const QString lent = QStringLiteral("Ошибка: ");
        const QString back = at.backFailed.startsWith(lent) ? at.backFailed.mid(lent.size()) : at.backFailed;
        QVERIFY2(line.contains(back), qPrintable(line));
        if (Link(link) == Link::Tcp) {
            const QString silent = RegisterWalk::moduleSilentText(SimUnitId);
            QVERIFY2(line.section(back, 1).contains(silent), qPrintable(line));
            QVERIFY2(std::any_of(log.cbegin(), log.cend(),
                                 [&](const QString &l) { return l.startsWith(at.backFailed) && l.contains(silent); }),
                     qPrintable(log.join(QLatin1Char('\n'))));
        }
    }
}

} // namespace writeatonce
