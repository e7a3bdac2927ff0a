// Rules of the serial line's gate. The settling of a module is tried
// against a model module
// at random: a module that answers in the order it heard, each request at
// most once and never later than the bound of lateness, but is off for a
// while, loses requests and answers, answers late, and lacks some of what
// a settling request may ask (function 8 echoed, ignored or refused, some
// read functions, every register but one). The program's requests are a
// random mix of reads and writes through the real gate. In every scenario:
//   - no answer is taken for another request (a read shows the register's
//     own values, a write is confirmed by its own echo);
//   - no request puts more settling frames on the line than the bound;
//   - once the module answers again every request succeeds: at once when
//     the module echoes function 8, and in any case once the bound of
//     lateness has passed since it came back.
// A fixed set of seeds runs in the suite; KX_SETTLE_SEED=n replays one,
// KX_SETTLE_SEEDS=n runs the first n.

#include <QModbusReply>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QtTest>

#include <algorithm>
#include <mutex>

#include "gatedline.h"
#include "modbuserrors.h"
#include "rs485line.h"
#include "rtupdu.h"

namespace {

const int TimeoutMs = 100;
// The bound of lateness the gate is given on this scale: the model never
// answers later, and every request succeeds once it has passed.
const int MaxLateMs = 2000;
// The model's answers come this much sooner than the bound at the latest,
// for a loaded machine's threads to be late by.
const int LateMarginMs = 700;
// Once the module is back it answers at once: a long time-out there keeps
// a loaded machine's pauses from passing for a lost answer.
const int BackTimeoutMs = 500;
// By then what was asked before the module came back, and the first
// settling after it, are past the bound of lateness.
const int BackBoundMs = MaxLateMs + 3 * BackTimeoutMs;
const int DefaultSeeds = 8;
const int Unit = 1;
const int Register = 0x600;       // the register of a one-register map
const int WriteRegister = 0x610;  // writes go here, reads never

enum class Echo { Answers, Refuses, Ignores };

struct Shape
{
    Echo echo = Echo::Answers;
    bool oneRegister = false;     // holding registers: Register alone
    QList<int> refused;           // read functions answered with exception 1
    QList<int> ignored;           // read functions never answered
    int retries = 0;
};

struct Request
{
    QModbusDataUnit unit;
    bool write = false;
};

QString shapeText(const Shape &shape)
{
    const char *echo[] = {"echoes", "refuses function 8", "ignores function 8"};
    QStringList refused, ignored;
    for (int f : shape.refused)
        refused << QString::number(f);
    for (int f : shape.ignored)
        ignored << QString::number(f);
    return QStringLiteral("%1%2, refuses {%3}, ignores {%4}, %5 retries")
        .arg(QLatin1String(echo[int(shape.echo)]))
        .arg(shape.oneRegister ? QStringLiteral(", one register") : QString())
        .arg(refused.join(QLatin1Char(',')))
        .arg(ignored.join(QLatin1Char(',')))
        .arg(shape.retries);
}

// What the model does with the requests it hears: the test's phase and
// its random fate for each, within the contract (answers in order, at
// most once, none later than MaxLateMs).
class Model
{
public:
    Model(const Shape &shape, quint32 seed)
        : shape(shape)
        , random(seed)
    {
    }

    void choose(const Rs485Line::Entry &request, Rs485Rule &effect)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const qint64 heardAt = request.msSinceStart;
        int delay = 0;
        bool drop = false;
        if (request.function == 8) {
            drop = shape.echo == Echo::Ignores;
        } else if (request.function <= 4 && shape.ignored.contains(request.function)) {
            drop = true;
        } else if (request.function <= 4 && shape.refused.contains(request.function)) {
            effect.exception = 1;
        } else if (shape.oneRegister && (request.function == 3 || request.function == 6 || request.function == 16)
                   && (request.address != Register || request.count > 1)
                   && !(request.function == 6 && request.address == WriteRegister)) {
            effect.exception = 2;
        }
        if (off) {
            drop = true;
        } else if (chaos) {
            const int dice = int(random.bounded(100));
            if (dice < 12)
                drop = true;   // the request or its answer lost
            else if (dice < 24)
                delay = int(random.bounded(TimeoutMs * 3 / 2, (MaxLateMs - LateMarginMs) / 2));
        }
        // In the order heard: the answer waits for those before it.
        const qint64 answerAt = std::max(heardAt, busyUntil) + delay;
        if (answerAt - heardAt > MaxLateMs - LateMarginMs) {
            delay = 0;
            drop = true;
        }
        busyUntil = std::max(heardAt, busyUntil) + delay;
        effect.delayMs = delay;
        effect.drop = effect.drop || drop;
    }
    void setPhase(bool isOff, bool isChaos)
    {
        std::lock_guard<std::mutex> lock(mutex);
        off = isOff;
        chaos = isChaos;
    }
    qint64 lastAnswerAt() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return busyUntil;
    }

private:
    const Shape shape;
    QRandomGenerator random;
    mutable std::mutex mutex;
    bool off = false;
    bool chaos = false;
    qint64 busyUntil = 0;
};

Shape shapeOf(QRandomGenerator &random)
{
    Shape shape;
    shape.echo = Echo(random.bounded(3));
    shape.oneRegister = random.bounded(3) == 0;
    for (int function : {1, 2, 4}) {
        const int dice = int(random.bounded(4));
        if (dice == 0)
            shape.refused << function;
        else if (dice == 1)
            shape.ignored << function;
    }
    shape.retries = int(random.bounded(4));
    return shape;
}

// A request the module of `shape` answers with data.
Request requestOf(const Shape &shape, QRandomGenerator &random, quint16 *written)
{
    QList<Request> choices;
    choices << Request{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register, 1), false};
    if (!shape.oneRegister) {
        choices << Request{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register + 1, 1), false};
        choices << Request{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register, 2), false};
    }
    if (!shape.refused.contains(4) && !shape.ignored.contains(4)) {
        choices << Request{QModbusDataUnit(QModbusDataUnit::InputRegisters, Register, 1), false};
        choices << Request{QModbusDataUnit(QModbusDataUnit::InputRegisters, Register + 2, 2), false};
    }
    if (!shape.refused.contains(1) && !shape.ignored.contains(1))
        choices << Request{QModbusDataUnit(QModbusDataUnit::Coils, Register, 3), false};
    QModbusDataUnit write(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
    write.setValue(0, ++*written);
    choices << Request{write, true};
    return choices.at(int(random.bounded(choices.size())));
}

// What the model's register holds.
quint16 ownValue(QModbusDataUnit::RegisterType type, int address)
{
    switch (type) {
    case QModbusDataUnit::Coils: return Rs485Line::defaultCoil(Unit, address);
    case QModbusDataUnit::InputRegisters: return Rs485Line::defaultInput(Unit, address);
    default: return Rs485Line::defaultValue(Unit, address);
    }
}

struct Outcome
{
    bool ended = false;
    QModbusDevice::Error error = QModbusDevice::UnknownError;
    QModbusDataUnit result;
    QModbusResponse raw;
    QString text;
};

Outcome ask(GatedLine &gated, const Request &request)
{
    QObject owner;
    Outcome outcome;
    const bool taken = LineGate::send(&gated.client, &owner, {request.unit, Unit, request.write},
                                      [&outcome](QModbusReply *reply) {
                                          outcome.ended = true;
                                          if (!reply) {
                                              outcome.error = QModbusDevice::ConnectionError;
                                              outcome.text = QStringLiteral("never sent");
                                              return;
                                          }
                                          outcome.error = reply->error();
                                          outcome.result = reply->result();
                                          outcome.raw = reply->rawResult();
                                          outcome.text = modbusErrorText(reply);
                                          reply->deleteLater();
                                      });
    if (!taken || !QTest::qWaitFor([&outcome] { return outcome.ended; }, 60000))
        outcome.text = QStringLiteral("not ended");
    return outcome;
}

// Why `outcome` is not the answer `request` asked for, or an empty text.
QString wrongAnswer(const Request &request, const Outcome &outcome)
{
    if (request.write) {
        const int address = request.unit.startAddress();
        const quint16 value = request.unit.value(0);
        const QByteArray echo = QByteArray() + char(address >> 8) + char(address & 0xFF) + char(value >> 8)
                                + char(value & 0xFF);
        return outcome.raw.data() == echo ? QString()
                                          : QStringLiteral("write confirmed by %1").arg(QString(outcome.raw.data().toHex()));
    }
    if (outcome.result.valueCount() != request.unit.valueCount())
        return QStringLiteral("%1 values").arg(outcome.result.valueCount());
    for (int i = 0; i < int(request.unit.valueCount()); ++i) {
        const int address = request.unit.startAddress() + i;
        if (outcome.result.value(i) != ownValue(request.unit.registerType(), address))
            return QStringLiteral("0x%1 read %2, holds %3")
                .arg(address, 0, 16)
                .arg(outcome.result.value(i))
                .arg(ownValue(request.unit.registerType(), address));
    }
    return QString();
}

QString requestText(const Request &request)
{
    return QStringLiteral("%1 type %2 at 0x%3 x%4")
        .arg(request.write ? QStringLiteral("write") : QStringLiteral("read"))
        .arg(int(request.unit.registerType()))
        .arg(request.unit.startAddress(), 0, 16)
        .arg(request.unit.valueCount());
}

// The settling frames on the line between log entries `from` and the
// end: all but the request's own tries.
int settlingFrames(const Rs485Line::Log &log, int from, const QByteArray &ownFrame)
{
    int frames = 0;
    for (int i = from; i < log.size(); ++i)
        if (log.at(i).unit == Unit && log.at(i).frame != ownFrame)
            ++frames;
    return frames;
}

QByteArray frameOf(const Request &request)
{
    const QModbusRequest pdu = rtuRequest(request.unit, request.write);
    return Rs485Line::withCrc(char(Unit) + QByteArray(1, char(pdu.functionCode())) + pdu.data());
}

} // namespace

class tst_gaterules : public QObject
{
    Q_OBJECT

private slots:
    void modelModule_data();
    void modelModule();
    void broadcastTurnFromFrameEnd();
    void unaskedAnswerSettles();
};

void tst_gaterules::modelModule_data()
{
    QTest::addColumn<quint32>("seed");
    const QByteArray one = qgetenv("KX_SETTLE_SEED");
    if (!one.isEmpty()) {
        QTest::newRow(one.constData()) << one.toUInt();
        return;
    }
    const int seeds = qEnvironmentVariableIsSet("KX_SETTLE_SEEDS") ? qEnvironmentVariableIntValue("KX_SETTLE_SEEDS")
                                                                   : DefaultSeeds;
    for (quint32 seed = 1; seed <= quint32(seeds); ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void tst_gaterules::modelModule()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const Shape shape = shapeOf(random);
    Model model(shape, seed * 7919u);

    Rs485Line line;
    line.addModule(Unit);
    line.setChooser([&model](const Rs485Line::Entry &request, Rs485Rule &effect) { model.choose(request, effect); });
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, shape.retries);
    gated.gate.setMaxLateMs(MaxLateMs);
    QVERIFY(gated.open());
    const QString scenario = QStringLiteral("seed %1: %2").arg(seed).arg(shapeText(shape));

    quint16 written = 0;
    const auto run = [&](const Request &request, Outcome *outcome) -> QString {
        const int from = line.log().size();
        *outcome = ask(gated, request);
        if (outcome->text == QLatin1String("not ended"))
            return QStringLiteral("%1 did not end").arg(requestText(request));
        if (outcome->error == QModbusDevice::NoError) {
            const QString wrong = wrongAnswer(request, *outcome);
            if (!wrong.isEmpty())
                return requestText(request) + QStringLiteral(": ") + wrong;
        }
        const int frames = settlingFrames(line.log(), from, frameOf(request));
        if (frames > LineGate::maxSettleFrames(shape.retries))
            return QStringLiteral("%1 put %2 settling frames on the line").arg(requestText(request)).arg(frames);
        return QString();
    };

    // A while of answers lost and late, the module off for part of it.
    const int chaosRequests = 14;
    const int offFrom = int(random.bounded(2, 8));
    const int offTo = offFrom + int(random.bounded(2, 7));
    for (int n = 0; n < chaosRequests; ++n) {
        model.setPhase(n >= offFrom && n < offTo, true);
        Outcome outcome;
        const Request request = requestOf(shape, random, &written);
        const QString fault = run(request, &outcome);
        QVERIFY2(fault.isEmpty(), qPrintable(scenario + QStringLiteral("\n") + fault + QStringLiteral("\n") + line.logText()));
    }

    // Back for good: once its last late answer is out, every request
    // succeeds, at once for a module that echoes, else within the bound.
    model.setPhase(false, false);
    QVERIFY(line.waitIdle(MaxLateMs * 2));
    gated.client.setTimeout(BackTimeoutMs);
    QElapsedTimer back;
    back.start();
    // A module that echoes, and lacks no way, is proved by the first way it
    // answers that nothing owed used.
    const bool atOnce = shape.echo == Echo::Answers && shape.ignored.isEmpty();
    for (int n = 0; n < 12; ++n) {
        if (n == 8 && !atOnce)
            QTest::qWait(int(qMax<qint64>(0, BackBoundMs - back.elapsed())));
        Outcome outcome;
        const Request request = requestOf(shape, random, &written);
        const qint64 startedAt = back.elapsed();
        const QString fault = run(request, &outcome);
        QVERIFY2(fault.isEmpty(), qPrintable(scenario + QStringLiteral("\n") + fault + QStringLiteral("\n") + line.logText()));
        const bool mayFail = !atOnce && startedAt < BackBoundMs;
        QVERIFY2(outcome.error == QModbusDevice::NoError || mayFail,
                 qPrintable(scenario + QStringLiteral("\n%1 failed after the module came back: %2\n")
                                           .arg(requestText(request), outcome.text)
                            + line.logText()));
    }
}

// After a broadcast the modules get 100 ms to act on it from the end of
// its frame, not from when it was handed to the port: at 1200 baud with
// parity the frame alone takes 73 ms.
void tst_gaterules::broadcastTurnFromFrameEnd()
{
    Rs485Line line;
    line.addModule(Unit);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), 500, 0);
    gated.client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, QSerialPort::Baud1200);
    gated.client.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::EvenParity);
    QVERIFY(gated.open());
    const int frameMs = gated.client.wireMs(8);
    QVERIFY(frameMs >= 70);

    QModbusDataUnit broadcast(QModbusDataUnit::HoldingRegisters, WriteRegister, 1);
    broadcast.setValue(0, 7);
    bool broadcastEnded = false;
    QObject owner;
    QVERIFY(LineGate::send(&gated.client, &owner, {broadcast, 0, true}, [&broadcastEnded](QModbusReply *reply) {
        broadcastEnded = true;
        if (reply)
            reply->deleteLater();
    }));
    Outcome read = ask(gated, Request{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register, 1), false});
    QVERIFY(broadcastEnded);
    QCOMPARE(read.error, QModbusDevice::NoError);
    const Rs485Line::Log log = line.log();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).unit, 0);
    // The pty passes the frames at once: the read is heard the turn and
    // the broadcast's time on the wire after it.
    const qint64 gap = log.at(1).msSinceStart - log.at(0).msSinceStart;
    QVERIFY2(gap >= 100 + frameMs - 5, qPrintable(QStringLiteral("%1 ms after the broadcast").arg(gap)));
}

// A module that answered one request twice (a repeater resending): the
// second answer, which nothing asked, makes the next request wait until
// the module is settled, so that a third copy still on its way could not
// pass for that request's answer.
void tst_gaterules::unaskedAnswerSettles()
{
    Rs485Line line;
    line.addModule(Unit);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    GatedLine gated(line.programEnd(), TimeoutMs, 0);
    QVERIFY(gated.open());
    const Request first{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register, 1), false};
    QCOMPARE(ask(gated, first).error, QModbusDevice::NoError);
    line.hearRequest(frameOf(first));
    QVERIFY(line.waitIdle(5000));
    QTest::qWait(50);

    line.clearLog();
    const Request next{QModbusDataUnit(QModbusDataUnit::HoldingRegisters, Register + 1, 1), false};
    const Outcome outcome = ask(gated, next);
    QCOMPARE(outcome.error, QModbusDevice::NoError);
    QVERIFY(wrongAnswer(next, outcome).isEmpty());
    const Rs485Line::Log log = line.log();
    QVERIFY2(log.size() == 2 && log.at(0).frame != frameOf(next) && log.at(1).frame == frameOf(next),
             qPrintable(line.logText()));
}

QTEST_GUILESS_MAIN(tst_gaterules)
#include "tst_gaterules.moc"
