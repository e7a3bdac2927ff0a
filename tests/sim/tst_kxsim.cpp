// The module simulator seen through the Qt Modbus clients the program uses.

#include "ptypair.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QModbusRtuSerialMaster>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs the simulator as a process of its own and talks to it through Qt's Modbus clients, over TCP
// and over a pseudo-terminal pair, then compares the answers with the simulator's request log. A
// test writes a profile, starts the simulator, connects a client and sends requests one at a time;
// a shared helper waits for each reply and flattens it into a plain result. Since each test run
// starts its own simulator, registers, fault counters and log begin fresh for every data row. Data
// columns that hold QModbusDevice::Error rely on the metatype declared here.
Q_DECLARE_METATYPE(QModbusDevice::Error)

namespace {

// How one request ended, copied out of the QModbusReply so that tests need not care about the
// reply's lifetime. The defaults describe a request that never got an end, and they must not look
// like success.
struct Result
{
    // Stays false when the client would not send the request or the wait in exchange() ran out. A
    // Modbus time-out still counts as finished, with TimeoutError in `error`.
    bool finished = false;
    // Starts as an error, so a test that compares only this field with NoError still fails when
    // exchange() returned early.
    QModbusDevice::Error error = QModbusDevice::UnknownError;
    // Means "no exception code" here: QModbusPdu::exceptionCode() gives the same value for an
    // answer that is not an exception.
    QModbusPdu::ExceptionCode exception = QModbusPdu::ExtendedException;
    // One entry a register, or one entry of 0 or 1 a bit for coils and discrete inputs. Empty
    // after an error.
    QVector<quint16> values;
};

// Sends one request and waits for its end.
Result exchange(QModbusClient *client, const QModbusDataUnit &unit, int serverAddress, bool write)
{
    // Both early returns below hand this back untouched, with `finished` false and UnknownError.
    Result result;
    // Sending only queues the request; the bytes move once the event loop runs, which happens in
    // the wait below. The caller owns the returned reply.
    QModbusReply *reply = write ? client->sendWriteRequest(unit, serverAddress)
                                : client->sendReadRequest(unit, serverAddress);
    // The client gives no reply object when it cannot send at all, for example when it is not
    // connected.
    if (!reply)
        return result;
    // A reply can be finished on return, as for a broadcast. Its signal would then never come
    // again and the wait would run to its end.
    if (!reply->isFinished()) {
        // No event loop runs between the check above and this connection, so the signal cannot
        // slip through in between.
        QSignalSpy finished(reply, &QModbusReply::finished);
        // A backstop above the 500 to 5000 ms the tests give their clients. An unanswered request
        // normally ends by the client's own time-out, which also emits finished().
        if (!finished.wait(20000)) {
            // Nobody else will free the reply, and its values are of no use to the caller any
            // more.
            delete reply;
            return result;
        }
    }
    result.finished = true;
    result.error = reply->error();
    // The exception code is only in the raw PDU; result() holds decoded data and knows nothing of
    // exceptions.
    result.exception = reply->rawResult().exceptionCode();
    result.values = reply->result().values();
    // The fields above are copies, so the reply may go as soon as the event loop runs again.
    reply->deleteLater();
    return result;
}

// The register type alone picks the function code: coils 1, discrete inputs 2, holding registers
// 3, input registers 4. The log checks count on this.
Result readUnit(QModbusClient *client, int serverAddress, QModbusDataUnit::RegisterType type,
                int address, int count)
{
    return exchange(client, QModbusDataUnit(type, address, quint16(count)), serverAddress, false);
}

// The client picks the function by the number of values: one goes out as function 6 (registers) or
// 5 (coils), several as 16 or 15. Tests choose the length of `values` to reach the function they
// mean, so adding a value changes what is tested.
Result writeUnit(QModbusClient *client, int serverAddress, QModbusDataUnit::RegisterType type,
                 int address, const QVector<quint16> &values)
{
    return exchange(client, QModbusDataUnit(type, address, values), serverAddress, true);
}

// Unit 3: a named module with values in all four banks and three faults;
// unit 5: an empty module.
QJsonObject standardProfile(const QString &unknownUnit = QStringLiteral("exception"))
{
    // A list fills consecutive addresses, so "513" sets 513 to 515. Faults without a "function"
    // hit any function, which lets the one at 470 serve register and coil writes alike; the one at
    // 300 is for function 3 only. The addresses lie apart so that a request meant for one fault
    // does not cover another.
    QJsonObject p = QJsonDocument::fromJson(R"({
        "units": {
            "3": {
                "name": "KX-8AI",
                "holding": {"512": 3, "513": [5, 0, 0], "0x2001": 7, "600": -1},
                "input": {"0": [100, 200]},
                "coils": {"0": [1, 0, 1]},
                "discrete": {"0": [true, false]},
                "faults": [
                    {"function": 3, "address": 300, "exception": 2},
                    {"address": 400, "silent": true},
                    {"address": 450, "delay_ms": 300},
                    {"address": 460, "exception": 4, "times": 1},
                    {"address": 470, "exception": 11, "take": true, "times": 1},
                    {"address": 480, "exception": 5, "times": 1}
                ]
            },
            "5": {}
        }
    })").object();
    // "exception" answers a request for an absent unit with exception 11, "silent" leaves it
    // without an answer. This matters over TCP only; on RTU an absent unit is silent either way.
    p.insert(QStringLiteral("unknown_unit"), unknownUnit);
    return p;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot with the same name plus _data first
// to fill its table. The helpers therefore stay in the plain private section, where they are not
// taken for tests.
class tst_kxsim : public QObject
{
    Q_OBJECT

private:
    // False covers a profile that could not be written as well as a simulator that did not start;
    // callers show sim.errorString() with the failure.
    bool startTcp(SimProcess &sim, const QJsonObject &profile);
    // Gives null when the connection fails, so callers check it before use. Tests pass a short
    // time-out where silence is expected and a long one where a late answer must still count. The
    // client is declared after the SimProcess and is thus destroyed before it.
    std::unique_ptr<QModbusTcpClient> connectTcp(const SimProcess &sim, int timeoutMs = 3000);

    // Holds the profile files of the whole run and removes them together with this object.
    QTemporaryDir m_dir;

private slots:
    void tcpReadsEachBank_data();
    void tcpReadsEachBank();
    void tcpWritesAreStoredAndLogged_data();
    void tcpWritesAreStoredAndLogged();
    void injectedFaults_data();
    void injectedFaults();
    void delayedAnswerArrives();
    void faultRunsOut();
    void exceptionAfterTakingWrite_data();
    void exceptionAfterTakingWrite();
    void functionFaultCoversEveryAddress();
    void faultsChangeWhileRunning();
    void unknownTcpUnit_data();
    void unknownTcpUnit();
    void clientsReconnectAndShareTheServer();
    void clearLogForgetsEarlierRequests();
    void badProfileIsRefused_data();
    void badProfileIsRefused();
    void rtuRoundTrip();
    void registersChangeWhileRunning_data();
    void registersChangeWhileRunning();
    void twoWordObjectsKeepApart();
    void twoWordObjectsRefuseParts_data();
    void twoWordObjectsRefuseParts();
};

// The checks run in order and stop at the first failure: without a profile file no process is
// started, and port 0 would give the client nothing to connect to.
bool tst_kxsim::startTcp(SimProcess &sim, const QJsonObject &profile)
{
    const QString path = SimProcess::writeProfile(m_dir.path(), profile);
    return !path.isEmpty() && sim.startTcp(path) && sim.port() != 0;
}

std::unique_ptr<QModbusTcpClient> tst_kxsim::connectTcp(const SimProcess &sim, int timeoutMs)
{
    // The client lives on the heap because a QObject cannot be copied or moved out of the
    // function.
    auto client = std::make_unique<QModbusTcpClient>();
    if (!connectTcpClient(*client, sim.port(), timeoutMs))
        return nullptr;
    return client;
}

void tst_kxsim::tcpReadsEachBank_data()
{
    // The type of a column must match its QFETCH exactly, and each row below must stream its
    // values in the order of these columns.
    QTest::addColumn<int>("unit");
    QTest::addColumn<QModbusDataUnit::RegisterType>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<quint16>>("expected");
    QTest::addColumn<int>("function");

    using R = QModbusDataUnit;
    // "KX-8AI" as four registers, high byte first, padded with zeros.
    QTest::newRow("name at 200") << 3 << R::HoldingRegisters << 200 << 4
                                 << QVector<quint16>{0x4B58, 0x2D38, 0x4149, 0x0000} << 3;
    // Spans two profile entries: 512 gives the 3, and the list at 513 gives 5, 0, 0.
    QTest::newRow("holding block") << 3 << R::HoldingRegisters << 512 << 4
                                   << QVector<quint16>{3, 5, 0, 0} << 3;
    QTest::newRow("hex address") << 3 << R::HoldingRegisters << 0x2001 << 1 << QVector<quint16>{7} << 3;
    // The profile takes signed values; -1 is kept as its 16-bit two's complement, 0xFFFF.
    QTest::newRow("negative value") << 3 << R::HoldingRegisters << 600 << 1 << QVector<quint16>{0xFFFF} << 3;
    // 65534 and 65535 are the last two addresses, so this is the highest range of two that fits.
    // Neither is in the profile, so both read 0.
    QTest::newRow("top of the bank") << 3 << R::HoldingRegisters << 65534 << 2 << QVector<quint16>{0, 0} << 3;
    // The profile gives two values only; the third register was never set and reads 0.
    QTest::newRow("input") << 3 << R::InputRegisters << 0 << 3 << QVector<quint16>{100, 200, 0} << 4;
    QTest::newRow("coils") << 3 << R::Coils << 0 << 3 << QVector<quint16>{1, 0, 1} << 1;
    // JSON true and false are accepted for bits next to 1 and 0.
    QTest::newRow("discrete") << 3 << R::DiscreteInputs << 0 << 2 << QVector<quint16>{1, 0} << 2;
    // Unit 3 holds 3 and 5 at these addresses; zeros show that unit 5 has banks of its own.
    QTest::newRow("units are apart") << 5 << R::HoldingRegisters << 512 << 2 << QVector<quint16>{0, 0} << 3;
}

void tst_kxsim::tcpReadsEachBank()
{
    QFETCH(int, unit);
    QFETCH(QModbusDataUnit::RegisterType, type);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QVector<quint16>, expected);
    QFETCH(int, function);

    SimProcess sim;
    QVERIFY2(startTcp(sim, standardProfile()), qPrintable(sim.errorString()));
    auto client = connectTcp(sim);
    QVERIFY(client);

    const Result r = readUnit(client.get(), unit, type, address, count);
    QVERIFY(r.finished);
    QCOMPARE(r.error, QModbusDevice::NoError);
    QCOMPARE(r.values, expected);

    // The log can be read as soon as the answer is here, because the simulator writes and flushes
    // the entry before it answers.
    const QList<SimRequest> log = sim.requests();
    // Exactly one entry also shows that the client did not have to repeat the request.
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(0).unit, unit);
    QCOMPARE(log.at(0).function, function);
    QCOMPARE(log.at(0).address, address);
    QCOMPARE(log.at(0).count, count);
    // Reads carry no values; only write requests put some into the log.
    QVERIFY(log.at(0).values.isEmpty());
}

void tst_kxsim::tcpWritesAreStoredAndLogged_data()
{
    QTest::addColumn<QModbusDataUnit::RegisterType>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<QVector<quint16>>("values");
    QTest::addColumn<int>("function");

    using R = QModbusDataUnit;
    // Each row writes something other than what the profile put there (here 17 over 3), so the
    // read back cannot pass on old contents.
    QTest::newRow("single register") << R::HoldingRegisters << 512 << QVector<quint16>{17} << 6;
    QTest::newRow("registers") << R::HoldingRegisters << 513 << QVector<quint16>{9, 0xFFFF, 1} << 16;
    // On the wire "on" is 0xFF00; the simulator logs it as 1, which is why the logged values can
    // be compared with the written ones directly.
    QTest::newRow("single coil on") << R::Coils << 1 << QVector<quint16>{1} << 5;
    QTest::newRow("single coil off") << R::Coils << 0 << QVector<quint16>{0} << 5;
    // Ten coils need two data bytes, lowest bit first: 1,0,1,1,0,1,1,0 packs to 0x6D and the last
    // 1,1 to 0x03. Values past the eighth prove that the second byte is unpacked too.
    QTest::newRow("coils across a byte") << R::Coils << 6 << QVector<quint16>{1, 0, 1, 1, 0, 1, 1, 0, 1, 1} << 15;
}

void tst_kxsim::tcpWritesAreStoredAndLogged()
{
    QFETCH(QModbusDataUnit::RegisterType, type);
    QFETCH(int, address);
    QFETCH(QVector<quint16>, values);
    QFETCH(int, function);

    SimProcess sim;
    QVERIFY2(startTcp(sim, standardProfile()), qPrintable(sim.errorString()));
    auto client = connectTcp(sim);
    QVERIFY(client);

    const Result w = writeUnit(client.get(), 3, type, address, values);
    QVERIFY(w.finished);
    QCOMPARE(w.error, QModbusDevice::NoError);
    // Reading through the matching read function checks what was stored, not merely that the write
    // was acknowledged.
    const Result r = readUnit(client.get(), 3, type, address, values.size());
    QCOMPARE(r.error, QModbusDevice::NoError);
    QCOMPARE(r.values, values);

    const QList<SimRequest> log = sim.requests();
    // The write is entry 0 and the read back entry 1.
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).function, function);
    QCOMPARE(log.at(0).address, address);
    QCOMPARE(log.at(0).count, values.size());
    QCOMPARE(log.at(0).values, values);
}

void tst_kxsim::injectedFaults_data()
{
    QTest::addColumn<QModbusDataUnit::RegisterType>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QModbusDevice::Error>("error");
    QTest::addColumn<QModbusPdu::ExceptionCode>("exception");
    QTest::addColumn<QString>("outcome");

    using R = QModbusDataUnit;
    // ExtendedException in the rows without a protocol error is a filler; the test does not
    // compare it there.
    QTest::newRow("exception at its address")
        << R::HoldingRegisters << 300 << 1 << QModbusDevice::ProtocolError
        << QModbusPdu::IllegalDataAddress << "exception:2";
    // Registers 298 to 301 are asked for, and the fault at 300 is among them. One faulty address
    // refuses the whole request.
    QTest::newRow("exception inside the range")
        << R::HoldingRegisters << 298 << 4 << QModbusDevice::ProtocolError
        << QModbusPdu::IllegalDataAddress << "exception:2";
    // Registers 296 to 299 stop one short of the fault at 300.
    QTest::newRow("range ends before the fault")
        << R::HoldingRegisters << 296 << 4 << QModbusDevice::NoError
        << QModbusPdu::ExtendedException << "";
    // The fault at 300 names function 3, while input registers are read with function 4.
    QTest::newRow("other function passes")
        << R::InputRegisters << 300 << 1 << QModbusDevice::NoError
        << QModbusPdu::ExtendedException << "";
    QTest::newRow("silent for every function")
        << R::InputRegisters << 400 << 1 << QModbusDevice::TimeoutError
        << QModbusPdu::ExtendedException << "silent";
}

void tst_kxsim::injectedFaults()
{
    QFETCH(QModbusDataUnit::RegisterType, type);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QModbusDevice::Error, error);
    QFETCH(QModbusPdu::ExceptionCode, exception);
    QFETCH(QString, outcome);

    SimProcess sim;
    QVERIFY2(startTcp(sim, standardProfile()), qPrintable(sim.errorString()));
    // Half a second keeps the silent row short, as that one has to wait for the client to give up.
    auto client = connectTcp(sim, 500);
    QVERIFY(client);

    const Result r = readUnit(client.get(), 3, type, address, count);
    QVERIFY(r.finished);
    QCOMPARE(r.error, error);
    if (error == QModbusDevice::ProtocolError)
        QCOMPARE(r.exception, exception);
    // The outcome is the part after "->" in the log line, and it is empty for a request that was
    // answered normally.
    QCOMPARE(sim.requests().value(0).outcome, outcome);
}

void tst_kxsim::delayedAnswerArrives()
{
    SimProcess sim;
    QVERIFY2(startTcp(sim, standardProfile()), qPrintable(sim.errorString()));
    // Far above the fault's 300 ms, so the late answer still arrives within the client's time-out.
    auto client = connectTcp(sim, 5000);
    QVERIFY(client);

    const Result r = readUnit(client.get(), 3, QModbusDataUnit::HoldingRegisters, 450, 1);
    QVERIFY(r.finished);
    QCOMPARE(r.error, QModbusDevice::NoError);
    QCOMPARE(sim.requests().value(0).outcome, QStringLiteral("delay:300"));
}

// A fault of "times": 1 holds for the first request only.
void tst_kxsim::faultRunsOut()
{
    SimProcess sim;
    QVERIFY2(startTcp(sim, standardProfile()), qPrintable(sim.errorString()));
    auto client = connectTcp(sim, 5000);
    QVERIFY(client);

    // The order matters: this read uses up the fault's single hit, and the same read on the next
    // line finds it spent.
    QCOMPARE(readUnit(client.get(), 3, QModbusDataUnit::HoldingRegisters, 460, 1).error, QModbusDevice::ProtocolError);
    QCOMPARE(readUnit(client.get(), 3, QModbusDataUnit::HoldingRegisters, 460, 1).error, QModbusDevice::NoError);
    QCOMPARE(sim.requests().value(0).outcome, QStringLiteral("exception:4"));
    QCOMPARE(sim.requests().value(1).outcome, QString());
}

void tst_kxsim::exceptionAfterTakingWrite_data()
{
    QTest::addColumn<QModbusDataUnit::RegisterType>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<QVector<quint16>>("values");
    QTest::addColumn<QModbusPdu::ExceptionCode>("exception");
    QTest::addColumn<QVector<quint16>>("held");   // read back after the write
    QTest::addColumn<QString>("outcome");

    using R = QModbusDataUnit;
    QTest::newRow("register taken") << R::HoldingRegisters << 470 << QVector<quint16>{9}
                                    << QModbusPdu::GatewayTargetDeviceFailedToRespond << QVector<quint16>{9}
                                    << "exception:11,taken";
    // The write covers 469 and 470 and only 470 has the fault, yet both registers are taken:
    // "take" stores the whole request.
    QTest::newRow("registers taken") << R::HoldingRegisters << 469 << QVector<quint16>{7, 8}
                                     << QModbusPdu::GatewayTargetDeviceFailedToRespond << QVector<quint16>{7, 8}
                                     << "exception:11,taken";
    // The fault at 470 names no function, so it also meets function 5. The value lands in the coil
    // bank, not in the register of that number.
    QTest::newRow("coil taken") << R::Coils << 470 << QVector<quint16>{1}
                                << QModbusPdu::GatewayTargetDeviceFailedToRespond << QVector<quint16>{1}
                                << "exception:11,taken";
    // The fault at 480 has no "take", so the register keeps the 0 it started with.
    QTest::newRow("not taken") << R::HoldingRegisters << 480 << QVector<quint16>{9} << QModbusPdu::Acknowledge
                               << QVector<quint16>{0} << "exception:5";
}

// A fault with "take" changes the registers and still answers its
// exception; without it the registers stay as they were.
void tst_kxsim::exceptionAfterTakingWrite()
{
    QFETCH(QModbusDataUnit::RegisterType, type);
    QFETCH(int, address);
    QFETCH(QVector<quint16>, values);
    QFETCH(QModbusPdu::ExceptionCode, exception);
    QFETCH(QVector<quint16>, held);
    QFETCH(QString, outcome);

    SimProcess sim;
    QVERIFY2(startTcp(sim, standardProfile()), qPrintable(sim.errorString()));
    auto client = connectTcp(sim);
    QVERIFY(client);

    const Result w = writeUnit(client.get(), 3, type, address, values);
    QVERIFY(w.finished);
    QCOMPARE(w.error, QModbusDevice::ProtocolError);
    QCOMPARE(w.exception, exception);
    // This read covers the fault's address as well. It succeeds because the write used up the
    // fault's only hit.
    const Result r = readUnit(client.get(), 3, type, address, values.size());
    QCOMPARE(r.error, QModbusDevice::NoError);
    QCOMPARE(r.values, held);
    QCOMPARE(sim.requests().value(0).outcome, outcome);
}

// A fault of a function with no address refuses that function at every
// address, and nothing else.
void tst_kxsim::functionFaultCoversEveryAddress()
{
    SimProcess sim;
    // The fault has a function and no "address", which is what makes it apply to any address.
    QVERIFY2(startTcp(sim, QJsonObject{{"units", QJsonObject{{"1", QJsonObject{{"faults", QJsonArray{
                                            QJsonObject{{"function", 6}, {"exception", 2}}}}}}}}}),
             qPrintable(sim.errorString()));
    auto client = connectTcp(sim, 3000);
    QVERIFY(client);

    const auto H = QModbusDataUnit::HoldingRegisters;
    // The lowest address, one in the middle and the highest.
    for (int address : {0, 512, 65535}) {
        const Result r = writeUnit(client.get(), 1, H, address, {5});
        QCOMPARE(r.error, QModbusDevice::ProtocolError);
        QCOMPARE(r.exception, QModbusPdu::IllegalDataAddress);
    }
    // Two values go out as function 16, which the fault on function 6 leaves alone.
    QCOMPARE(writeUnit(client.get(), 1, H, 512, {5, 6}).error, QModbusDevice::NoError);
    QCOMPARE(readUnit(client.get(), 1, H, 0, 2).error, QModbusDevice::NoError);
    QCOMPARE(readUnit(client.get(), 1, H, 512, 2).values, (QVector<quint16>{5, 6}));
}

// One register of a unit refused, its neighbours taken; then every fault
// dropped. Lines that do not make a fault are refused and change nothing.
void tst_kxsim::faultsChangeWhileRunning()
{
    SimProcess sim;
    // Unit 1 has to be in the profile, though empty: commands are refused for a unit that is not
    // there.
    QVERIFY2(startTcp(sim, QJsonObject{{"units", QJsonObject{{"1", QJsonObject{}}}}}), qPrintable(sim.errorString()));
    auto client = connectTcp(sim, 3000);
    QVERIFY(client);
    const auto H = QModbusDataUnit::HoldingRegisters;

    QCOMPARE(sim.command(QStringLiteral("fault 1 {\"function\": 6, \"address\": 2560, \"exception\": 2}")),
             QStringLiteral("OK"));
    // In turn: an unknown key, text that is no JSON, a unit not in the profile, a missing unit,
    // and a fault with neither function nor address.
    for (const QString &bad : {QStringLiteral("fault 1 {\"address\": 5, \"colour\": 1}"),
                               QStringLiteral("fault 1 not json"), QStringLiteral("fault 4 {\"address\": 5}"),
                               QStringLiteral("nofaults"), QStringLiteral("fault 1 {\"exception\": 2}")})
        QVERIFY2(sim.command(bad).startsWith(QLatin1String("ERR ")), qPrintable(bad));

    Result r = writeUnit(client.get(), 1, H, 2560, {5});
    QCOMPARE(r.exception, QModbusPdu::IllegalDataAddress);
    QCOMPARE(writeUnit(client.get(), 1, H, 2561, {6}).error, QModbusDevice::NoError);
    // The read is function 3 and passes the fault. 2560 still holds 0, so the refused write left
    // no trace, while its neighbour took the 6.
    QCOMPARE(readUnit(client.get(), 1, H, 2560, 2).values, (QVector<quint16>{0, 6}));

    QCOMPARE(sim.command(QStringLiteral("nofaults 1")), QStringLiteral("OK"));
    QCOMPARE(writeUnit(client.get(), 1, H, 2560, {5}).error, QModbusDevice::NoError);
    // Dropping the faults leaves the registers alone: the 6 written earlier is still there beside
    // the new 5.
    QCOMPARE(readUnit(client.get(), 1, H, 2560, 2).values, (QVector<quint16>{5, 6}));
}

void tst_kxsim::unknownTcpUnit_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QModbusDevice::Error>("error");

    QTest::newRow("exception") << "exception" << QModbusDevice::ProtocolError;
    QTest::newRow("silent") << "silent" << QModbusDevice::TimeoutError;
}

void tst_kxsim::unknownTcpUnit()
{
    QFETCH(QString, mode);
    QFETCH(QModbusDevice::Error, error);

    SimProcess sim;
    QVERIFY2(startTcp(sim, standardProfile(mode)), qPrintable(sim.errorString()));
    auto client = connectTcp(sim, 500);
    QVERIFY(client);

    // Unit 4 is not in the profile.
    const Result r = readUnit(client.get(), 4, QModbusDataUnit::HoldingRegisters, 200, 4);
    QVERIFY(r.finished);
    QCOMPARE(r.error, error);
    if (error == QModbusDevice::ProtocolError)
        QCOMPARE(r.exception, QModbusPdu::GatewayTargetDeviceFailedToRespond);
    // Requests for absent units are logged too, under the unit id the client asked for.
    QCOMPARE(sim.requests().value(0).unit, 4);

    // The unit that is there still answers on the same connection.
    const Result known = readUnit(client.get(), 3, QModbusDataUnit::HoldingRegisters, 512, 1);
    QCOMPARE(known.error, QModbusDevice::NoError);
    QCOMPARE(known.values, QVector<quint16>{3});
}

void tst_kxsim::clientsReconnectAndShareTheServer()
{
    SimProcess sim;
    QVERIFY2(startTcp(sim, standardProfile()), qPrintable(sim.errorString()));

    auto first = connectTcp(sim);
    QVERIFY(first);
    QCOMPARE(writeUnit(first.get(), 3, QModbusDataUnit::HoldingRegisters, 512, {42}).error,
             QModbusDevice::NoError);

    // A second client while the first is still connected.
    auto second = connectTcp(sim);
    QVERIFY(second);
    // The registers belong to the simulator and not to a connection, so the second client sees
    // what the first one wrote.
    QCOMPARE(readUnit(second.get(), 3, QModbusDataUnit::HoldingRegisters, 512, 1).values,
             QVector<quint16>{42});
    QCOMPARE(readUnit(first.get(), 3, QModbusDataUnit::HoldingRegisters, 513, 1).values,
             QVector<quint16>{5});

    // The first one goes away and comes back; the registers are kept.
    first->disconnectDevice();
    // Disconnecting is asynchronous; the old client has to reach its end state before it is
    // replaced below.
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QModbusDevice::UnconnectedState, 15000);
    first = connectTcp(sim);
    QVERIFY(first);
    QCOMPARE(readUnit(first.get(), 3, QModbusDataUnit::HoldingRegisters, 512, 1).values,
             QVector<quint16>{42});
    QVERIFY(sim.isRunning());
    // One write and three reads. Connecting and disconnecting do not count as requests.
    QCOMPARE(sim.requests().size(), 4);
}

void tst_kxsim::clearLogForgetsEarlierRequests()
{
    SimProcess sim;
    QVERIFY2(startTcp(sim, standardProfile()), qPrintable(sim.errorString()));
    auto client = connectTcp(sim);
    QVERIFY(client);

    QCOMPARE(readUnit(client.get(), 3, QModbusDataUnit::HoldingRegisters, 200, 4).error,
             QModbusDevice::NoError);
    QCOMPARE(sim.requests().size(), 1);
    sim.clearLog();
    QVERIFY(sim.requests().isEmpty());

    // Another unit, bank and address than before, so an entry left over from the first read could
    // not pass for this one.
    QCOMPARE(readUnit(client.get(), 5, QModbusDataUnit::InputRegisters, 7, 2).error,
             QModbusDevice::NoError);
    const QList<SimRequest> log = sim.requests();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(0).unit, 5);
    QCOMPARE(log.at(0).address, 7);
}

void tst_kxsim::badProfileIsRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    // A part of the expected error text, not the whole of it.
    QTest::addColumn<QString>("message");

    QTest::newRow("not json") << QByteArray("{\"units\": {") << "unterminated object";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "JSON object";
    QTest::newRow("unknown top key") << QByteArray(R"({"unit": {}})") << "unknown key";
    QTest::newRow("bad unknown_unit") << QByteArray(R"({"unknown_unit": "drop"})") << "unknown_unit";
    // A unit id is one byte on the wire, so 256 is the first that cannot exist.
    QTest::newRow("unit id too big") << QByteArray(R"({"units": {"256": {}}})") << "unit id";
    QTest::newRow("unknown unit key") << QByteArray(R"({"units": {"1": {"holdings": {}}}})") << "unknown key";
    QTest::newRow("address too big") << QByteArray(R"({"units": {"1": {"holding": {"65536": 1}}}})") << "bad address";
    // The address itself is valid, but the second value would need address 65536.
    QTest::newRow("values run past the end")
        << QByteArray(R"({"units": {"1": {"input": {"65535": [1, 2]}}}})") << "past the end";
    // One above the largest 16-bit value, 65535.
    QTest::newRow("value too big") << QByteArray(R"({"units": {"1": {"holding": {"0": 65536}}}})") << "bad value";
    QTest::newRow("coil not a bit") << QByteArray(R"({"units": {"1": {"coils": {"0": 2}}}})") << "bad value";
    // Code 11 is accepted in the standard profile; 12 is refused.
    QTest::newRow("exception code")
        << QByteArray(R"({"units": {"1": {"faults": [{"address": 0, "exception": 12}]}}})") << "exception code";
    // The number 1 does not stand in for true here, although bit values may be written either way.
    QTest::newRow("take not a flag")
        << QByteArray(R"({"units": {"1": {"faults": [{"address": 0, "exception": 11, "take": 1}]}}})")
        << "\"take\" must be";
    QTest::newRow("fault without address")
        << QByteArray(R"({"units": {"1": {"faults": [{"silent": true}]}}})") << "needs an address";
    QTest::newRow("objects' range backwards")
        << QByteArray(R"({"units": {"1": {"double_words": {"first": 5, "last": 4}}}})") << "bad range";
    QTest::newRow("objects' range without its end")
        << QByteArray(R"({"units": {"1": {"double_words": {"first": 5}}}})") << "expected";
    // SimFault uses 0 internally for "no limit", but a profile may not write it; leaving "times"
    // out is the way to say so.
    QTest::newRow("fault of no times")
        << QByteArray(R"({"units": {"1": {"faults": [{"address": 0, "silent": true, "times": 0}]}}})")
        << "times must be";
}

void tst_kxsim::badProfileIsRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);

    // Each row gets a file of its own, with the blanks of its name replaced: "not json" becomes
    // bad-not-json.json. The text is written directly because some rows are not valid JSON and
    // could not be held in a QJsonObject.
    QFile file(m_dir.filePath(QStringLiteral("bad-%1.json").arg(QTest::currentDataTag()).replace(' ', '-')));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    // Closing flushes the text, so the simulator finds the whole file when it starts.
    file.close();

    SimProcess sim;
    // Has to be announced before the start that causes it. Qt Test also fails the test if the
    // warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kxsim did not get ready")));
    QVERIFY(!sim.startTcp(file.fileName()));
    QVERIFY(!sim.isRunning());
    QVERIFY2(sim.errorString().contains(message), qPrintable(sim.errorString()));
}

void tst_kxsim::rtuRoundTrip()
{
    // Declared first so that it is destroyed last, after the simulator and the client that have
    // its two ends open.
    PtyPair pty;
    QVERIFY2(pty.open(), qPrintable(pty.errorString()));
    SimProcess sim;
    const QString path = SimProcess::writeProfile(m_dir.path(), standardProfile());
    QVERIFY2(sim.startRtu(path, pty.simEnd()), qPrintable(sim.errorString()));

    QModbusRtuSerialMaster client;
    client.setConnectionParameter(QModbusDevice::SerialPortNameParameter, pty.programEnd());
    client.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, QSerialPort::Baud9600);
    client.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
    client.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
    client.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, QSerialPort::OneStop);
    client.setTimeout(1000);
    // A repeated request would be logged again. Without retries the unanswered one to unit 4
    // appears once, and the positions in the log below hold.
    client.setNumberOfRetries(0);
    QVERIFY2(client.connectDevice(), qPrintable(client.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QModbusDevice::ConnectedState, 15000);

    Result r = readUnit(&client, 3, QModbusDataUnit::HoldingRegisters, 200, 4);
    QCOMPARE(r.error, QModbusDevice::NoError);
    QCOMPARE(r.values, (QVector<quint16>{0x4B58, 0x2D38, 0x4149, 0x0000}));

    QCOMPARE(writeUnit(&client, 3, QModbusDataUnit::HoldingRegisters, 512, {1, 2}).error,
             QModbusDevice::NoError);
    // The write replaced 3 and 5 with 1 and 2; 514 was not written and keeps its 0.
    r = readUnit(&client, 3, QModbusDataUnit::HoldingRegisters, 512, 3);
    QCOMPARE(r.values, (QVector<quint16>{1, 2, 0}));

    r = readUnit(&client, 3, QModbusDataUnit::HoldingRegisters, 300, 1);
    QCOMPARE(r.error, QModbusDevice::ProtocolError);
    QCOMPARE(r.exception, QModbusPdu::IllegalDataAddress);

    // A unit that is not on the line stays silent, as on a real RS-485 bus.
    r = readUnit(&client, 4, QModbusDataUnit::HoldingRegisters, 200, 4);
    // Finished, but through the client's one-second time-out.
    QVERIFY(r.finished);
    QCOMPARE(r.error, QModbusDevice::TimeoutError);

    // The line still works after the silence, for the other unit too.
    r = readUnit(&client, 5, QModbusDataUnit::Coils, 0, 2);
    QCOMPARE(r.error, QModbusDevice::NoError);

    const QList<SimRequest> log = sim.requests();
    // Entries in the order sent: read 200, write 512, read 512, read 300, unit 4, then the coils
    // of unit 5.
    QCOMPARE(log.size(), 6);
    QCOMPARE(log.at(1).function, 16);
    QCOMPARE(log.at(1).values, (QVector<quint16>{1, 2}));
    QCOMPARE(log.at(4).unit, 4);
    QCOMPARE(log.at(4).outcome, QStringLiteral("silent"));
    QCOMPARE(log.at(5).function, 1);

    // Registers change while the simulator waits on the line.
    QVERIFY2(sim.setRegisters(5, QStringLiteral("coils"), 0, {1, 1}), qPrintable(sim.errorString()));
    r = readUnit(&client, 5, QModbusDataUnit::Coils, 0, 2);
    QCOMPARE(r.values, (QVector<quint16>{1, 1}));

    client.disconnectDevice();
}

void tst_kxsim::registersChangeWhileRunning_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");
    // What a read of unit 3 shows afterwards: the new values, or for a
    // refused line the untouched ones.
    QTest::addColumn<QModbusDataUnit::RegisterType>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<QVector<quint16>>("values");

    using R = QModbusDataUnit;
    using V = QVector<quint16>;
    // -1 and 65535 are two spellings of the same register contents, 0xFFFF.
    QTest::newRow("holding, signed value") << "set 3 holding 512 7,-1,65535" << true << R::HoldingRegisters << 512 << V{7, 0xFFFF, 0xFFFF};
    QTest::newRow("input, hex address") << "set 3 input 0x10 1,2" << true << R::InputRegisters << 16 << V{1, 2};
    QTest::newRow("hex value") << "set 3 holding 0 0x1234" << true << R::HoldingRegisters << 0 << V{0x1234};
    QTest::newRow("coils") << "set 3 coils 4 1,0,1" << true << R::Coils << 4 << V{1, 0, 1};
    // The profile has 1, 0 here, so both bits change. A command can set discrete inputs, which no
    // Modbus request can write.
    QTest::newRow("discrete") << "set 3 discrete 0 0,1" << true << R::DiscreteInputs << 0 << V{0, 1};
    QTest::newRow("last register") << "set 3 holding 65535 9" << true << R::HoldingRegisters << 65535 << V{9};
    QTest::newRow("blanks between words") << "  set  3   holding 1   4 " << true << R::HoldingRegisters << 1 << V{4};

    QTest::newRow("no values") << "set 3 holding 512" << false << R::HoldingRegisters << 512 << V{3};
    QTest::newRow("unknown bank") << "set 3 registers 512 1" << false << R::HoldingRegisters << 512 << V{3};
    QTest::newRow("unknown unit") << "set 9 holding 512 1" << false << R::HoldingRegisters << 512 << V{3};
    QTest::newRow("address past the bank") << "set 3 holding 65536 1" << false << R::HoldingRegisters << 512 << V{3};
    // The first value would fit at 65535, but the line is refused as a whole and the register
    // stays 0.
    QTest::newRow("values past the bank") << "set 3 holding 65535 1,2" << false << R::HoldingRegisters << 65535 << V{0};
    // The valid 1 must not be stored before 70000 is found to be too large: 513 keeps its 5.
    QTest::newRow("one value too large") << "set 3 holding 513 1,70000" << false << R::HoldingRegisters << 513 << V{5, 0};
    QTest::newRow("bit not 0 or 1") << "set 3 coils 0 2" << false << R::Coils << 0 << V{1};
    QTest::newRow("empty value") << "set 3 holding 513 1,,2" << false << R::HoldingRegisters << 513 << V{5, 0, 0};
    QTest::newRow("not a number") << "set 3 holding 512 abc" << false << R::HoldingRegisters << 512 << V{3};
    QTest::newRow("unknown command") << "reset 3" << false << R::HoldingRegisters << 512 << V{3};
}

void tst_kxsim::registersChangeWhileRunning()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);
    QFETCH(QModbusDataUnit::RegisterType, type);
    QFETCH(int, address);
    QFETCH(QVector<quint16>, values);

    SimProcess sim;
    QVERIFY2(startTcp(sim, standardProfile()), qPrintable(sim.errorString()));
    auto client = connectTcp(sim);
    QVERIFY(client);
    // A read first, so the change lands on a simulator that is serving.
    QCOMPARE(readUnit(client.get(), 3, QModbusDataUnit::HoldingRegisters, 512, 1).values, QVector<quint16>{3});

    const QString answer = sim.command(line);
    if (accepted)
        QCOMPARE(answer, QStringLiteral("OK"));
    else
        QVERIFY2(answer.startsWith(QLatin1String("ERR ")), qPrintable(answer));

    // The number of expected values is also the number of registers to read.
    const Result r = readUnit(client.get(), 3, type, address, values.size());
    QCOMPARE(r.error, QModbusDevice::NoError);
    QCOMPARE(r.values, values);

    // A refused line leaves the simulator taking commands.
    QVERIFY2(sim.setRegisters(3, QStringLiteral("holding"), 512, {42}), qPrintable(sim.errorString()));
    QCOMPARE(readUnit(client.get(), 3, QModbusDataUnit::HoldingRegisters, 512, 1).values, QVector<quint16>{42});
    // setRegisters() turns an "ERR" answer into false and keeps the answer in errorString().
    QVERIFY(!sim.setRegisters(3, QStringLiteral("nowhere"), 0, {1}));
    QVERIFY2(sim.errorString().contains(QLatin1String("ERR")), qPrintable(sim.errorString()));
}

namespace {

// Unit 3 keeps holding registers 0xA0..0xA3 as two-word objects, given
// 1..5 from 0xA0 on (object 0xA0 holds 1, 2; 0xA1 holds 2, 3, ...); the
// flat registers 0x9F and 0xA4 lie around them.
QJsonObject objectProfile()
{
    // The list runs from 0x9F to 0xA4. Object 0xA3 takes its second word, 5, from the flat
    // register 0xA4, which itself lies outside the range.
    return QJsonDocument::fromJson(R"({
        "units": {"3": {"holding": {"0x9F": [9, 1, 2, 3, 4, 5]},
                        "double_words": {"first": "0xA0", "last": "0xA3"}}}
    })").object();
}

} // namespace

// Each object is read and written whole at its own address: a write of
// two registers at 0xA1 leaves 0xA0's second word and 0xA2 as they were,
// whatever order the writes come in, and the log has each as it came.
void tst_kxsim::twoWordObjectsKeepApart()
{
    using R = QModbusDataUnit;
    using V = QVector<quint16>;
    SimProcess sim;
    QVERIFY2(startTcp(sim, objectProfile()), qPrintable(sim.errorString()));
    auto client = connectTcp(sim);
    QVERIFY(client);

    // Unwritten, each reads as the flat registers given at its address.
    for (int a = 0xA0; a <= 0xA3; ++a)
        QCOMPARE(readUnit(client.get(), 3, R::HoldingRegisters, a, 2).values, (V{quint16(a - 0x9F), quint16(a - 0x9E)}));

    // A fault at an object's address is that object's alone: the write
    // of 0xA1 is taken, the first of 0xA2 refused.
    QCOMPARE(sim.command(QStringLiteral(R"(fault 3 {"function": 16, "address": "0xA2", "exception": 4, "times": 1})")),
             QStringLiteral("OK"));
    // The order the strain-gauge frame writes its borders in.
    const QList<QPair<int, V>> writes = {{0xA0, {100, 0x101}}, {0xA1, {200, 2}}, {0xA3, {400, 0x104}}, {0xA2, {300, 3}}};
    // 0xA2 comes last and meets the fault's single hit; the fault's range check must not catch the
    // earlier write at 0xA1, although its two registers would reach 0xA2 in a flat bank.
    for (const auto &w : writes) {
        const bool refused = w.first == 0xA2;
        QCOMPARE(writeUnit(client.get(), 3, R::HoldingRegisters, w.first, w.second).error,
                 refused ? QModbusDevice::ProtocolError : QModbusDevice::NoError);
    }
    // Still the seeds from the flat registers 0xA2 and 0xA3: the refused write changed nothing.
    QCOMPARE(readUnit(client.get(), 3, R::HoldingRegisters, 0xA2, 2).values, (V{3, 4}));
    // The same write again succeeds, since the fault has used up its one hit.
    QCOMPARE(writeUnit(client.get(), 3, R::HoldingRegisters, 0xA2, {300, 3}).error, QModbusDevice::NoError);
    for (const auto &w : writes)
        QCOMPARE(readUnit(client.get(), 3, R::HoldingRegisters, w.first, 2).values, w.second);
    // Four registers are two objects.
    QCOMPARE(readUnit(client.get(), 3, R::HoldingRegisters, 0xA1, 4).values, (V{200, 2, 300, 3}));
    // The flat registers around them are their own.
    QCOMPARE(readUnit(client.get(), 3, R::HoldingRegisters, 0x9F, 1).values, V{9});
    // Writing object 0xA3 set its second word to 0x104, and that must not spill into the flat
    // register 0xA4.
    QCOMPARE(readUnit(client.get(), 3, R::HoldingRegisters, 0xA4, 1).values, V{5});

    QStringList logged;
    for (const SimRequest &r : sim.requests()) {
        // The outcome is appended without a separator, hence "0003exception:4" in the expected
        // list. Reads are left out, so only the writes and their order are compared.
        if (r.function == 16)
            logged << simLine(r) + r.outcome;
    }
    QCOMPARE(logged, (QStringList{"3 fn16 00a0 x2=0064=0101", "3 fn16 00a1 x2=00c8=0002",
                                  "3 fn16 00a3 x2=0190=0104", "3 fn16 00a2 x2=012c=0003exception:4",
                                  "3 fn16 00a2 x2=012c=0003"}));

    // A set seeds the objects it covers again: 0xA2 from registers 0xA2
    // and 0xA3, 0xA3 from 0xA3 and 0xA4; 0xA1 keeps what was written.
    QVERIFY2(sim.setRegisters(3, QStringLiteral("holding"), 0xA3, {7, 8}), qPrintable(sim.errorString()));
    // Six registers from 0xA1 are the objects 0xA1, 0xA2 and 0xA3. Object 0xA2 becomes 3, 7 and
    // not 300, 7: its first word comes from the flat register 0xA2, which object writes never
    // touched.
    QCOMPARE(readUnit(client.get(), 3, R::HoldingRegisters, 0xA1, 6).values, (V{200, 2, 3, 7, 7, 8}));
}

void tst_kxsim::twoWordObjectsRefuseParts_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");

    // Half of an object.
    QTest::newRow("read of one word") << false << 0xA1 << 1;
    // Three registers would be one object and a half.
    QTest::newRow("read of an odd count") << false << 0xA0 << 3;
    // Four registers would be the objects 0xA3 and 0xA4, and the range ends at 0xA3.
    QTest::newRow("read past the last object") << false << 0xA3 << 4;
    // Begins at a flat register and runs into object 0xA0; the two kinds cannot be mixed in one
    // request.
    QTest::newRow("read from before the range") << false << 0x9F << 2;
    // A single value goes out as function 6, which can never carry a whole object.
    QTest::newRow("write of one word") << true << 0xA2 << 1;
    QTest::newRow("write of an odd count") << true << 0xA0 << 3;
    // Covers 0x9E to 0xA1. The flat part in front must stay unwritten too, which the last read of
    // the test checks.
    QTest::newRow("write into the range") << true << 0x9E << 4;
}

// A request for a part of an object is refused with exception 2 and
// changes nothing; the log tells it.
void tst_kxsim::twoWordObjectsRefuseParts()
{
    QFETCH(bool, write);
    QFETCH(int, address);
    QFETCH(int, count);
    using R = QModbusDataUnit;

    SimProcess sim;
    QVERIFY2(startTcp(sim, objectProfile()), qPrintable(sim.errorString()));
    auto client = connectTcp(sim);
    QVERIFY(client);

    // 77 occurs nowhere in the profile, so a write that was partly taken would show in the reads
    // below.
    const Result r = write ? writeUnit(client.get(), 3, R::HoldingRegisters, address, QVector<quint16>(count, 77))
                           : readUnit(client.get(), 3, R::HoldingRegisters, address, count);
    QVERIFY(r.finished);
    QCOMPARE(r.error, QModbusDevice::ProtocolError);
    QCOMPARE(r.exception, QModbusPdu::IllegalDataAddress);
    QCOMPARE(sim.requests().value(0).address, address);
    // The profile has no faults; this exception comes from the check on objects itself.
    QCOMPARE(sim.requests().value(0).outcome, QStringLiteral("exception:2"));

    // Eight registers are the four objects, each still with its two seeds: 1,2 then 2,3 then 3,4
    // then 4,5.
    QCOMPARE(readUnit(client.get(), 3, R::HoldingRegisters, 0xA0, 8).values, (QVector<quint16>{1, 2, 2, 3, 3, 4, 4, 5}));
    // Both registers lie before the range and are read flat: 0x9E was never set, 0x9F has the
    // profile's 9.
    QCOMPARE(readUnit(client.get(), 3, R::HoldingRegisters, 0x9E, 2).values, (QVector<quint16>{0, 9}));
}

// Creates a QCoreApplication, which gives the clients and the waits their event loop without
// needing a display.
QTEST_GUILESS_MAIN(tst_kxsim)
#include "tst_kxsim.moc"
