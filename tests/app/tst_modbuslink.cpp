/*
 * Drives a real main window through its Modbus connection and checks what the user would see: the
 * client object, the run log, the enabled menu actions and the message boxes. Each test writes the
 * settings store first and builds the window afterwards, so the values under test reach the client
 * through the window's own settings. The other end is a simulator process on TCP or on a
 * pseudo-terminal, a port that refuses connections, or nothing at all. The tests share one
 * temporary folder for profiles, settings and links, while the store and the list of serial ports
 * are reset around each test.
 */
#include <QtTest>

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QStatusBar>
#include <QTemporaryDir>

#include "gatedline.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "ptypair.h"
#include "serialports.h"
#include "simprocess.h"
#include "windowfixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The main window's Modbus client: connecting over TCP and RTU (against
// the simulator), the connection actions, errors and the watchdog.
class tst_modbuslink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tcpConnectAndDisconnect();
    void connectWhileConnectedKeepsTheClient();
    void clientErrorClosesTheConnection();
    void lostConnectionIsReported();
    void supersededClientErrorKeepsCurrentConnection();
    void watchdogFiresWhenNobodyListens();
    void rtuConnectAndRead_data();
    void rtuConnectAndRead();
    // Qt Test finds a test's rows by the slot name with _data added, so this forwarder gives the
    // auto-connect test the same two rows as the RTU test.
    void autoConnectOpensPresentPort_data() { rtuConnectAndRead_data(); }
    void autoConnectOpensPresentPort();
    void serialRefusals_data();
    void serialRefusals();
    void serialParameters_data();
    void serialParameters();

private:
    QString profile();
    // The name the program is to open the pty's program end by: its own,
    // added to the port list, or a link to it named as no driver names a
    // port, which no port list shows.
    QString portName(const PtyPair &pty, bool listed);
    // open, close, RTU configurator, port set-up
    static QList<bool> actionStates(MainWindow &w);

    // Shared by all tests of the run and removed with the object. Files and links made by one data
    // row are still there for the next, so code that creates a link here removes the old one
    // first.
    QTemporaryDir m_dir;
};

namespace {

// A TCP port on 127.0.0.1 on which nobody listens, for as long as the
// object lives: the port is bound (without SO_REUSEADDR, so nobody else
// gets it) but never listened on, so every connect to it is refused.
class DeadPort
{
public:
    DeadPort()
    {
        // On a failure at any step m_port stays 0, which the user of the class has to check before
        // relying on the port.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 asks the kernel to pick a free port; getsockname then tells which one it was.
        addr.sin_port = 0;
        socklen_t size = sizeof addr;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &size) == 0)
            m_port = ntohs(addr.sin_port);
    }
    // Closing the socket gives the port back, so the object has to outlive every connect that is
    // meant to be refused.
    ~DeadPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time, perhaps after the number has been
    // given to another file.
    DeadPort(const DeadPort &) = delete;
    DeadPort &operator=(const DeadPort &) = delete;

    // In host byte order, or 0 if no port could be reserved.
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace

void tst_modbuslink::initTestCase()
{
    // Resources and the settings folder are set up once, before any window exists. The folder has
    // to be redirected before the first access to the store, so that the tests work on a store
    // inside m_dir.
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// Every data row starts with an empty store and with a port list that holds only what the test
// adds, so the serial ports of the machine have no influence on the results.
void tst_modbuslink::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

void tst_modbuslink::cleanup()
{
    useSystemSerialPorts();
}

// Writes the simulator's profile and returns the value that the start calls take. It describes one
// unit, number 3, which is why the requests below go to server address 3. A read of two holding
// registers from 512 gives 3 and 6.
QString tst_modbuslink::profile()
{
    QJsonObject unit{{"name", "KX-8AI"}, {"holding", QJsonObject{{"512", 3}, {"513", QJsonArray{6, 0, 0}}}}};
    return SimProcess::writeProfile(m_dir.path(), QJsonObject{{"units", QJsonObject{{"3", unit}}}});
}

// The result follows the order of the texts in the loop, and the expected lists below rely on that
// order. An action that is not found counts as disabled, so a renamed menu entry fails a
// comparison that expects true instead of crashing the test.
QList<bool> tst_modbuslink::actionStates(MainWindow &w)
{
    QList<bool> states;
    for (const char *text : {"&Открыть порт Modbus", "&Закрыть порт Modbus", "RTU Конфигуратор", "&Настройка портов"}) {
        QAction *a = action(w, QString::fromUtf8(text));
        states << (a && a->isEnabled());
    }
    return states;
}

// The RTU configurator follows the connection, like "Закрыть порт Modbus".
static const QList<bool> Built = {true, true, true, true};
// Holds from the moment a connect is started, not only once the link is up: the watchdog test sees
// it on a port that refuses.
static const QList<bool> Connected = {false, true, true, false};
// Differs from Built in the two middle entries: closing and the configurator are enabled in a new
// window, but not after a connection was closed.
static const QList<bool> Disconnected = {true, false, false, true};

void tst_modbuslink::tcpConnectAndDisconnect()
{
    SimProcess sim;
    QVERIFY2(sim.startTcp(profile()), qPrintable(sim.errorString()));
    // The timeout of 1500 ms and the single retry are compared with the client's own values below,
    // which shows that they travel from the store to the client.
    writeTcpStore(sim.port(), {{"Port/TimeOut", 1500}, {"Port/Retries", 1}});
    ModalDialogHelper dialogs;
    MainWindow w;
    // Before the first connect all four actions are enabled, including the one that closes the
    // port.
    QCOMPARE(actionStates(w), Built);

    action(w, QStringLiteral("&Открыть порт Modbus"))->trigger();
    // The cast gives null for a client of another kind, so it also checks that the stored settings
    // led to TCP.
    auto *client = qobject_cast<QModbusTcpClient *>(w.modbusDevice());
    QVERIFY(client);
    QCOMPARE(client->connectionParameter(QModbusDevice::NetworkAddressParameter).toString(),
             QStringLiteral("127.0.0.1"));
    QCOMPARE(client->connectionParameter(QModbusDevice::NetworkPortParameter).toInt(), int(sim.port()));
    QCOMPARE(client->timeout(), 1500);
    QCOMPARE(client->numberOfRetries(), 1);
    // Checked without running the event loop in between: the log line and the action states are
    // set by the trigger itself, while the TCP connection comes up later and has to be waited for.
    QCOMPARE(w.runLog(), QStringList{QStringLiteral("Modbus-Ошибок нет")});
    QCOMPARE(actionStates(w), Connected);
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QModbusDevice::ConnectedState, 10000);

    action(w, QStringLiteral("&Закрыть порт Modbus"))->trigger();
    QCOMPARE(actionStates(w), Disconnected);
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QModbusDevice::UnconnectedState, 10000);

    // A new connect makes a new client; the old one stays valid.
    action(w, QStringLiteral("&Открыть порт Modbus"))->trigger();
    // Comparing the addresses is meaningful because the old client still exists; the memory of a
    // deleted one could have been reused for the new client.
    QVERIFY(w.modbusDevice() != client);
    QTRY_COMPARE_WITH_TIMEOUT(w.modbusDevice()->state(), QModbusDevice::ConnectedState, 10000);
    QCOMPARE(client->state(), QModbusDevice::UnconnectedState);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_modbuslink::connectWhileConnectedKeepsTheClient()
{
    SimProcess sim;
    QVERIFY2(sim.startTcp(profile()), qPrintable(sim.errorString()));
    writeTcpStore(sim.port());
    ModalDialogHelper dialogs;
    MainWindow w;
    QVERIFY(connectAndWait(w));
    QModbusClient *client = w.modbusDevice();

    // The answer is arranged before the call, because a modal box can keep on_Connect from
    // returning until it is closed.
    dialogs.answerMessageBox(QMessageBox::Ok);
    w.on_Connect();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{QStringLiteral("Открытие порта Modbus")});
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Соединение уже установленно!!!")});
    // The refused second connect neither replaces the client nor disturbs its link.
    QCOMPARE(w.modbusDevice(), client);
    QCOMPARE(client->state(), QModbusDevice::ConnectedState);
}

void tst_modbuslink::clientErrorClosesTheConnection()
{
    SimProcess sim;
    QVERIFY2(sim.startTcp(profile()), qPrintable(sim.errorString()));
    writeTcpStore(sim.port());
    ModalDialogHelper dialogs;
    MainWindow w;
    QVERIFY(connectAndWait(w));
    QModbusClient *client = w.modbusDevice();

    // The road never hands the client a request it cannot build: it is
    // refused with a line, and the link takes the next read.
    w.onSetCurrentID(3);
    // A default-constructed unit has an invalid register type, so no request can be built from it.
    w.onReadDataUnit(QModbusDataUnit());
    QVERIFY(w.runLog().last().startsWith(QStringLiteral("Запрос не отправлен: ")));
    // This line would come from the client's own error, so its absence shows that the request was
    // stopped before it reached the client.
    QVERIFY(!w.runLog().contains(QStringLiteral("Modbus-Ошибка протокола")));
    // Register 200 is not in the profile's holding map. Only the beginning of the log line is
    // compared, so the check asks for an answer from the unit and not for a certain value.
    w.onReadDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 200, 1));
    QTRY_VERIFY_WITH_TIMEOUT(w.runLog().last().startsWith(QStringLiteral("Ответ модуля")), 10000);
    QCOMPARE(client->state(), QModbusDevice::ConnectedState);

    // The client refuses such a request sent past the road and reports an
    // error of its own; the connection then closes once the event loop runs.
    QVERIFY(!client->sendReadRequest(QModbusDataUnit(), 1));
    // Still connected straight after the error: the close is put off to the event loop, so the
    // client is not closed from inside its own call. The wait below lets that close happen.
    QCOMPARE(client->state(), QModbusDevice::ConnectedState);
    QVERIFY(w.runLog().contains(QStringLiteral("Modbus-Ошибка протокола")));
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QModbusDevice::UnconnectedState, 10000);
    QCOMPARE(actionStates(w), Disconnected);
}

void tst_modbuslink::lostConnectionIsReported()
{
    SimProcess sim;
    QVERIFY2(sim.startTcp(profile()), qPrintable(sim.errorString()));
    // The 300 ms are also what the watchdog timer is recognised by further down.
    writeTcpStore(sim.port(), {{"Port/TimeWait", 300}});
    ModalDialogHelper dialogs;
    MainWindow w;
    QVERIFY(connectAndWait(w));
    QModbusClient *client = w.modbusDevice();
    // Let the watchdog see the connection up and stop.
    QTimer *watchdog = nullptr;
    // The timer is looked up by its interval. If another timer of the window had 300 ms too, the
    // last one found would be taken, so the value must stay unique among them.
    for (QTimer *t : w.findChildren<QTimer *>()) {
        if (t->interval() == 300)
            watchdog = t;
    }
    QVERIFY(watchdog);
    // Once the watchdog has stopped, the loss can only be reported by the client's error. The
    // check for unexpected dialogs at the end relies on this.
    QTRY_VERIFY_WITH_TIMEOUT(!watchdog->isActive(), 10000);

    sim.stop();
    // The simulator's end is noticed only while events are processed, so the log, the state and
    // the actions are each polled.
    QTRY_VERIFY_WITH_TIMEOUT(w.runLog().contains(QStringLiteral("Modbus-Ошибка соединения")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QModbusDevice::UnconnectedState, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(actionStates(w), Disconnected, 10000);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_modbuslink::supersededClientErrorKeepsCurrentConnection()
{
    SimProcess sim;
    QVERIFY2(sim.startTcp(profile()), qPrintable(sim.errorString()));
    writeTcpStore(sim.port());
    ModalDialogHelper dialogs;
    MainWindow w;
    QVERIFY(connectAndWait(w));
    // The pointer is used again after the disconnect and a second connect, which works because the
    // window keeps superseded clients alive.
    QModbusClient *old = w.modbusDevice();
    QVERIFY(disconnectAndWait(w));
    QVERIFY(connectAndWait(w));
    QModbusClient *current = w.modbusDevice();

    // A tool that was lent the old client still uses it.
    const int logged = w.runLog().size();
    // The old client is not connected, so Qt reports a connection error and returns no reply. The
    // cast gives both sides of the comparison the same type.
    QCOMPARE(old->sendReadRequest(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 1), 3),
             static_cast<QModbusReply *>(nullptr));
    // Taking only the lines after the remembered size leaves out those of the two connects and the
    // disconnect. The old client's error is logged once, but must not close the current link.
    QCOMPARE(w.runLog().mid(logged), QStringList{QStringLiteral("Modbus-Ошибка соединения")});

    // The current connection stays up and serves requests.
    w.onSetCurrentID(3);
    w.onReadDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 1));
    QTRY_VERIFY_WITH_TIMEOUT(w.runLog().last().startsWith(QStringLiteral("Ответ модуля")), 10000);
    QCOMPARE(current->state(), QModbusDevice::ConnectedState);
    QCOMPARE(actionStates(w), Connected);
}

void tst_modbuslink::watchdogFiresWhenNobodyListens()
{
    // Declared before the window and so destroyed after it: the port stays reserved for as long as
    // the client may try to connect.
    const DeadPort dead;
    const quint16 port = dead.port();
    QVERIFY(port != 0);
    writeTcpStore(port, {{"Port/TimeWait", 300}});
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    MainWindow w;
    w.on_Connect();
    // The actions follow the attempt, so the window looks connected although the port refuses. The
    // watchdog has to bring them back.
    QCOMPARE(actionStates(w), Connected);

    // With a TimeWait of 300 ms the box is due long before the 15 seconds are over; the rest is
    // room for a slow machine.
    QVERIFY(dialogs.waitAnswered(1, 15000));
    QCOMPARE(dialogs.titles(), QStringList{QStringLiteral("Контроль соединения")});
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Превышенно время соединения или неверно указан порт!")});
    QCOMPARE(actionStates(w), Disconnected);
    QVERIFY(w.runLog().contains(QStringLiteral("Modbus-Ошибка соединения")));
    // Asks only for a state other than connected, as the client may still be closing at this
    // point.
    QVERIFY(w.modbusDevice()->state() != QModbusDevice::ConnectedState);
}

void tst_modbuslink::rtuConnectAndRead_data()
{
    QTest::addColumn<bool>("listed");
    QTest::newRow("pty in the port list") << true;
    // The way /dev/serial/by-id names an adapter.
    QTest::newRow("link of another name, not listed") << false;
}

// An empty result means that the set-up failed, and the callers check for it. In the unlisted case
// the port list has to be empty as well, otherwise the row would not show that a port can be
// opened without being listed.
QString tst_modbuslink::portName(const PtyPair &pty, bool listed)
{
    if (listed) {
        addSerialPortName(pty.programEnd());
        return pty.programEnd();
    }
    const QString link = m_dir.filePath(QStringLiteral("usb-Maker_RS485_A1B2-if00-port0"));
    // Creating a link fails if the name is taken, and the link of an earlier row or test points to
    // a pty that is gone.
    QFile::remove(link);
    if (!QFile::link(pty.programEnd(), link) || !serialPortNames().isEmpty())
        return QString();
    return link;
}

void tst_modbuslink::rtuConnectAndRead()
{
    QFETCH(bool, listed);
    PtyPair pty;
    QVERIFY2(pty.open(), qPrintable(pty.errorString()));
    SimProcess sim;
    QVERIFY2(sim.startRtu(profile(), pty.simEnd()), qPrintable(sim.errorString()));
    const QString port = portName(pty, listed);
    QVERIFY(!port.isEmpty());
    // No connection type is stored, so this also relies on serial being the default.
    writeStore({{"Port/NamePort", port}, {"Port/TimeOut", 1000}});

    ModalDialogHelper dialogs;
    MainWindow w;
    w.on_Connect();
    auto *client = qobject_cast<RtuClient *>(w.modbusDevice());
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QModbusDevice::ConnectedState, 10000);
    QCOMPARE(actionStates(w), Connected);

    QModbusDataUnit read;
    // Asks unit 3 for two registers from 512. The profile holds 3 at 512 and 6 at 513, hence the
    // expected values 3, 6.
    QCOMPARE(askAndWait(client, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 512, 2), 3, false, &read),
             QModbusDevice::NoError);
    QCOMPARE(read.values(), (QVector<quint16>{3, 6}));
    // Exactly one request reached the simulator, so the answer was not the result of a retry and
    // the window sent nothing by itself.
    QCOMPARE(sim.requests().size(), 1);
    QCOMPARE(sim.requests().first().address, 512);

    w.on_Disconnect();
    // Compared without waiting, unlike over TCP: the serial port is already closed when
    // on_Disconnect returns.
    QCOMPARE(client->state(), QModbusDevice::UnconnectedState);
    QCOMPARE(actionStates(w), Disconnected);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// No simulator runs here. Opening the terminal is enough for an RTU client to count as connected,
// whether or not a unit answers.
void tst_modbuslink::autoConnectOpensPresentPort()
{
    QFETCH(bool, listed);
    PtyPair pty;
    QVERIFY2(pty.open(), qPrintable(pty.errorString()));
    const QString port = portName(pty, listed);
    QVERIFY(!port.isEmpty());
    writeStore({{"Port/NamePort", port}, {"Port/AutoConnect", true}});

    ModalDialogHelper dialogs;
    MainWindow w;
    // Nothing calls on_Connect and no events are processed in between, so the connection was made
    // while the window was being built.
    QVERIFY(w.modbusDevice());
    QCOMPARE(w.modbusDevice()->state(), QModbusDevice::ConnectedState);
    // Start-up messages before the auto-connect are not in the run log.
    QCOMPARE(w.runLog(), QStringList{QStringLiteral("Modbus-Ошибок нет")});
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_modbuslink::serialRefusals_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("name");        // {dir}: the test's folder
    QTest::addColumn<bool>("autoConnect");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString open = QStringLiteral("Открытие порта Modbus");
    const QString device = QStringLiteral("Modbus устройства");
    const QString unknown = QStringLiteral("Неизвесное имя порта!\r\nНет последовательного порта: ");
    // With an empty port list the refusal is about missing ports, whatever name is configured.
    QTest::newRow("no port") << QStringList{} << "{dir}/ttyUSB0" << false << open << "Не доступных портов";
    QTest::newRow("unknown name") << QStringList{"ttyS1"} << "USB0" << false << device << unknown + "USB0";
    // Same name and list as the row before; only the stored auto-connect flag differs, and with it
    // the wording.
    QTest::newRow("unknown name, auto-connect")
        << QStringList{"ttyS1"} << "USB0" << true << device
        << "Неизвесное имя порта!\r\n или нет соединения\r\nНет последовательного порта: USB0";
    // This row and the next pin down how COM names are matched: in capitals and from the first
    // character on.
    QTest::newRow("lower-case com") << QStringList{"ttyS1"} << "com1" << false << device << unknown + "com1";
    QTest::newRow("COM inside another name")
        << QStringList{"ttyS1"} << "XCOM1" << false << device << unknown + "XCOM1";
    // Names the program took for ports by what they contain.
    QTest::newRow("listed, no such file")
        << QStringList{"ttyS1", "{dir}/ttyUSB9"} << "{dir}/ttyUSB9" << false << device << unknown + "{dir}/ttyUSB9";
    QTest::newRow("plain file") << QStringList{"ttyS1"} << "{dir}/ttyUSB0" << false << device
                                << unknown + "{dir}/ttyUSB0";
    QTest::newRow("link to nothing") << QStringList{"ttyS1"} << "{dir}/ttyACM0" << false << device
                                     << unknown + "{dir}/ttyACM0";
    // A character device that opens without trouble, so existing and being a device are not
    // enough: it has to be a terminal.
    QTest::newRow("device, no terminal") << QStringList{"ttyS1"} << "/dev/null" << false << device
                                         << unknown + "/dev/null";
    // Stands for whatever terminal the process was started from, so it is refused although it can
    // be one.
    QTest::newRow("controlling terminal") << QStringList{"ttyS1"} << "/dev/tty" << false << device
                                          << unknown + "/dev/tty";
    // An empty title marks the row as accepted: a COM name passes by its form alone, even though
    // it is not in the list.
    QTest::newRow("COM accepted, absent") << QStringList{"ttyS1"} << "COM12" << false << QString() << QString();
}

void tst_modbuslink::serialRefusals()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, name);
    QFETCH(bool, autoConnect);
    QFETCH(QString, title);
    QFETCH(QString, text);

    // A file and a link to nothing with names of ports.
    QFile file(m_dir.filePath(QStringLiteral("ttyUSB0")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString dangling = m_dir.filePath(QStringLiteral("ttyACM0"));
    // The link is left over from the previous row. It has to go, because creating it again would
    // fail.
    QFile::remove(dangling);
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("gone")), dangling));
    name.replace(QLatin1String("{dir}"), m_dir.path());
    text.replace(QLatin1String("{dir}"), m_dir.path());

    // The loop variable is const and replace works in place, so the placeholder is filled in on a
    // copy.
    for (const QString &port : ports)
        addSerialPortName(QString(port).replace(QLatin1String("{dir}"), m_dir.path()));
    // The configured port is no device, so the auto-connect at start stays
    // quiet; the flag only changes the refusal's text.
    writeStore({{"Port/NamePort", name}, {"Port/AutoConnect", autoConnect}, {"Port/TimeWait", 600000}});
    ModalDialogHelper dialogs;
    MainWindow win;

    if (!title.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    win.on_Connect();
    if (title.isEmpty()) {
        auto *client = qobject_cast<RtuClient *>(win.modbusDevice());
        QVERIFY(client);
        QCOMPARE(client->connectionParameter(QModbusDevice::SerialPortNameParameter).toString(), name);
        // The actions take the connected state although no COM12 can be opened here; the accepted
        // name decides.
        QCOMPARE(actionStates(win), Connected);
        QCOMPARE(dialogs.titles(), QStringList());
    } else {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{title});
        QCOMPARE(dialogs.texts(), QStringList{text});
        // A refusal comes before a client is created, so the actions keep their initial state too.
        QVERIFY(!win.modbusDevice());
        QCOMPARE(actionStates(win), Built);
    }
}

void tst_modbuslink::serialParameters_data()
{
    QTest::addColumn<int>("parityIndex");
    QTest::addColumn<int>("stopIndex");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");

    // The stored parity is an index and not Qt's value: index 1 means odd, which is 3 in
    // QSerialPort, and index 2 means even, which is 2 in both.
    QTest::newRow("none, one") << 0 << 1 << int(QSerialPort::NoParity) << int(QSerialPort::OneStop);
    QTest::newRow("odd, two") << 1 << 2 << int(QSerialPort::OddParity) << int(QSerialPort::TwoStop);
    QTest::newRow("even, one and a half") << 2 << 3 << int(QSerialPort::EvenParity)
                                          << int(QSerialPort::OneAndHalfStop);
    // Values beyond the known ones fall back to no parity and one stop bit.
    QTest::newRow("unknown parity, stop 7") << 5 << 7 << int(QSerialPort::NoParity) << int(QSerialPort::OneStop);
    // Stop index 0 does not take that fallback: the client gets -1. A parameter that was not set
    // at all would read as 0.
    QTest::newRow("stop index 0") << 0 << 0 << int(QSerialPort::NoParity) << -1;
}

void tst_modbuslink::serialParameters()
{
    QFETCH(int, parityIndex);
    QFETCH(int, stopIndex);
    QFETCH(int, parity);
    QFETCH(int, stopBits);

    // The list must not be empty, or the connect is refused for lack of ports before the name is
    // looked at.
    addSerialPortName(QStringLiteral("ttyS1"));
    writeStore({{"Port/NamePort", "COM12"}, {"Port/Parity", parityIndex}, {"Port/Stop", stopIndex},
                {"Port/BaudRate", 19200}, {"Port/DataBits", 7}, {"Port/TimeWait", 600000}});
    ModalDialogHelper dialogs;
    MainWindow w;
    w.on_Connect();
    // The port need not open for this test: the parameters can be read from the client in any
    // state.
    QModbusClient *client = w.modbusDevice();
    QVERIFY(client);
    QCOMPARE(client->connectionParameter(QModbusDevice::SerialParityParameter).toInt(), parity);
    QCOMPARE(client->connectionParameter(QModbusDevice::SerialStopBitsParameter).toInt(), stopBits);
    QCOMPARE(client->connectionParameter(QModbusDevice::SerialBaudRateParameter).toInt(), 19200);
    QCOMPARE(client->connectionParameter(QModbusDevice::SerialDataBitsParameter).toInt(), 7);
}

QTEST_MAIN(tst_modbuslink)
#include "tst_modbuslink.moc"
