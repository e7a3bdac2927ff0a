/*
 * Drives ModulProvider through its slots and checks three outcomes: the requests that reached a
 * simulated Modbus module, the values the provider kept, and the error texts it signalled. Tests
 * that need traffic call start(), which builds simulator, client and provider anew, and then run
 * an action, mostly taken from a data row. They wait in repliesReleased() before reading the
 * simulator's log, because replies arrive through the event loop. setters() and
 * refusedByTheClient() do without the simulator and use no client, or one that is not connected.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "modulprovider.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace {

// Differs from the provider's default address 1, so a provider that ignored setServerAddress()
// could not pass as talking to the right unit.
const int Unit = 4;

using Action = std::function<void(ModulProvider &)>;

// The simulated module: coils 1, 0, 1, 1 (bits 13), discrete inputs 0, 1.
QJsonObject profile(const QJsonArray &faults = QJsonArray())
{
    // A key is a start address. A list fills the addresses from there on, while a plain number,
    // such as 4 at 512, fills just one.
    QJsonObject unit{{"name", "KX-4DO"},
                     {"coils", QJsonObject{{"0", QJsonArray{1, 0, 1, 1}}}},
                     {"discrete", QJsonObject{{"0", QJsonArray{0, 1}}}},
                     {"input", QJsonObject{{"0", QJsonArray{100, 200, 300}}}},
                     {"holding", QJsonObject{{"512", 4}}},
                     {"faults", faults}};
    return QJsonObject{{"units", QJsonObject{{QString::number(Unit), unit}}}};
}

// A logged request as "function address count" for reads and
// "function address =v1,v2" for writes.
QStringList logged(const SimProcess &sim)
{
    // A write is told from a read by its non-empty values: coil 3 switched on gives "5 3 =1",
    // while a read of four coils from 0 gives "1 0 4".
    QStringList lines;
    for (const SimRequest &r : sim.requests()) {
        QString line = QStringLiteral("%1 %2 ").arg(r.function).arg(r.address);
        if (r.values.isEmpty()) {
            line += QString::number(r.count);
        } else {
            QStringList values;
            for (quint16 v : r.values)
                values << QString::number(v);
            line += QLatin1Char('=') + values.join(QLatin1Char(','));
        }
        // The unit is added only when it is the wrong one. Expected rows need not mention it, and
        // a request to another unit still fails the comparison.
        if (r.unit != Unit)
            line += QStringLiteral(" unit %1").arg(r.unit);
        lines << line;
    }
    return lines;
}

// True once every reply of the client has been taken and released.
bool repliesReleased(QModbusClient &client)
{
    // The client is the parent of the replies it hands out, so a reply that nobody deletes stays
    // among its children and the wait ends in false after 15 seconds. qWaitFor() keeps the event
    // loop running, which lets replies arrive and deferred deletions take effect. With no request
    // pending it returns true at once.
    return QTest::qWaitFor([&client] { return client.findChildren<QModbusReply *>().isEmpty(); },
                           15000);
}

} // namespace

// Lets Qt Test carry an Action in a data column. It has to stand at global scope, outside the
// unnamed namespace, and before the first addColumn<Action>().
Q_DECLARE_METATYPE(Action)

// The provider on a real Modbus TCP client against the simulator.
class tst_ModulProvider : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once before the tests, then the test slots in the order
    // declared, each after the _data function that supplies its rows.
    void initTestCase();
    void reads_data();
    void reads();
    void repliesTakenByTheirOwnType_data();
    void repliesTakenByTheirOwnType();
    void writes_data();
    void writes();
    void setters();
    void refusedByTheClient_data();
    void refusedByTheClient();
    void failedReplies_data();
    void failedReplies();
    void clientGone();

private:
    // Starts the simulator on `faults` and a provider on a client
    // connected to it, for unit 4 with 4 coils, 2 inputs and 3 analog
    // inputs.
    bool start(const QJsonArray &faults = QJsonArray(), int timeoutMs = 5000);

    // Members are destroyed from the bottom up: the provider goes before the client it borrows,
    // the client before its simulator, and the directory last.
    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<QModbusTcpClient> m_client;
    std::unique_ptr<ModulProvider> m_provider;
};

void tst_ModulProvider::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// On false m_provider is null, so callers wrap the call in QVERIFY, which leaves the test before
// the pointer is used.
bool tst_ModulProvider::start(const QJsonArray &faults, int timeoutMs)
{
    // The provider goes first because it was given a raw pointer to the client. Building it anew
    // also drops the coil bits and inputs of the previous row, so each row starts from 0 and an
    // empty list.
    m_provider.reset();
    m_client.reset();
    m_sim = std::make_unique<SimProcess>();
    if (!startTcpSim(*m_sim, m_dir.path(), profile(faults)))
        return false;
    m_client = std::make_unique<QModbusTcpClient>();
    if (!connectTcpClient(*m_client, m_sim->port(), timeoutMs))
        return false;
    m_provider = std::make_unique<ModulProvider>(m_client.get());
    m_provider->setServerAddress(Unit);
    // The three counts match the tables in profile(). Left at 0, they would make the read slots
    // send nothing.
    m_provider->setCoilCount(4);
    m_provider->setInputCount(2);
    m_provider->setAnalogInputCount(3);
    return true;
}

void tst_ModulProvider::reads_data()
{
    // The rows name Action explicitly because operator<< takes its type from the argument, and a
    // bare lambda would not match the column type.
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<quint32>("coilBits");

    // The first number of a request is the Modbus function: 1 reads coils, 2 discrete inputs, 3
    // holding registers, 4 input registers. Coil n lands in bit n, so 1, 0, 1, 1 gives 1 + 4 + 8 =
    // 13.
    QTest::newRow("coils") << Action([](ModulProvider &p) { p.onReadAllCoils(); })
                           << QStringList{"1 0 4"} << quint32(13);
    QTest::newRow("inputs") << Action([](ModulProvider &p) { p.onReadInputs(); })
                            << QStringList{"2 0 2"} << quint32(0);
    QTest::newRow("analog inputs") << Action([](ModulProvider &p) { p.onReadAnalogInputs(); })
                                   << QStringList{"4 0 3"} << quint32(0);
    QTest::newRow("holding") << Action([](ModulProvider &p) { p.onReadHoldingRegs(512, 1); })
                             << QStringList{"3 512 1"} << quint32(0);
    // A read of nothing is never sent: a module answers it with an exception.
    QTest::newRow("no coils") << Action([](ModulProvider &p) { p.setCoilCount(0); p.onReadAllCoils(); })
                              << QStringList() << quint32(0);
    QTest::newRow("no inputs") << Action([](ModulProvider &p) { p.setInputCount(0); p.onReadInputs(); })
                               << QStringList() << quint32(0);
    QTest::newRow("no analog inputs")
        << Action([](ModulProvider &p) { p.setAnalogInputCount(0); p.onReadAnalogInputs(); })
        << QStringList() << quint32(0);
    QTest::newRow("holding count 0") << Action([](ModulProvider &p) { p.onReadHoldingRegs(512, 0); })
                                     << QStringList() << quint32(0);
    // Cut to 16 bits, 65536 would be 0, so the count has to be judged at full width. The row
    // expects silence: no request and, through reads(), no error either.
    QTest::newRow("holding count 65536")
        << Action([](ModulProvider &p) { p.onReadHoldingRegs(512, 65536); })
        << QStringList() << quint32(0);
}

// Each read slot sends its request to the provider's unit; a coil reply
// sets coilBits, and only a discrete-input reply touches inputs.
void tst_ModulProvider::reads()
{
    QFETCH(Action, action);
    QFETCH(QStringList, requests);
    QFETCH(quint32, coilBits);

    QVERIFY(start());
    QSignalSpy errors(m_provider.get(), &ModulProvider::errorString);
    // Fills the inputs with 0, 1 beforehand, so the comparison after the action can show that
    // other replies leave them alone. If the analog reply were taken as inputs, they would turn
    // into 100, 200, 300.
    m_provider->onReadInputs();
    QTRY_COMPARE_WITH_TIMEOUT(m_provider->inputs(), (QVector<quint16>{0, 1}), 15000);
    // Without this each row's list would start with the "2 0 2" of the read above.
    m_sim->clearLog();

    action(*m_provider);
    QVERIFY(repliesReleased(*m_client));
    QCOMPARE(logged(*m_sim), requests);
    QCOMPARE(m_provider->coilBits(), coilBits);
    QCOMPARE(m_provider->inputs(), (QVector<quint16>{0, 1}));
    QCOMPARE(errors.count(), 0);
}

void tst_ModulProvider::repliesTakenByTheirOwnType_data()
{
    QTest::addColumn<Action>("between");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QVector<quint16>>("inputs");

    QTest::newRow("input read") << Action([](ModulProvider &p) { p.onReadInputs(); })
                                << QStringList{"1 0 4", "2 0 2"} << QVector<quint16>{0, 1};
    // The log is decimal, so 0x600 appears as 1536. No input read takes place in this row, and the
    // inputs must stay empty.
    QTest::newRow("register write") << Action([](ModulProvider &p) { p.onWriteHoldingRegs(0x600, 5); })
                                    << QStringList{"1 0 4", "6 1536 =5"} << QVector<quint16>();
    QTest::newRow("register read") << Action([](ModulProvider &p) { p.onReadHoldingRegs(512, 1); })
                                   << QStringList{"1 0 4", "3 512 1"} << QVector<quint16>();
}

// A coil reply is still taken as coils when another request went out
// while it was on its way.
void tst_ModulProvider::repliesTakenByTheirOwnType()
{
    QFETCH(Action, between);
    QFETCH(QStringList, requests);
    QFETCH(QVector<quint16>, inputs);

    // The coil reply is held back for 300 ms, and the test runs no event loop between the two
    // calls below, so the second request is made while the first is unanswered. A provider that
    // remembered only its latest request type would take the coil reply for something else and
    // miss the 13.
    QVERIFY(start(QJsonArray{QJsonObject{{"function", 1}, {"address", 0}, {"delay_ms", 300}}}));
    QSignalSpy errors(m_provider.get(), &ModulProvider::errorString);
    m_provider->onReadAllCoils();
    between(*m_provider);
    QVERIFY(repliesReleased(*m_client));
    QCOMPARE(logged(*m_sim), requests);
    QCOMPARE(m_provider->coilBits(), quint32(13));
    QCOMPARE(m_provider->inputs(), inputs);
    QCOMPARE(errors.count(), 0);
}

void tst_ModulProvider::writes_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("requests");

    // Mask 5 is 101 in binary and is sent from the lowest bit up: coil 0 on, coil 1 off, coil 2
    // on. Bits beyond the coil count produce no request.
    QTest::newRow("coil mask") << Action([](ModulProvider &p) { p.setCoilCount(3); p.onWriteAllCoils(5); })
                               << QStringList{"5 0 =1", "5 1 =0", "5 2 =1"};
    // 0x80000001 sets bits 0 and 31, the two ends of the mask, so of the 32 requests only the
    // first and the last write 1.
    QTest::newRow("coil mask, 32 coils")
        << Action([](ModulProvider &p) { p.setCoilCount(32); p.onWriteAllCoils(0x80000001u); })
        << [] {
               QStringList lines;
               for (int i = 0; i < 32; ++i)
                   lines << QStringLiteral("5 %1 =%2").arg(i).arg(i == 0 || i == 31 ? 1 : 0);
               return lines;
           }();
    QTest::newRow("coil mask, no coils") << Action([](ModulProvider &p) { p.setCoilCount(0); p.onWriteAllCoils(5); })
                                         << QStringList();
    // A value other than 0 or 1 is allowed: 7 switches the coil on and goes out as 1.
    QTest::newRow("one coil on") << Action([](ModulProvider &p) { p.onWriteOneCoil(3, 7); })
                                 << QStringList{"5 3 =1"};
    // Only the low 16 bits of the value decide. 0x10000 leaves 0 there, so the coil is switched
    // off.
    QTest::newRow("one coil, only high bits") << Action([](ModulProvider &p) { p.onWriteOneCoil(3, 0x10000); })
                                              << QStringList{"5 3 =0"};
    // 0x1FFFF loses its top bit and 0xFFFF, which is 65535, is written without an error.
    QTest::newRow("register, low 16 bits")
        << Action([](ModulProvider &p) { p.onWriteHoldingRegs(0x600, 0x1FFFF); })
        << QStringList{"6 1536 =65535"};
}

// Writes go out one request each, in order, and their replies are
// released.
void tst_ModulProvider::writes()
{
    QFETCH(Action, action);
    QFETCH(QStringList, requests);

    QVERIFY(start());
    QSignalSpy errors(m_provider.get(), &ModulProvider::errorString);
    action(*m_provider);
    QVERIFY(repliesReleased(*m_client));
    QCOMPARE(logged(*m_sim), requests);
    QCOMPARE(errors.count(), 0);
}

void tst_ModulProvider::setters()
{
    ModulProvider provider(nullptr);
    QCOMPARE(provider.serverAddress(), 1);
    // Valid addresses run from 1 to 247. Modbus keeps 0 for broadcast and reserves 248 and up, so
    // both neighbours of the range are refused.
    QVERIFY(!provider.setServerAddress(0));
    QVERIFY(!provider.setServerAddress(248));
    QVERIFY(provider.setServerAddress(247));
    QCOMPARE(provider.serverAddress(), 247);

    QCOMPARE(provider.coilCount(), 0);
    // coilBits() is a 32-bit mask with one bit per coil, hence the limit of 32.
    QVERIFY(!provider.setCoilCount(33));
    QVERIFY(!provider.setCoilCount(-1));
    QVERIFY(provider.setCoilCount(32));
    QCOMPARE(provider.coilCount(), 32);

    // Without a client nothing is sent and nothing is reported.
    QSignalSpy errors(&provider, &ModulProvider::errorString);
    // Coils are still at 32 and inputs now at 2, so the reads cannot stop early on a zero count.
    // The null client alone must stop them.
    provider.setInputCount(2);
    provider.onReadAllCoils();
    provider.onReadInputs();
    provider.onWriteAllCoils(1);
    provider.onWriteHoldingRegs(512, 1);
    QCOMPARE(errors.count(), 0);
}

void tst_ModulProvider::refusedByTheClient_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("coils") << Action([](ModulProvider &p) { p.onReadAllCoils(); })
                           << QStringLiteral("Ошибка чтения выходов");
    QTest::newRow("inputs") << Action([](ModulProvider &p) { p.onReadInputs(); })
                            << QStringLiteral("Ошибка чтения дискретных входов");
    QTest::newRow("analog inputs") << Action([](ModulProvider &p) { p.onReadAnalogInputs(); })
                                   << QStringLiteral("Ошибка чтения аналоговых входов");
    QTest::newRow("holding") << Action([](ModulProvider &p) { p.onReadHoldingRegs(512, 1); })
                             << QStringLiteral("Ошибка чтения регистров");
    QTest::newRow("coil write") << Action([](ModulProvider &p) { p.onWriteOneCoil(0, 1); })
                                << QStringLiteral("Ошибка записи: ");
    QTest::newRow("register write") << Action([](ModulProvider &p) { p.onWriteHoldingRegs(512, 1); })
                                    << QStringLiteral("Ошибка записи: ");
}

// A client that is not connected refuses every request: the slot's text
// followed by the client's own.
void tst_ModulProvider::refusedByTheClient()
{
    QFETCH(Action, action);
    QFETCH(QString, prefix);

    QModbusTcpClient client;
    ModulProvider provider(&client);
    // Counts above zero are needed here, because a read of nothing returns before the client is
    // asked and would give no error.
    provider.setCoilCount(4);
    provider.setInputCount(2);
    provider.setAnalogInputCount(3);
    QSignalSpy errors(&provider, &ModulProvider::errorString);
    action(provider);
    // No wait is needed: the refusal is reported before the slot returns.
    QCOMPARE(errors.count(), 1);
    // Our text of the client's error, not Qt's English one.
    QCOMPARE(client.error(), QModbusDevice::ConnectionError);
    QCOMPARE(errors.at(0).at(0).toString(), prefix + QStringLiteral("Modbus-Ошибка соединения"));
}

void tst_ModulProvider::failedReplies_data()
{
    // An empty object stands for no fault. It serves the rows whose request must never leave the
    // provider.
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("exception on a coil read")
        << QJsonObject{{"function", 1}, {"address", 0}, {"exception", 2}}
        << Action([](ModulProvider &p) { p.onReadAllCoils(); }) << QStringList{"1 0 4"}
        << QStringLiteral("Ошибка чтения: ");
    QTest::newRow("exception on a register read")
        << QJsonObject{{"function", 3}, {"address", 512}, {"exception", 2}}
        << Action([](ModulProvider &p) { p.onReadHoldingRegs(512, 1); }) << QStringList{"3 512 1"}
        << QStringLiteral("Ошибка чтения: ");
    QTest::newRow("silent on a coil read")
        << QJsonObject{{"function", 1}, {"address", 0}, {"silent", true}}
        << Action([](ModulProvider &p) { p.onReadAllCoils(); }) << QStringList{"1 0 4"}
        << QStringLiteral("Ошибка чтения: ");
    // The message gives the address as four hex digits, so register 512 reads 0x0200. An exception
    // is a definite refusal and says "not written", unlike the silent row further down, which says
    // "not confirmed".
    QTest::newRow("exception on a register write")
        << QJsonObject{{"function", 6}, {"address", 512}, {"exception", 3}}
        << Action([](ModulProvider &p) { p.onWriteHoldingRegs(512, 9); }) << QStringList{"6 512 =9"}
        << QStringLiteral("Не записано: ID:%1 регистр 0x0200 - Write response error: ").arg(Unit);
    QTest::newRow("exception on a coil write")
        << QJsonObject{{"function", 5}, {"address", 2}, {"exception", 2}}
        << Action([](ModulProvider &p) { p.onWriteOneCoil(2, 1); }) << QStringList{"5 2 =1"}
        << QStringLiteral("Не записано: ID:%1 выход 0x0002 - Write response error: ").arg(Unit);
    // The module may have written what it did not answer.
    QTest::newRow("silent on a register write")
        << QJsonObject{{"function", 6}, {"address", 512}, {"silent", true}}
        << Action([](ModulProvider &p) { p.onWriteHoldingRegs(512, 9); }) << QStringList{"6 512 =9"}
        << QStringLiteral("Не подтверждено: ID:%1 регистр 0x0200 - Write response error: запись не подтверждена")
               .arg(Unit);
    // An address past 0xFFFF would wrap round to another register.
    QTest::newRow("register write past the address space")
        << QJsonObject() << Action([](ModulProvider &p) { p.onWriteHoldingRegs(0x10200, 9); })
        << QStringList() << QStringLiteral("Ошибка записи: адрес вне диапазона");
    // Cut to 16 bits, 0x10000 would switch coil 0, just as 0x10200 in the row above would hit
    // register 0x0200.
    QTest::newRow("coil write past the address space")
        << QJsonObject() << Action([](ModulProvider &p) { p.onWriteOneCoil(0x10000, 1); })
        << QStringList() << QStringLiteral("Ошибка записи: адрес вне диапазона");
    // The start address fits, but the second register would lie at 0x10000. Start and count
    // therefore have to be checked together.
    QTest::newRow("register read past the address space")
        << QJsonObject() << Action([](ModulProvider &p) { p.onReadHoldingRegs(0xFFFF, 2); })
        << QStringList() << QStringLiteral("Ошибка чтения регистров: адрес вне диапазона");
}

// A failed reply is reported once, changes nothing and is released.
void tst_ModulProvider::failedReplies()
{
    QFETCH(QJsonObject, fault);
    QFETCH(Action, action);
    QFETCH(QStringList, requests);
    QFETCH(QString, prefix);

    // An empty fault becomes an empty list, not a list holding an empty object. The 1000 ms
    // timeout lets the silent rows fail well within the 15 seconds that repliesReleased() allows.
    QVERIFY(start(fault.isEmpty() ? QJsonArray() : QJsonArray{fault}, 1000));
    QSignalSpy errors(m_provider.get(), &ModulProvider::errorString);
    action(*m_provider);
    QVERIFY(repliesReleased(*m_client));
    QCOMPARE(errors.count(), 1);
    const QString text = errors.at(0).at(0).toString();
    QVERIFY2(text.startsWith(prefix), qPrintable(text));
    // The range errors are complete as they stand. The other messages must go on after the prefix
    // and name the cause.
    if (!prefix.endsWith(QStringLiteral("диапазона")))
        QVERIFY2(text.size() > prefix.size(), qPrintable(text));
    if (fault.value("silent").toBool())
        QVERIFY2(text.contains(QStringLiteral("Modbus-Ошибка таймаута")), qPrintable(text));
    // A silent request is logged too, and exactly once: a resend after the timeout would add a
    // second line and fail the row.
    QCOMPARE(logged(*m_sim), requests);
    QCOMPARE(m_provider->coilBits(), quint32(0));
    QVERIFY(m_provider->inputs().isEmpty());
}

// Once the lent client is gone, the slots send nothing.
void tst_ModulProvider::clientGone()
{
    QVERIFY(start());
    QSignalSpy errors(m_provider.get(), &ModulProvider::errorString);
    // Nobody tells the provider that its client is deleted. It has to notice by itself, and
    // client() must then return null, not a dangling pointer.
    m_client.reset();
    QVERIFY(!m_provider->client());
    m_provider->onReadAllCoils();
    m_provider->onReadInputs();
    m_provider->onReadAnalogInputs();
    m_provider->onReadHoldingRegs(512, 1);
    m_provider->onWriteAllCoils(5);
    m_provider->onWriteOneCoil(0, 1);
    m_provider->onWriteHoldingRegs(512, 1);
    QCOMPARE(errors.count(), 0);
    QVERIFY(m_sim->requests().isEmpty());
}

// Supplies main() with the application object and event loop the tests need. The .moc include has
// to follow because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(tst_ModulProvider)
#include "tst_modulprovider.moc"
