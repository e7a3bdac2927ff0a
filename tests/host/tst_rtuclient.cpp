// Over a serial line an answer names its module and function, not its
// register: the serial client and its gate tell an answer from another by
// what it is. Runs a gated client on a scripted RS-485 line whose modules
// answer independently of each other, each register holding a value of its
// own, with answers later than any wait, lost and broken frames.

#include <QDir>
#include <QDirIterator>
#include <QModbusReply>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "gatedline.h"
#include "linegate.h"
#include "rs485line.h"
#include "rtuclient.h"

namespace {

const int TimeoutMs = 500;

struct Read
{
    int unit;
    int address;
};

QString readText(const Read &read)
{
    return QStringLiteral("ID:%1 0x%2").arg(read.unit).arg(read.address, 0, 16);
}

} // namespace

Q_DECLARE_METATYPE(QList<Read>)

class tst_rtuclient : public QObject
{
    Q_OBJECT

private slots:
    void answerIsItsOwn_data();
    void answerIsItsOwn();
    void lossyLineCostsOneTimeout_data();
    void lossyLineCostsOneTimeout();
    void busyEventLoop_data();
    void busyEventLoop();
    void closeEndsWaitingAtOnce();
    void everySerialClientIsGated();
};

void tst_rtuclient::answerIsItsOwn_data()
{
    QTest::addColumn<QList<Rs485Rule>>("rules");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QList<Read>>("reads");
    // Reads that must show their value (the others may fail, as long as
    // none shows another register's).
    QTest::addColumn<QList<int>>("mustAnswer");
    QTest::addColumn<bool>("lateTold");

    const auto delay = [](int unit, int address, int ms, int times = -1) {
        Rs485Rule rule;
        rule.unit = unit;
        rule.firstAddress = rule.lastAddress = address;
        rule.delayMs = ms;
        rule.times = times;
        return rule;
    };
    // Within the silence that ends a frame, and past it.
    Rs485Rule split;
    split.firstAddress = split.lastAddress = 0x600;
    split.splitPauseMs = 5;
    Rs485Rule splitLong = split;
    splitLong.splitPauseMs = 200;
    Rs485Rule badCrc;
    badCrc.firstAddress = badCrc.lastAddress = 0x600;
    badCrc.badCrc = true;
    badCrc.times = 1;
    Rs485Rule shortAnswer;
    shortAnswer.firstAddress = shortAnswer.lastAddress = 0x600;
    shortAnswer.countDelta = -1;
    Rs485Rule longAnswer = shortAnswer;
    longAnswer.countDelta = 1;
    Rs485Rule refused;
    refused.firstAddress = refused.lastAddress = 0x601;
    refused.exception = 2;

    const QList<Read> oneThenTwo{{1, 0x601}, {2, 0x600}, {1, 0x600}, {2, 0x601}, {1, 0x601}, {2, 0x600}, {1, 0x600}};
    QTest::newRow("a second module pays no debt") << QList<Rs485Rule>{delay(1, 0x601, 1200)} << true << 3
                                                  << oneThenTwo << QList<int>{1, 3, 5} << true;
    QTest::newRow("a second module, no retry") << QList<Rs485Rule>{delay(1, 0x601, 1200)} << true << 0
                                               << oneThenTwo << QList<int>{1, 3, 5} << true;
    QTest::newRow("two latenesses on one module")
        << QList<Rs485Rule>{delay(1, 0x601, 700), delay(1, 0x602, 5000)} << true << 3
        << QList<Read>{{1, 0x601}, {1, 0x602}, {1, 0x600}, {1, 0x603}, {1, 0x600}, {1, 0x603}} << QList<int>{0}
        << true;
    QTest::newRow("no retry, past seven time-outs")
        << QList<Rs485Rule>{delay(1, 0x601, 3500)} << true << 0
        << QList<Read>{{1, 0x601}, {1, 0x600}, {1, 0x601}, {1, 0x600}, {1, 0x601}, {1, 0x600}} << QList<int>{}
        << true;
    QTest::newRow("late on the first try only") << QList<Rs485Rule>{delay(1, 0x601, 2500, 1)} << true << 3
                                                << QList<Read>{{1, 0x601}, {1, 0x600}, {1, 0x602}}
                                                << QList<int>{1, 2} << true;
    QTest::newRow("late, module without echo")
        << QList<Rs485Rule>{delay(1, 0x601, 1200)} << false << 3
        << QList<Read>{{1, 0x600}, {1, 0x601}, {1, 0x600}, {1, 0x602}, {1, 0x600}} << QList<int>{0, 4} << true;
    QTest::newRow("an answer split by a pause") << QList<Rs485Rule>{split} << true << 3
                                                << QList<Read>{{1, 0x600}, {1, 0x601}, {1, 0x600}}
                                                << QList<int>{0, 1, 2} << false;
    QTest::newRow("an answer split by a long pause is none") << QList<Rs485Rule>{splitLong} << true << 1
                                                             << QList<Read>{{1, 0x600}, {1, 0x601}, {1, 0x600}}
                                                             << QList<int>{1} << false;
    QTest::newRow("a broken answer") << QList<Rs485Rule>{badCrc} << true << 3
                                     << QList<Read>{{1, 0x600}, {1, 0x601}} << QList<int>{0, 1} << false;
    QTest::newRow("a short answer is never taken") << QList<Rs485Rule>{shortAnswer} << true << 1
                                                   << QList<Read>{{1, 0x600}, {1, 0x601}} << QList<int>{1} << false;
    QTest::newRow("a long answer is never taken") << QList<Rs485Rule>{longAnswer} << true << 1
                                                  << QList<Read>{{1, 0x600}, {1, 0x601}} << QList<int>{1} << false;
    QTest::newRow("an exception, then the next read") << QList<Rs485Rule>{refused} << true << 3
                                                      << QList<Read>{{1, 0x601}, {1, 0x600}} << QList<int>{1}
                                                      << false;
}

// Each read shows its own register's value or fails; a late answer is told
// as late, naming the module, and only when one came after its time-out.
void tst_rtuclient::answerIsItsOwn()
{
    QFETCH(QList<Rs485Rule>, rules);
    QFETCH(bool, echo);
    QFETCH(int, retries);
    QFETCH(QList<Read>, reads);
    QFETCH(QList<int>, mustAnswer);
    QFETCH(bool, lateTold);

    Rs485Line line;
    line.addModule(1);
    line.addModule(2);
    line.setDiagnostics(1, echo);
    for (const Rs485Rule &rule : rules)
        line.addRule(rule);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, retries);
    QVERIFY2(gated.open(), qPrintable(gated.client.errorString()));
    QStringList late;
    connect(&gated.gate, &LineGate::answeredLate, this, [&late](int server, const QString &what, int ms) {
        late << QStringLiteral("ID:%1 %2 %3").arg(server).arg(what).arg(ms);
    });

    for (int i = 0; i < reads.size(); ++i) {
        const Read &read = reads.at(i);
        QModbusDataUnit shown;
        const QModbusDevice::Error error = askAndWait(
            &gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, read.address, 1), read.unit, false,
            &shown, 60000);
        QVERIFY2(error != QModbusDevice::UnknownError, qPrintable(readText(read) + " never ended"));
        if (error == QModbusDevice::NoError) {
            QCOMPARE(shown.startAddress(), read.address);
            QCOMPARE(shown.valueCount(), 1u);
            QVERIFY2(shown.value(0) == Rs485Line::defaultValue(read.unit, read.address),
                     qPrintable(QStringLiteral("%1 shows %2\n").arg(readText(read)).arg(shown.value(0))
                                + line.logText()));
        } else {
            QVERIFY2(!mustAnswer.contains(i), qPrintable(QStringLiteral("%1 failed: %2\n").arg(readText(read)).arg(error)
                                                         + line.logText()));
        }
    }
    // The late answers still to come are drained and told.
    QVERIFY(line.waitIdle(15000));
    QTest::qWait(100);
    if (lateTold) {
        QVERIFY2(!late.isEmpty(), qPrintable(line.logText()));
        for (const QString &text : qAsConst(late))
            QVERIFY2(text.startsWith(QStringLiteral("ID:1 ")), qPrintable(text));
    } else {
        QVERIFY2(late.isEmpty(), qPrintable(late.join('\n')));
    }
}

void tst_rtuclient::lossyLineCostsOneTimeout_data()
{
    QTest::addColumn<int>("dropNth");
    QTest::addColumn<int>("corruptNth");
    QTest::addColumn<int>("retries");
    QTest::newRow("every 10th request lost") << 10 << 0 << 3;
    QTest::newRow("every 10th answer broken") << 0 << 10 << 3;
    QTest::newRow("every 10th request lost, no retry") << 10 << 0 << 0;
}

// Forty reads on a line that loses frames: each is answered right (with
// its retries), nothing is told late, and a read that fails without a
// retry is told apart from a module that does not answer. A lost frame
// costs its time-out and one settling round trip, not more (the benchmark
// measures it: here only that each loss costs no second time-out).
void tst_rtuclient::lossyLineCostsOneTimeout()
{
    QFETCH(int, dropNth);
    QFETCH(int, corruptNth);
    QFETCH(int, retries);

    Rs485Line line;
    line.addModule(1);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    line.dropEveryNthRequest(dropNth);
    line.corruptEveryNthAnswer(corruptNth);
    GatedLine gated(line.programEnd(), TimeoutMs, retries);
    QVERIFY2(gated.open(), qPrintable(gated.client.errorString()));
    int late = 0;
    connect(&gated.gate, &LineGate::answeredLate, this, [&late] { ++late; });

    QElapsedTimer clock;
    clock.start();
    int failed = 0;
    for (int i = 0; i < 40; ++i) {
        const int address = 0x600 + i % 4;
        QModbusDataUnit shown;
        bool heard = false;
        const QModbusDevice::Error error = askAndWait(
            &gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), 1, false, &shown, 20000,
            &heard);
        QVERIFY2(heard, qPrintable(QStringLiteral("read %1 told as unanswered\n").arg(i) + line.logText()));
        if (error != QModbusDevice::NoError) {
            QVERIFY(retries == 0);
            ++failed;
            continue;
        }
        QCOMPARE(shown.value(0), Rs485Line::defaultValue(1, address));
    }
    QCOMPARE(late, 0);
    if (retries > 0)
        QCOMPARE(failed, 0);
    // At most one time-out a lost frame (about 5 of them): well below two.
    QVERIFY2(clock.elapsed() < 40 * 100 + 5 * (TimeoutMs + 300) + 2 * TimeoutMs,
             qPrintable(QString::number(clock.elapsed())));
}

void tst_rtuclient::busyEventLoop_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("busyAtMs");
    QTest::addColumn<int>("busyMs");
    QTest::addColumn<bool>("timersOnly");
    // The answer comes in time while the event loop is busy past the
    // try's time-out, running its timers but not yet handing over what
    // came on the port: the bytes the system holds are looked at first.
    QTest::newRow("answer in time, loop busy past the wait") << 50 << 10 << 1500 << true;
    QTest::newRow("answer in time, loop blocked past the wait") << 50 << 10 << 1500 << false;
    // The module answers later than any wait (2 tries and the settling
    // request), and its answers come while the loop is busy.
    QTest::newRow("answer later than any wait, loop busy") << 3000 << 1600 << 2500 << false;
}

void tst_rtuclient::busyEventLoop()
{
    QFETCH(int, delayMs);
    QFETCH(int, busyAtMs);
    QFETCH(int, busyMs);
    QFETCH(bool, timersOnly);

    Rs485Line line;
    line.addModule(1);
    line.delay(1, 0x601, delayMs);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, delayMs < TimeoutMs ? 0 : 1);
    QVERIFY2(gated.open(), qPrintable(gated.client.errorString()));

    QTimer::singleShot(busyAtMs, [busyMs, timersOnly] {
        if (!timersOnly) {
            QThread::msleep(ulong(busyMs));
            return;
        }
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < busyMs)
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers, 10);
    });
    QModbusDataUnit shown;
    const QModbusDevice::Error first = askAndWait(
        &gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x601, 1), 1, false, &shown, 30000);
    if (delayMs < TimeoutMs) {
        QCOMPARE(first, QModbusDevice::NoError);
        QCOMPARE(shown.value(0), Rs485Line::defaultValue(1, 0x601));
    }
    for (int address : {0x600, 0x602}) {
        const QModbusDevice::Error error = askAndWait(
            &gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), 1, false, &shown, 30000);
        if (error == QModbusDevice::NoError)
            QVERIFY2(shown.value(0) == Rs485Line::defaultValue(1, address), qPrintable(line.logText()));
    }
    // Once the module has caught up, its reads answer again.
    QVERIFY(line.waitIdle(15000));
    QCOMPARE(askAndWait(&gated.client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x603, 1), 1, false, &shown),
             QModbusDevice::NoError);
    QCOMPARE(shown.value(0), Rs485Line::defaultValue(1, 0x603));
}

// Closing the line ends the request on it and those waiting at once.
void tst_rtuclient::closeEndsWaitingAtOnce()
{
    Rs485Line line;
    line.addModule(1);
    line.delay(1, 0x600, 3000);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), 2000, 3);
    QVERIFY2(gated.open(), qPrintable(gated.client.errorString()));
    QObject owner;
    QList<QModbusDevice::Error> ends;
    for (int address : {0x600, 0x601, 0x602}) {
        QVERIFY(LineGate::send(&gated.client, &owner, {QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, 1), 1},
                               [&ends](QModbusReply *reply) {
                                   ends << (reply ? reply->error() : QModbusDevice::ConnectionError);
                                   if (reply)
                                       reply->deleteLater();
                               }));
    }
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    gated.client.disconnectDevice();
    QCOMPARE(ends, (QList<QModbusDevice::Error>{QModbusDevice::ReplyAbortedError, QModbusDevice::ConnectionError,
                                                 QModbusDevice::ConnectionError}));
    QVERIFY(clock.elapsed() < 100);
    QCOMPARE(gated.gate.isBusy(), false);
}

// Every place of the program that makes a serial Modbus client makes ours
// and puts a gate before it; nothing else sends on a client past the gate.
void tst_rtuclient::everySerialClientIsGated()
{
    const QDir root(QStringLiteral(KX_TEST_SOURCE_DIR "/.."));
    QStringList makers;
    QStringList ungated;
    QStringList pastTheGate;
    const QRegularExpression send(QStringLiteral("\\bsend(Read|Write|Raw|ReadWrite)Request\\s*\\("));
    for (const QString &folder : {"app", "host", "window", "panels", "rtu", "serial", "update", "framework",
                                  "testers", "alternatives"}) {
        QDirIterator it(root.filePath(folder), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            const QString name = QFileInfo(path).fileName();
            QVERIFY2(!text.contains(QStringLiteral("QModbusRtuSerialMaster")), qPrintable(name));
            if (text.contains(QStringLiteral("new RtuClient"))) {
                makers << name;
                if (!text.contains(QStringLiteral("->attach(")))
                    ungated << name;
            }
            if (name != QStringLiteral("linegate.cpp") && text.contains(send))
                pastTheGate << name;
        }
    }
    QCOMPARE(makers, (QStringList{"mainwindow_connection.cpp", "modbustester.cpp"}));
    QCOMPARE(ungated, QStringList());
    QCOMPARE(pastTheGate, QStringList());

    // A serial client without a gate sends nothing.
    Rs485Line line;
    line.addModule(1);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    RtuClient bare;
    bare.setConnectionParameter(QModbusDevice::SerialPortNameParameter, line.programEnd());
    bare.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, 9600);
    bare.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, 8);
    bare.setConnectionParameter(QModbusDevice::SerialParityParameter, 0);
    bare.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, 1);
    QVERIFY(bare.connectDevice());
    QObject owner;
    QVERIFY(!LineGate::send(&bare, &owner, {QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x600, 1), 1},
                            [](QModbusReply *) {}));
    QTest::qWait(200);
    QCOMPARE(line.log().size(), 0);
}

// Without glib the event loop hands a timer over before the bytes a port
// has got meanwhile: a wait that ends while the loop was busy must look at
// what the system holds itself (the glib loop happens to hand the bytes
// over first, and would hide a gate that does not).
int main(int argc, char *argv[])
{
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    tst_rtuclient test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_rtuclient.moc"
