#include <QtTest>

#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "dataunits.h"
#include "panelrecorder.h"
#include "registerpoll.h"
#include "registerwalk.h"

Q_DECLARE_METATYPE(QModbusDataUnit)

// The smallest panel: one walk and one poll composed the way the module
// panels compose them. It has no write signals, so the recorder must cope
// with a panel that declares only some of them.
class WalkPanel : public QWidget
{
    Q_OBJECT

public:
    explicit WalkPanel(QWidget *parent = nullptr)
        : QWidget(parent)
        , walk(new RegisterWalk(77, this))
        , poll(new RegisterPoll(77, this))
    {
        connect(walk, &RegisterWalk::setCurrentModul, this, &WalkPanel::setCurrentModul);
        connect(walk, &RegisterWalk::readDataUnit, this, &WalkPanel::readDataUnit);
        connect(walk, &RegisterWalk::sendStatus, this, &WalkPanel::sendStatus);
        connect(poll, &RegisterPoll::setCurrentModul, this, &WalkPanel::setCurrentModul);
        connect(poll, &RegisterPoll::readDataUnit, this, &WalkPanel::readDataUnit);
        poll->setRequest([] { return inputRegistersUnit(0, 4); });
    }

    RegisterWalk *walk;
    RegisterPoll *poll;

signals:
    void setCurrentModul(int code);
    void readDataUnit(QModbusDataUnit unit);
    void sendStatus(QString text);

public slots:
    void setDataUnit(QModbusDataUnit unit)
    {
        if (!walk->takeReply(unit))
            poll->takeReply(unit);
    }
    void readFailed(QModbusDataUnit request)
    {
        if (!walk->takeFailure(request))
            poll->takeFailure(request);
    }
};

// A panel that writes as well as walks: its walk hears the writes it hands
// over.
class WritingPanel : public QWidget
{
    Q_OBJECT

public:
    explicit WritingPanel(QWidget *parent = nullptr)
        : QWidget(parent)
        , walk(new RegisterWalk(78, this))
    {
        walk->setFailurePolicy(RegisterWalk::ContinueOnFailure);
        connect(walk, &RegisterWalk::setCurrentModul, this, &WritingPanel::setCurrentModul);
        connect(walk, &RegisterWalk::readDataUnit, this, &WritingPanel::readDataUnit);
    }

    RegisterWalk *walk;

signals:
    void setCurrentModul(int code);
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void writePackets(QList<QModbusDataUnit> list);

public slots:
    void setDataUnit(QModbusDataUnit unit) { walk->takeReply(unit); }
    void readFailed(QModbusDataUnit request) { walk->takeFailure(request); }
};

namespace {

QString stored(const RegisterWalk *walk, int address)
{
    const QModbusDataUnit unit = walk->replies().value(address);
    QStringList words;
    for (quint16 v : unit.values())
        words << QString::number(v);
    return words.join(',');
}

} // namespace

class tst_RegisterWalk : public QObject
{
    Q_OBJECT

private slots:
    void oneReadAtATimeWithItsCode();
    void replies_data();
    void replies();
    void failure_data();
    void failure();
    void restartIgnoresLateAnswers_data();
    void restartIgnoresLateAnswers();
    void timeLimit();
    void writeDuringAPass_data();
    void writeDuringAPass();
    void pollPeriodFloor_data();
    void pollPeriodFloor();
    void pollNeverSendsTwice();
    void pollStopsWithItsPanel_data();
    void pollStopsWithItsPanel();
    void pollOfPasses();
    void pacedPoll();
    void pollOnce();
};

void tst_RegisterWalk::oneReadAtATimeWithItsCode()
{
    WalkPanel panel;
    PanelRecorder link(&panel);
    link.holding = {{0x10, 1}, {0x11, 2}, {0x30, 3}};
    link.answering = false;
    QSignalSpy progress(panel.walk, &RegisterWalk::progress);
    QSignalSpy finished(panel.walk, &RegisterWalk::finished);
    panel.walk->setStepInterval(2);
    panel.walk->start({holdingRegistersUnit(0x10, 2), coilsUnit(0x20, 1), holdingRegistersUnit(0x30, 1)});

    // Unanswered, the first read stays the only one.
    QVERIFY(link.waitIdle());
    QCOMPARE(link.events, QStringList({"code 77", "read HR 0010 x2"}));
    QVERIFY(panel.walk->isRunning());

    link.answering = true;
    link.coils = {{0x20, 1}};
    link.answer(panel.walk->pending());
    QVERIFY(link.waitIdle());
    QCOMPARE(link.events, QStringList({"code 77", "read HR 0010 x2", "code 77", "read CO 0020 x1",
                                       "code 77", "read HR 0030 x1"}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(progress.count(), 3);
    QCOMPARE(progress.last(), QVariantList({3, 3}));
    QCOMPARE(stored(panel.walk, 0x10), QString("1,2"));
    QCOMPARE(panel.walk->replies(QModbusDataUnit::Coils).value(0x20).values(), QVector<quint16>{1});
    quint16 word = 0;
    QVERIFY(panel.walk->word(0x30, &word));
    QCOMPARE(word, quint16(3));
    QVERIFY(!panel.walk->word(0x20, &word));   // a coil, not a holding register
    QVERIFY(link.statuses.isEmpty());
}

// What the walk makes of the reply to its first read, HR 0x10 x`count`:
// only the answer to the read in flight moves it on; a short answer is kept
// as far as it goes and named on the status, a long one is cut.
void tst_RegisterWalk::replies_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("status");

    const QString shortText = "неверная длина ответа, регистр 0x0010 (ожидалось %1, получено %2)";
    QTest::newRow("exact") << 2 << int(PanelRecorder::Normal) << true << "1,2" << "";
    QTest::newRow("short") << 2 << int(PanelRecorder::Short) << true << "1" << shortText.arg(2).arg(1);
    QTest::newRow("empty") << 1 << int(PanelRecorder::Short) << true << "5" << shortText.arg(1).arg(0);
    QTest::newRow("long") << 2 << int(PanelRecorder::Long) << true << "1,2" << "";
    QTest::newRow("other address") << 2 << int(PanelRecorder::Foreign) << false << "5" << "";
    QTest::newRow("other type") << 2 << int(PanelRecorder::OtherType) << false << "5" << "";
    QTest::newRow("held back") << 2 << int(PanelRecorder::Late) << false << "5" << "";
}

void tst_RegisterWalk::replies()
{
    QFETCH(int, count);
    QFETCH(int, how);
    QFETCH(bool, accepted);
    QFETCH(QString, kept);
    QFETCH(QString, status);
    WalkPanel panel;
    PanelRecorder link(&panel);
    link.holding = {{0x10, 5}, {0x20, 7}};
    link.coils = {{0x10, 1}};
    // An earlier walk left 5 at 0x10.
    panel.walk->start({holdingRegistersUnit(0x10, 1)});
    QVERIFY(link.waitIdle());
    QCOMPARE(stored(panel.walk, 0x10), QString("5"));

    link.holding = {{0x10, 1}, {0x11, 2}, {0x12, 3}, {0x20, 7}};
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x10, PanelRecorder::Reply(how));
    link.reads.clear();
    QSignalSpy finished(panel.walk, &RegisterWalk::finished);
    panel.walk->start({holdingRegistersUnit(0x10, quint8(count)), holdingRegistersUnit(0x20, 1)});
    QVERIFY(link.waitIdle());

    QCOMPARE(stored(panel.walk, 0x10), kept);
    QCOMPARE(link.statuses, status.isEmpty() ? QStringList() : QStringList{status});
    if (accepted) {
        QCOMPARE(link.reads, QStringList({"HR 0010 x" + QString::number(count), "HR 0020 x1"}));
        QCOMPARE(finished.count(), 1);
    } else {
        QCOMPARE(link.reads.size(), 1);
        QCOMPARE(describeRead(panel.walk->pending()), "HR 0010 x" + QString::number(count));
        QCOMPARE(finished.count(), 0);
        QVERIFY(panel.walk->replies().value(0x11).values().isEmpty());
    }
}

// A failed read always names its register; the walk stops there or goes
// on, and the register keeps what an earlier walk read.
void tst_RegisterWalk::failure_data()
{
    QTest::addColumn<bool>("goOn");
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<int>("finished");

    QTest::newRow("stop") << false << QStringList({"HR 0010 x1", "CO 0011 x1"})
                          << QStringList{"ошибка чтения, регистр 0x0011, чтение остановлено"} << 0;
    QTest::newRow("go on") << true << QStringList({"HR 0010 x1", "CO 0011 x1", "HR 0012 x1", "HR 0013 x1"})
                           << QStringList({"ошибка чтения, регистр 0x0011", "ошибка чтения, регистр 0x0013",
                                           "ошибка чтения, регистры 0x0011, 0x0013"})
                           << 1;
}

void tst_RegisterWalk::failure()
{
    QFETCH(bool, goOn);
    QFETCH(QStringList, reads);
    QFETCH(QStringList, statuses);
    QFETCH(int, finished);
    WalkPanel panel;
    PanelRecorder link(&panel);
    panel.walk->setFailurePolicy(goOn ? RegisterWalk::ContinueOnFailure : RegisterWalk::StopOnFailure);
    link.holding = {{0x10, 1}, {0x12, 3}, {0x13, 9}};
    link.coils = {{0x11, 1}};
    const QList<QModbusDataUnit> list = {holdingRegistersUnit(0x10, 1), coilsUnit(0x11, 1),
                                         holdingRegistersUnit(0x12, 1), holdingRegistersUnit(0x13, 1)};
    panel.walk->start(list);
    QVERIFY(link.waitIdle());
    QVERIFY(link.statuses.isEmpty());

    // A failure of a read the walk is not waiting for changes nothing.
    QVERIFY(!panel.walk->takeFailure(holdingRegistersUnit(0x10, 1)));

    link.reads.clear();
    link.setReply(QModbusDataUnit::Coils, 0x11, PanelRecorder::Fail);
    link.holding.remove(0x13);   // not in the module's map: an exception
    QSignalSpy done(panel.walk, &RegisterWalk::finished);
    panel.walk->start(list);
    QVERIFY(link.waitIdle());
    QVERIFY(!panel.walk->isRunning());
    QCOMPARE(link.reads, reads);
    QCOMPARE(link.statuses, statuses);
    QCOMPARE(done.count(), finished);
    QCOMPARE(panel.walk->failedReads().size(), statuses.size() == 1 ? 1 : 2);
    quint16 word = 0;
    QVERIFY(panel.walk->word(0x13, &word));
    QCOMPARE(word, quint16(9));
    QVERIFY(panel.walk->word(0x11, &word, QModbusDataUnit::Coils));
    QCOMPARE(word, quint16(1));
}

// A walk restarted (or stopped) with a read out swallows that read's late
// answer or failure, even when the new walk waits for the same register,
// and takes the answer that follows.
void tst_RegisterWalk::restartIgnoresLateAnswers_data()
{
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("lateFailure");
    QTest::newRow("restart, late reply") << true << false;
    QTest::newRow("restart, late failure") << true << true;
    QTest::newRow("stop, late reply") << false << false;
}

void tst_RegisterWalk::restartIgnoresLateAnswers()
{
    QFETCH(bool, restart);
    QFETCH(bool, lateFailure);
    WalkPanel panel;
    PanelRecorder link(&panel);
    link.holding = {{0x10, 1}, {0x20, 2}};
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x10, PanelRecorder::Late);
    const QList<QModbusDataUnit> list = {holdingRegistersUnit(0x10, 1), holdingRegistersUnit(0x20, 1)};
    panel.walk->start(list);
    QVERIFY(link.waitIdle());
    QCOMPARE(link.lateCount(), 1);
    const QModbusDataUnit old = panel.walk->pending();

    link.clearReplies();
    link.answering = false;
    link.holding.insert(0x10, 99);
    if (restart) {
        panel.walk->start(list);
        QVERIFY(link.waitIdle());
        QCOMPARE(link.reads.size(), 2);
    } else {
        panel.walk->stop();
    }
    if (lateFailure)
        link.fail(old);
    else
        link.releaseLate();
    QVERIFY(panel.walk->replies().value(0x10).values().isEmpty());
    QVERIFY(link.statuses.isEmpty());

    if (!restart) {
        QVERIFY(!panel.walk->isRunning());
        return;
    }
    QCOMPARE(describeRead(panel.walk->pending()), QString("HR 0010 x1"));
    link.answering = true;
    link.answer(panel.walk->pending());
    QVERIFY(link.waitIdle());
    QCOMPARE(stored(panel.walk, 0x10), QString("99"));
    QCOMPARE(link.reads, QStringList({"HR 0010 x1", "HR 0010 x1", "HR 0020 x1"}));
    QVERIFY(!panel.walk->isRunning());
}

// A walk given a time limit ends there when a read is never answered, and
// the late answer is swallowed.
void tst_RegisterWalk::timeLimit()
{
    WalkPanel panel;
    PanelRecorder link(&panel);
    link.holding = {{0x10, 1}, {0x20, 2}};
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x20, PanelRecorder::Late);
    QSignalSpy finished(panel.walk, &RegisterWalk::finished);
    QSignalSpy timedOut(panel.walk, &RegisterWalk::timedOut);
    panel.walk->setTimeLimit(100);
    panel.walk->start({holdingRegistersUnit(0x10, 1), holdingRegistersUnit(0x20, 1)});

    QTRY_COMPARE(timedOut.count(), 1);
    QVERIFY(!panel.walk->isRunning());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(link.reads, QStringList({"HR 0010 x1", "HR 0020 x1"}));
    link.releaseLate();
    QVERIFY(panel.walk->replies().value(0x20).values().isEmpty());
    QCOMPARE(stored(panel.walk, 0x10), QString("1"));
}

// A pass over HR 0x10, 0x11 and 0x12 (holding 5, 6, 7); while it waits
// for the answer of 0x11, the panel writes `write` (a packet list when
// `packets`), and the module takes it (`taken`: the image then holds the
// written values) or not. The held answer then comes with what 0x11 held
// before. A read of the pass that had gone out before the write and shares
// a register with it is read again at the end of the pass (`reads`); what
// the pass keeps (`kept`, "-" for nothing) is never what a register held
// before the write, also when its read again fails (`againFails`).
void tst_RegisterWalk::writeDuringAPass_data()
{
    QTest::addColumn<QModbusDataUnit>("write");
    QTest::addColumn<bool>("packets");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("againFails");
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QStringList>("kept");

    const QStringList pass{"HR 0010 x1", "HR 0011 x1", "HR 0012 x1"};
    const QModbusDataUnit to10(QModbusDataUnit::HoldingRegisters, 0x10, QVector<quint16>{9});
    const QModbusDataUnit to11(QModbusDataUnit::HoldingRegisters, 0x11, QVector<quint16>{9});
    QTest::newRow("answered, write confirmed")
        << to10 << false << true << false << pass + QStringList{"HR 0010 x1"} << QStringList{"9", "6", "7"};
    QTest::newRow("answered, write refused")
        << to10 << false << false << false << pass + QStringList{"HR 0010 x1"} << QStringList{"5", "6", "7"};
    QTest::newRow("answered, write not confirmed, read again fails")
        << to10 << false << false << true << pass + QStringList{"HR 0010 x1"} << QStringList{"-", "6", "7"};
    QTest::newRow("in flight, write confirmed")
        << to11 << false << true << false << pass + QStringList{"HR 0011 x1"} << QStringList{"5", "9", "7"};
    QTest::newRow("in flight, read again fails")
        << to11 << false << true << true << pass + QStringList{"HR 0011 x1"} << QStringList{"5", "-", "7"};
    QTest::newRow("packet list over two reads")
        << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x10, QVector<quint16>{9, 9}) << true << true << false
        << pass + QStringList{"HR 0010 x1", "HR 0011 x1"} << QStringList{"9", "9", "7"};
    // Read after the write anyway, and nothing of it read before.
    QTest::newRow("not read yet")
        << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x12, QVector<quint16>{9}) << false << true << false
        << pass << QStringList{"5", "6", "9"};
    QTest::newRow("a coil at the address read")
        << QModbusDataUnit(QModbusDataUnit::Coils, 0x10, QVector<quint16>{1}) << false << true << false << pass
        << QStringList{"5", "6", "7"};
}

void tst_RegisterWalk::writeDuringAPass()
{
    QFETCH(QModbusDataUnit, write);
    QFETCH(bool, packets);
    QFETCH(bool, taken);
    QFETCH(bool, againFails);
    QFETCH(QStringList, reads);
    QFETCH(QStringList, kept);

    WritingPanel panel;
    PanelRecorder link(&panel);
    link.holding = {{0x10, 5}, {0x11, 6}, {0x12, 7}};
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x11, PanelRecorder::Drop);
    QSignalSpy finished(panel.walk, &RegisterWalk::finished);
    panel.walk->start({holdingRegistersUnit(0x10, 1), holdingRegistersUnit(0x11, 1), holdingRegistersUnit(0x12, 1)});
    QTRY_VERIFY(link.reads.contains("HR 0011 x1"));

    if (packets)
        emit panel.writePackets({write});
    else
        emit panel.writeDataUnit(write);
    if (taken) {
        for (int i = 0; i < write.values().size(); ++i)
            link.image(write.registerType())[write.startAddress() + i] = write.value(i);
    }
    link.clearReplies();
    if (againFails)
        link.setReply(write.registerType(), write.startAddress(), PanelRecorder::Fail);
    // The answer of 0x11 as the module gave it before the write.
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x11, QVector<quint16>{6}));
    QVERIFY(link.waitIdle());

    QCOMPARE(link.reads, reads);
    QCOMPARE(finished.count(), 1);
    QStringList shown;
    for (int address = 0x10; address <= 0x12; ++address) {
        const QString words = stored(panel.walk, address);
        shown << (words.isEmpty() ? QStringLiteral("-") : words);
    }
    QCOMPARE(shown, kept);
    QCOMPARE(panel.walk->failedReads().isEmpty(), !againFails);
}

void tst_RegisterWalk::pollPeriodFloor_data()
{
    QTest::addColumn<int>("floor");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("used");
    QTest::newRow("below 50") << 0 << 10 << 50;
    QTest::newRow("zero") << 0 << 0 << 50;
    QTest::newRow("above") << 0 << 500 << 500;
    QTest::newRow("raised floor") << 200 << 100 << 200;
    QTest::newRow("floor below 50") << 20 << 30 << 50;
}

void tst_RegisterWalk::pollPeriodFloor()
{
    QFETCH(int, floor);
    QFETCH(int, period);
    QFETCH(int, used);
    RegisterPoll poll(5);
    if (floor)
        poll.setFloor(floor);
    poll.setPeriod(period);
    QCOMPARE(poll.period(), used);
    // A floor raised later lifts a period set before.
    poll.setFloor(1000);
    QCOMPARE(poll.period(), 1000);
}

void tst_RegisterWalk::pollNeverSendsTwice()
{
    WalkPanel panel;
    PanelRecorder link(&panel);
    link.input = {{0, 10}, {1, 11}, {2, 12}, {3, 13}};
    link.answering = false;

    panel.poll->tick();
    panel.poll->tick();
    QCOMPARE(link.events, QStringList({"code 77", "read IR 0000 x4"}));

    // Neither a foreign reply nor a walk's reply frees it.
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 4, QVector<quint16>{1}));
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, QVector<quint16>{1}));
    panel.poll->tick();
    QCOMPARE(link.reads.size(), 1);

    // Its answer does, and so does its failure.
    link.answer(panel.poll->pending());
    panel.poll->tick();
    QCOMPARE(link.reads.size(), 2);
    link.fail(panel.poll->pending());
    panel.poll->tick();
    QCOMPARE(link.reads.size(), 3);

    // A fresh start does not wait for a read an earlier run left out.
    panel.poll->start();
    panel.poll->tick();
    QCOMPARE(link.reads.size(), 4);
    panel.poll->stop();
}

// The poll ends with its panel: closed, in a window that is hidden, or
// destroyed. A panel hidden inside a window still shown (another tab) keeps
// polling.
void tst_RegisterWalk::pollStopsWithItsPanel_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("active");
    QTest::newRow("panel closed") << "close" << false;
    QTest::newRow("window hidden") << "hide window" << false;
    QTest::newRow("window closed") << "close window" << false;
    QTest::newRow("panel hidden in its window") << "hide panel" << true;
    QTest::newRow("panel destroyed") << "delete" << false;
}

void tst_RegisterWalk::pollStopsWithItsPanel()
{
    QFETCH(QString, how);
    QFETCH(bool, active);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *panel = new WalkPanel(&window);
    layout->addWidget(panel);
    layout->addWidget(new QWidget(&window));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPointer<RegisterPoll> poll = panel->poll;
    poll->setPeriod(100000);
    poll->start();
    QVERIFY(poll->isActive());

    if (how == "close")
        panel->close();
    else if (how == "hide window")
        window.hide();
    else if (how == "close window")
        window.close();
    else if (how == "hide panel")
        panel->hide();
    else
        delete panel;
    QCoreApplication::processEvents();
    QCOMPARE(poll && poll->isActive(), active);
}

// A poll of passes: each tick starts the walk over the pass; a pass still
// out holds one tick, the next drops it and starts over; a tick the panel
// stops in ticked() sends nothing.
void tst_RegisterWalk::pollOfPasses()
{
    WalkPanel panel;
    PanelRecorder link(&panel);
    link.holding = {{0x10, 1}, {0x11, 2}};
    link.answering = false;
    int passes = 0;
    panel.poll->setSkipLimit(1);
    panel.poll->setPass(panel.walk, [&passes] {
        ++passes;
        return QList<QModbusDataUnit>{holdingRegistersUnit(0x10, 1), holdingRegistersUnit(0x11, 1)};
    });
    QSignalSpy ticked(panel.poll, &RegisterPoll::ticked);

    panel.poll->tick();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, QStringList({"HR 0010 x1"}));
    panel.poll->tick();   // held by the pass out
    QVERIFY(link.waitIdle());
    QCOMPARE(passes, 1);
    panel.poll->tick();   // dropped and started over
    QVERIFY(link.waitIdle());
    QCOMPARE(passes, 2);
    QCOMPARE(link.reads, QStringList({"HR 0010 x1", "HR 0010 x1"}));

    // Answers come in order: the dropped pass's first, then the new one's.
    link.answering = true;
    for (int n = 0; n < 2; ++n) {
        link.answer(panel.walk->pending());
        QVERIFY(link.waitIdle());
    }
    QVERIFY(!panel.walk->isRunning());
    QCOMPARE(link.reads, QStringList({"HR 0010 x1", "HR 0010 x1", "HR 0011 x1"}));

    connect(panel.poll, &RegisterPoll::ticked, panel.poll, &RegisterPoll::stop);
    panel.poll->tick();
    QVERIFY(link.waitIdle());
    QCOMPARE(passes, 2);
    QCOMPARE(ticked.count(), 4);
}

// A paced poll rests while its read is out and counts its period from the
// answer or failure; stopped meanwhile it stays stopped; a start while a
// read is out waits for it.
void tst_RegisterWalk::pacedPoll()
{
    WalkPanel panel;
    PanelRecorder link(&panel);
    link.answering = false;
    panel.poll->setPaced(true);
    panel.poll->setPeriod(100000);
    QTimer *timer = panel.poll->findChild<QTimer *>();

    panel.poll->start();
    QVERIFY(timer->isActive());
    panel.poll->tick();
    QCOMPARE(link.reads.size(), 1);
    QVERIFY(!timer->isActive());
    QVERIFY(panel.poll->isActive());
    panel.poll->tick();
    QCOMPARE(link.reads.size(), 1);

    link.fail(panel.poll->pending());
    QVERIFY(timer->isActive());
    panel.poll->tick();
    QCOMPARE(link.reads.size(), 2);

    panel.poll->stop();
    panel.poll->start();
    panel.poll->tick();
    QCOMPARE(link.reads.size(), 2);
    panel.poll->stop();
    link.answer(panel.poll->pending());
    QVERIFY(!timer->isActive());
    QVERIFY(!panel.poll->isActive());
    panel.poll->tick();
    QCOMPARE(link.reads.size(), 3);
}

// A single-shot poll reads once per start, one period after it.
void tst_RegisterWalk::pollOnce()
{
    WalkPanel panel;
    PanelRecorder link(&panel);
    link.input = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    QSignalSpy ticked(panel.poll, &RegisterPoll::ticked);
    panel.poll->setSingleShot(true);
    for (int run = 1; run <= 2; ++run) {
        panel.poll->start();
        QVERIFY(panel.poll->isActive());
        QVERIFY(ticked.wait(10000));
        QVERIFY(!panel.poll->isActive());
        QVERIFY(link.waitIdle());
        QCOMPARE(link.reads.size(), run);
    }
    QCOMPARE(link.reads.last(), QStringLiteral("IR 0000 x4"));
    QCOMPARE(ticked.count(), 2);
}

QTEST_MAIN(tst_RegisterWalk)
#include "tst_registerwalk.moc"
