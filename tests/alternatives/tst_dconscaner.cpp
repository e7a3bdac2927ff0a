#include <QtTest>

#include <QSerialPort>
#include <QTemporaryDir>

#include "connectsettings.h"
#include "dconscaner.h"
#include "ptypair.h"
#include "serialpeer.h"

// The DCON name scan on its own serial port, against a scripted device on a
// pty pair.
class tst_dconscaner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scansRangeWithoutBlocking();
    void answers_data();
    void answers();
    void answerBegunInWindow();
    void nameChecksum_data();
    void nameChecksum();
    void rangeAsked_data();
    void rangeAsked();
    void stopAfterFirstAddress();
    void portFailures();
    void lostLineEndsScan();
    void recordToPort_data();
    void recordToPort();

private:
    // Settings for the pty with a short answer window.
    ConnectSettings settings(int timeoutMs = 150) const;
    // Opens the scanner's port with the answer window `windowMs` and starts
    // a scan of first..last.
    bool startScan(DCONScaner &scaner, int first, int last, int windowMs = 150) const;

    PtyPair *pty = nullptr;
    SerialPeer *peer = nullptr;
};

namespace {

using Pieces = QList<SerialPeer::Piece>;

// Records what a scanner reports.
struct Listener
{
    explicit Listener(DCONScaner &s)
    {
        QObject::connect(&s, &DCONScaner::changeIndex, [this](int i) { indexes << i; });
        QObject::connect(&s, &DCONScaner::findName, [this](const QString &n) { names << n; });
        QObject::connect(&s, &DCONScaner::changeStatus, [this](const QString &m) { statuses << m; });
        QObject::connect(&s, &DCONScaner::finished, [this] { ++finished; });
    }
    QList<int> indexes;
    QStringList names;
    QStringList statuses;
    int finished = 0;
};

// Sends the request the scan has queued and takes the first bytes of its
// answer before any timer of the scanner can run, so that they are in
// before the end of the answer window is handled, however slowly the peer
// answered: the scan runs in the test's thread, and while the test waits on
// the port itself the event loop does not turn.
bool takeAnswerStart(DCONScaner &scaner)
{
    auto *port = scaner.findChild<QSerialPort *>();
    return port && port->waitForReadyRead(10000);
}

} // namespace

ConnectSettings tst_dconscaner::settings(int timeoutMs) const
{
    ConnectSettings s;
    s.NamePort = pty->programEnd();
    s.BaudRate = 9600u;
    s.TimeOut = timeoutMs;
    return s;
}

bool tst_dconscaner::startScan(DCONScaner &scaner, int first, int last, int windowMs) const
{
    scaner.setPortSettings(settings(windowMs));
    scaner.setRange(first, last);
    if (!scaner.openSerialPort())
        return false;
    scaner.startProcess();
    return true;
}

void tst_dconscaner::init()
{
    pty = new PtyPair;
    QVERIFY2(pty->open(), qPrintable(pty->errorString()));
    peer = new SerialPeer;
    QVERIFY2(peer->open(pty->simEnd()), qPrintable(peer->errorString()));
    // Every module answers its configuration query, without checksums,
    // unless a test scripts it otherwise: a name ending in two hexadecimal
    // digits ("AB") is reported once the configuration says so.
    for (int id = 0; id < 256; ++id) {
        const QByteArray aa = QByteArray::number(id, 16).rightJustified(2, '0').toUpper();
        peer->answer("$" + aa + "2", {{0, "!" + aa + "400600\r"}});
    }
}

void tst_dconscaner::cleanup()
{
    delete peer;
    peer = nullptr;
    delete pty;
    pty = nullptr;
}

void tst_dconscaner::scansRangeWithoutBlocking()
{
    peer->answer("^02M", {{0, "!02NAME\r"}});
    DCONScaner scaner;
    Listener heard(scaner);
    // The event loop takes the answer in its window: a window no loaded
    // machine's hold of the test passes.
    const int windowMs = 3000;
    scaner.setPortSettings(settings(windowMs));
    scaner.setRange(1, 3);
    QVERIFY(scaner.openSerialPort());
    QCOMPARE(heard.statuses, QStringList{QStringLiteral("Порт %1 открыт").arg(pty->programEnd())});

    int ticks = 0;
    QTimer other;
    connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(20);
    scaner.startProcess();
    QVERIFY(scaner.isScanning());   // returned at once
    QTRY_COMPARE_WITH_TIMEOUT(heard.finished, 1, 10 * windowMs);
    QVERIFY(ticks > 0);   // the event loop ran during the scan

    QCOMPARE(peer->received(), QByteArray("^01M\r^02M\r^03M\r"));
    QCOMPARE(heard.indexes, (QList<int>{1, 2, 3}));
    QCOMPARE(heard.names, QStringList{"NAME ID:2"});
    QCoreApplication::processEvents();
    QCOMPARE(heard.finished, 1);

    // The port stays open for another scan.
    peer->clear();
    scaner.startProcess();
    QTRY_COMPARE_WITH_TIMEOUT(heard.finished, 2, 10 * windowMs);
    QCOMPARE(peer->received(), QByteArray("^01M\r^02M\r^03M\r"));
    QVERIFY(scaner.closeSerialPort());
    QCOMPARE(heard.statuses.last(), QStringLiteral("Порт закрыт"));
}

void tst_dconscaner::answers_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QByteArray>("asked");   // the request answered, without CR
    QTest::addColumn<Pieces>("reply");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("told");   // the status after "Порт ... открыт", if any

    QTest::newRow("in pieces") << 5 << 5 << QByteArray("^05M") << Pieces{{0, "!0"}, {30, "5AB"}, {30, "\r"}}
                               << QStringList{"AB ID:5"} << "";
    QTest::newRow("zero byte before it") << 5 << 5 << QByteArray("^05M") << Pieces{{0, QByteArray("\0!05AB\r", 7)}}
                                         << QStringList{"AB ID:5"} << "Помехи: 00";
    QTest::newRow("noise before it") << 5 << 5 << QByteArray("^05M") << Pieces{{0, "\x13\xFE!05AB\r"}}
                                     << QStringList{"AB ID:5"} << "Помехи: 13 FE";
    QTest::newRow("stray > before it") << 5 << 5 << QByteArray("^05M") << Pieces{{0, ">!05AB\r"}}
                                       << QStringList{"AB ID:5"} << "Помехи: 3E";
    QTest::newRow("stray ? before it") << 5 << 5 << QByteArray("^05M") << Pieces{{0, "?!05AB\r"}}
                                       << QStringList{"AB ID:5"} << "Помехи: 3F";
    QTest::newRow("control byte in it") << 5 << 5 << QByteArray("^05M") << Pieces{{0, "!05A\x13" "B\r"}}
                                        << QStringList{"AB ID:5"} << "Помехи: 13";
    QTest::newRow("checksum") << 5 << 5 << QByteArray("^05M") << Pieces{{0, "!05AB09\r"}}
                              << QStringList{"AB ID:5"} << "";
    // Module 01 answers once 02 is asked, that is, once the scanner has
    // given up waiting for it.
    QTest::newRow("late, in the next window")
        << 1 << 2 << QByteArray("^02M") << Pieces{{0, "!01LATE\r"}} << QStringList{}
        << "Модуль 01: поздний ответ, не принят";
    QTest::newRow("another address") << 3 << 3 << QByteArray("^03M") << Pieces{{0, "!1FOTHER\r"}} << QStringList{}
                                     << "Модуль 03: ответ с другим адресом (1F), не принят";
    QTest::newRow("error answer") << 1 << 1 << QByteArray("^01M") << Pieces{{0, "?01\r"}} << QStringList{} << "";
    QTest::newRow("too short") << 1 << 1 << QByteArray("^01M") << Pieces{{0, "!0\r"}} << QStringList{} << "";
    QTest::newRow("no hex address") << 1 << 1 << QByteArray("^01M") << Pieces{{0, "!ZZN\r"}} << QStringList{} << "";
    QTest::newRow("no CR") << 1 << 1 << QByteArray("^01M") << Pieces{{0, "!01NAME"}} << QStringList{} << "";
}

void tst_dconscaner::answers()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QByteArray, asked);
    QFETCH(Pieces, reply);
    QFETCH(QStringList, names);
    QFETCH(QString, told);

    peer->answer(asked, reply);
    DCONScaner scaner;
    Listener heard(scaner);
    QVERIFY(startScan(scaner, first, last, 500));
    // An answer to the first request begins before its window's end is
    // handled, however late the peer sent it.
    if (asked == QStringLiteral("^%1M").arg(first, 2, 16, QLatin1Char('0')).toUpper().toLatin1())
        QVERIFY(takeAnswerStart(scaner));
    QTRY_COMPARE_WITH_TIMEOUT(heard.finished, 1, 10000);
    if (!told.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(heard.statuses.size(), 2, 5000);
    QCOMPARE(heard.names, names);
    QCOMPARE(heard.statuses.mid(1), told.isEmpty() ? QStringList() : QStringList{told});
}

// An answer whose first bytes came in the window and whose CR comes after
// it is waited for and taken. The order is made, not timed. The first bytes
// are taken before the window's end can be handled (takeAnswerStart()). The
// rest is held until a timer of the test's own has run out: it started
// after the window's timer, in the same thread, and runs twice as long, so
// it runs out after the window's end has been handled. Then the rest is
// taken at once, before the answer's quiet time (500 ms from its first
// bytes, longer than the test's timer) could drop what came.
void tst_dconscaner::answerBegunInWindow()
{
    const int window = 150;
    peer->answer("^01M", {{0, "!01"}});
    DCONScaner scaner;
    Listener heard(scaner);
    QVERIFY(startScan(scaner, 1, 2, window));
    auto *port = scaner.findChild<QSerialPort *>();
    QVERIFY(port);
    QTimer rest;
    rest.setSingleShot(true);
    rest.setTimerType(Qt::PreciseTimer);
    connect(&rest, &QTimer::timeout, [&] {
        peer->write("SLOW\r");
        while (heard.names.isEmpty() && heard.statuses.size() < 2 && port->waitForReadyRead(10000)) {
        }
    });
    rest.start(2 * window);
    QVERIFY(takeAnswerStart(scaner));
    QTRY_COMPARE_WITH_TIMEOUT(heard.finished, 1, 10000);
    QCOMPARE(heard.names, QStringList{"SLOW ID:1"});
    QCOMPARE(heard.statuses.mid(1), QStringList());
    QCOMPARE(peer->received(), QByteArray("^01M\r^02M\r"));
}

void tst_dconscaner::nameChecksum_data()
{
    QTest::addColumn<QByteArray>("name");   // the answer to "^05M"
    QTest::addColumn<Pieces>("config");     // the answer to "$052"
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("told");

    const QString notTaken = QStringLiteral("Модуль 05: ответ на имя (!05AB0A) не принят: режим контрольной суммы "
                                            "не узнан, ");
    const QString badSum = QStringLiteral("Модуль 05: неверная контрольная сумма в ответе на имя (!05AB0A), не принят");
    // "!05AB" sums to 09: "!05AB09" is "AB" with its checksum, "!05AB0A"
    // either the name "AB0A" or "AB" with a damaged checksum.
    QTest::newRow("its checksum: no question")
        << QByteArray("!05AB09\r") << Pieces{} << QByteArray("^05M\r") << QStringList{"AB ID:5"} << "";
    QTest::newRow("not hexadecimal at the end: no question")
        << QByteArray("!05ABCZ\r") << Pieces{} << QByteArray("^05M\r") << QStringList{"ABCZ ID:5"} << "";
    QTest::newRow("module without checksums: the whole name")
        << QByteArray("!05AB0A\r") << Pieces{{0, "!05400600\r"}} << QByteArray("^05M\r$052\r")
        << QStringList{"AB0A ID:5"} << "";
    QTest::newRow("module with checksums: not taken")
        << QByteArray("!05AB0A\r") << Pieces{{0, "!05400640\r"}} << QByteArray("^05M\r$052\r") << QStringList{}
        << badSum;
    QTest::newRow("configuration with its checksum: not taken")
        << QByteArray("!05AB0A\r") << Pieces{{0, "!05400600B0\r"}} << QByteArray("^05M\r$052\r")
        << QStringList{} << badSum;
    QTest::newRow("configuration with a wrong checksum")
        << QByteArray("!05AB0A\r") << Pieces{{0, "!0540060000\r"}} << QByteArray("^05M\r$052\r")
        << QStringList{} << notTaken + "конфигурация не считана, неверная контрольная сумма в ответе !0540060000";
    QTest::newRow("configuration refused")
        << QByteArray("!05AB0A\r") << Pieces{{0, "?05\r"}} << QByteArray("^05M\r$052\r") << QStringList{}
        << notTaken + "конфигурация не считана, модуль ответил ?05";
    QTest::newRow("no configuration")
        << QByteArray("!05AB0A\r") << Pieces{} << QByteArray("^05M\r$052\r") << QStringList{}
        << notTaken + "конфигурация не считана, нет ответа";
    QTest::newRow("no configuration in the answer")
        << QByteArray("!05AB0A\r") << Pieces{{0, "!05NAME\r"}} << QByteArray("^05M\r$052\r") << QStringList{}
        << notTaken + "конфигурация не распознана (NAME)";
}

// A name answer ending in two hexadecimal digits that are not its checksum
// is judged by the module's configuration, as the console judges it: a
// module that works with checksums sent a damaged name.
void tst_dconscaner::nameChecksum()
{
    QFETCH(QByteArray, name);
    QFETCH(Pieces, config);
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, names);
    QFETCH(QString, told);

    peer->answer("^05M", {{0, name}});
    peer->answer("$052", config);
    DCONScaner scaner;
    Listener heard(scaner);
    QVERIFY(startScan(scaner, 5, 5, 500));
    // The name answer, and the configuration when the peer answers it,
    // each begin before their window's end is handled.
    QVERIFY(takeAnswerStart(scaner));
    if (!config.isEmpty() && sent.contains("$052"))
        QVERIFY(takeAnswerStart(scaner));
    QTRY_COMPARE_WITH_TIMEOUT(heard.finished, 1, 10000);
    QCOMPARE(peer->received(), sent);
    QCOMPARE(heard.names, names);
    QCOMPARE(heard.statuses.mid(1), told.isEmpty() ? QStringList() : QStringList{told});
}

void tst_dconscaner::rangeAsked_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QByteArray>("asked");

    QTest::newRow("1..3") << 1 << 3 << QByteArray("^01M\r^02M\r^03M\r");
    QTest::newRow("10, 5: start and the next") << 10 << 5 << QByteArray("^0AM\r^0BM\r");
    QTest::newRow("-3, -1") << -3 << -1 << QByteArray("^00M\r^01M\r");
    QTest::newRow("255, 300: nothing above 255") << 255 << 300 << QByteArray("^FFM\r");
    QTest::newRow("254, 260") << 254 << 260 << QByteArray("^FEM\r^FFM\r");
    QTest::newRow("300, 310: no address to ask") << 300 << 310 << QByteArray();
    QTest::newRow("300, 250: no address to ask") << 300 << 250 << QByteArray();
}

void tst_dconscaner::rangeAsked()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QByteArray, asked);

    DCONScaner scaner;
    Listener heard(scaner);
    QVERIFY(startScan(scaner, first, last));
    QTRY_COMPARE_WITH_TIMEOUT(heard.finished, 1, 10000);
    QTRY_COMPARE(peer->received(), asked);
    QCOMPARE(heard.indexes.size(), asked.count('\r'));
}

void tst_dconscaner::stopAfterFirstAddress()
{
    DCONScaner scaner;
    Listener heard(scaner);
    connect(&scaner, &DCONScaner::changeIndex, &scaner, &DCONScaner::stopProcess);
    QVERIFY(startScan(scaner, 0, 10));
    QTRY_COMPARE_WITH_TIMEOUT(heard.finished, 1, 10000);
    QCOMPARE(heard.indexes, QList<int>{1});
    QTRY_COMPARE(peer->received(), QByteArray("^00M\r"));
    // A new scan on the same port runs whole again.
    disconnect(&scaner, &DCONScaner::changeIndex, &scaner, &DCONScaner::stopProcess);
    scaner.setRange(1, 2);
    scaner.startProcess();
    QTRY_COMPARE_WITH_TIMEOUT(heard.finished, 2, 10000);
    QCOMPARE(heard.indexes, (QList<int>{1, 1, 2}));
}

void tst_dconscaner::portFailures()
{
    DCONScaner scaner;
    Listener heard(scaner);

    // Closing a port that is not open says nothing.
    QVERIFY(!scaner.closeSerialPort());
    QVERIFY(heard.statuses.isEmpty());

    // A scan on the closed port sends nothing and ends at once.
    scaner.setPortSettings(settings());
    scaner.setRange(0, 3);
    scaner.startProcess();
    QCOMPARE(heard.statuses, QStringList{"Порт закрыт"});
    QCOMPARE(heard.finished, 1);
    QVERIFY(heard.indexes.isEmpty());

    // A port held by another, and one that does not exist, give the reason
    // in Russian words.
    QSerialPort holder(pty->programEnd());
    QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    heard.statuses.clear();
    QVERIFY(!scaner.openSerialPort());
    // The missing port is named in the pair's own folder: the serial port
    // takes a lock file named after the path before it opens the device,
    // and a path that every run names alike would be "busy" while another
    // run side by side held that lock.
    ConnectSettings missing = settings();
    missing.NamePort = QFileInfo(pty->programEnd()).absolutePath() + QStringLiteral("/ttyUSB9");
    scaner.setPortSettings(missing);
    QVERIFY(!scaner.openSerialPort());
    QCOMPARE(heard.statuses,
             (QStringList{QStringLiteral("Ошибка! порт %1 занят другой программой или нет прав доступа к нему")
                              .arg(pty->programEnd()),
                          QStringLiteral("Ошибка! порт %1 не найден").arg(missing.NamePort)}));
}

void tst_dconscaner::lostLineEndsScan()
{
    DCONScaner scaner;
    Listener heard(scaner);
    QVERIFY(startScan(scaner, 0, 255, 500));
    QTRY_VERIFY(!heard.indexes.isEmpty());
    peer->close();
    pty->close();
    QTRY_COMPARE_WITH_TIMEOUT(heard.finished, 1, 15000);
    QCOMPARE(heard.statuses.size(), 3);
    QCOMPARE(heard.statuses.at(1), QStringLiteral("Критическая ошибка порт %1 потерян: адаптер отключён или линия "
                                                  "оборвана")
                                       .arg(pty->programEnd()));
    QCOMPARE(heard.statuses.at(2), QStringLiteral("Порт закрыт"));
    const int asked = heard.indexes.size();
    QCoreApplication::processEvents();
    QCOMPARE(heard.finished, 1);
    QCOMPARE(heard.statuses.size(), 3);
    QCOMPARE(heard.indexes.size(), asked);
    QVERIFY(!scaner.closeSerialPort());
}

void tst_dconscaner::recordToPort_data()
{
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("flow");
    QTest::addColumn<int>("portParity");
    QTest::addColumn<int>("portStop");
    QTest::addColumn<int>("portFlow");

    QTest::newRow("odd") << 1 << 1 << 0 << int(QSerialPort::OddParity) << int(QSerialPort::OneStop)
                         << int(QSerialPort::NoFlowControl);
    QTest::newRow("even, two stop bits") << 2 << 2 << 0 << int(QSerialPort::EvenParity) << int(QSerialPort::TwoStop)
                                         << int(QSerialPort::NoFlowControl);
    QTest::newRow("one and a half stop bits") << 0 << 3 << 0 << int(QSerialPort::NoParity)
                                              << int(QSerialPort::OneAndHalfStop) << int(QSerialPort::NoFlowControl);
    QTest::newRow("hardware flow") << 0 << 1 << 1 << int(QSerialPort::NoParity) << int(QSerialPort::OneStop)
                                   << int(QSerialPort::HardwareControl);
    QTest::newRow("software flow") << 0 << 1 << 2 << int(QSerialPort::NoParity) << int(QSerialPort::OneStop)
                                   << int(QSerialPort::SoftwareControl);
}

void tst_dconscaner::recordToPort()
{
    QFETCH(int, parity);
    QFETCH(int, stop);
    QFETCH(int, flow);
    QFETCH(int, portParity);
    QFETCH(int, portStop);
    QFETCH(int, portFlow);

    ConnectSettings s = settings();
    s.Parity = parity;
    s.Stop = stop;
    s.FlowControl = flow;
    s.BaudRate = 19200u;
    s.DataBits = 7;
    DCONScaner scaner;
    scaner.setPortSettings(s);
    scaner.openSerialPort();
    const QSerialPort *port = scaner.serialPort();
    QCOMPARE(int(port->parity()), portParity);
    QCOMPARE(int(port->stopBits()), portStop);
    QCOMPARE(int(port->flowControl()), portFlow);
    QCOMPARE(port->baudRate(), 19200);
    QCOMPARE(int(port->dataBits()), 7);
}

QTEST_MAIN(tst_dconscaner)
#include "tst_dconscaner.moc"
