#include <QComboBox>
#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

#include "connectsettings.h"
#include "dconline.h"
#include "dialogfixture.h"
#include "serialpeer.h"

// The DCON line against a scripted device over a pseudo-terminal pair:
// framing, answer collection, the port group and port failures.
class TestDconLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void framesCommandWithOneCr();
    void collectsAnswers_data();
    void collectsAnswers();
    void takesChecksum_data();
    void takesChecksum();
    void dropsUnendedBytesAfterQuiet();
    void givesUpAnswerThatNeverEnds();
    void keepsAnswerUnderWay();
    void waitsForAnswer_data();
    void waitsForAnswer();
    void preselectsFromSettings_data();
    void preselectsFromSettings();
    void appliesPortGroup();
    void busyPortIsRefusedWithReason();
    void lostPeerClosesPortOnce();

private:
    // Fills a port group and points it at the pair's program end.
    void makeGroup();
    bool openLine();

    SerialPeer *peer = nullptr;
    DconLine *line = nullptr;
    QComboBox combos[5];
    DconLine::PortGroup group;
};

void TestDconLine::init()
{
    peer = new SerialPeer;
    QVERIFY2(peer->openLine(), qPrintable(peer->errorString()));
    line = new DconLine;
    makeGroup();
}

void TestDconLine::cleanup()
{
    delete line;
    line = nullptr;
    delete peer;
    peer = nullptr;
    for (QComboBox &c : combos)
        c.clear();
}

void TestDconLine::makeGroup()
{
    group = {&combos[0], &combos[1], &combos[2], &combos[3], &combos[4]};
    DconLine::fillPortsParameters(group);
    DconLine::fillPortsInfo(group);
}

bool TestDconLine::openLine()
{
    ConnectSettings settings;
    settings.NamePort = peer->programEnd();
    DconLine::setPortSettings(group, settings);
    line->setPortParam(group);
    if (!line->open()) {
        qWarning() << "open failed:" << line->errorString();
        return false;
    }
    return true;
}

void TestDconLine::framesCommandWithOneCr()
{
    QVERIFY(openLine());
    QVERIFY(line->send(QStringLiteral("$01M")));
    QTRY_COMPARE(peer->received(), QByteArray::fromHex("2430314D0D"));

    // A closed line sends nothing and says so.
    line->close();
    QVERIFY(!line->send(QStringLiteral("$02M")));
    peer->write("!\r");
    QCOMPARE(peer->received(), QByteArray::fromHex("2430314D0D"));
}

void TestDconLine::collectsAnswers_data()
{
    QTest::addColumn<QList<SerialPeer::Piece>>("reply");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("noise");   // in hex, in order

    using Pieces = QList<SerialPeer::Piece>;
    QTest::newRow("whole") << Pieces{{0, "!017017\r"}} << QStringList{"!017017"} << QStringList{};
    QTest::newRow("three pieces") << Pieces{{0, "!01"}, {30, "7017"}, {30, "\r"}}
                                  << QStringList{"!017017"} << QStringList{};
    QTest::newRow("two answers in one write")
        << Pieces{{0, "!017017\r!027018\r"}} << QStringList{"!017017", "!027018"} << QStringList{};
    QTest::newRow("zero byte before the answer")
        << Pieces{{0, QByteArray("\0!057024\r", 9)}} << QStringList{"!057024"} << QStringList{"00"};
    QTest::newRow("two noise bytes before the answer")
        << Pieces{{0, "\x13\xFE"}, {30, "!057024\r"}} << QStringList{"!057024"} << QStringList{"13 FE"};
    QTest::newRow("zero byte inside the answer")
        << Pieces{{0, QByteArray("!01\0xyz\r", 8)}} << QStringList{"!01xyz"} << QStringList{"00"};
    QTest::newRow("error and data answers")
        << Pieces{{0, "x?01\r>+001.25\r"}} << QStringList{"?01", ">+001.25"} << QStringList{"78"};
    QTest::newRow("empty line") << Pieces{{0, "\r"}} << QStringList{} << QStringList{"0D"};
    QTest::newRow("stray > before the answer") << Pieces{{0, ">!017017\r"}} << QStringList{"!017017"}
                                               << QStringList{"3E"};
    QTest::newRow("stray ! before the answer") << Pieces{{0, "!"}, {30, "!017017\r"}} << QStringList{"!017017"}
                                               << QStringList{"21"};
    QTest::newRow("stray ? before a refusal") << Pieces{{0, "??01\r"}} << QStringList{"?01"} << QStringList{"3F"};
    QTest::newRow("another address's answer before the asked one's")
        << Pieces{{0, "!0B!xy!017017\r"}} << QStringList{"!017017"} << QStringList{"21 30 42 21 78 79"};
    QTest::newRow("control byte inside the answer")
        << Pieces{{0, "!0170\x13" "17\r"}} << QStringList{"!017017"} << QStringList{"13"};
    QTest::newRow("line without an answer, then one")
        << Pieces{{0, QByteArray("\x13\0\r!01\r", 7)}} << QStringList{"!01"} << QStringList{"13 00 0D"};
}

// An answer is taken from the mark followed by the address asked, else
// from the first mark no other mark follows; what comes before it on its
// line, and its control bytes, are noise, told before the answer.
void TestDconLine::collectsAnswers()
{
    QFETCH(QList<SerialPeer::Piece>, reply);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, noise);
    QVERIFY(openLine());
    QStringList events;
    connect(line, &DconLine::answerReceived, this, [&](const QString &text) { events << text; });
    connect(line, &DconLine::noiseReceived, this,
            [&](const QByteArray &bytes) { events << QStringLiteral("noise ") + DconLine::hexBytes(bytes); });
    QSignalSpy timedOut(line, &DconLine::answerTimedOut);
    peer->answer("^01M", reply);
    line->send(QStringLiteral("^01M"));
    QTRY_COMPARE(events.size(), answers.size() + noise.size());
    QCOMPARE(events.filter(QRegularExpression("^[!?>]")), answers);
    QStringList heardNoise;
    for (const QString &event : qAsConst(events)) {
        if (event.startsWith(QLatin1String("noise ")))
            heardNoise << event.mid(6);
    }
    QCOMPARE(heardNoise, noise);
    // Noise comes before the answer of its line.
    if (!noise.isEmpty() && !answers.isEmpty())
        QVERIFY2(events.first().startsWith(QLatin1String("noise ")), qPrintable(events.join('|')));
    QVERIFY(timedOut.isEmpty());
}

void TestDconLine::takesChecksum_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("plainSize");
    QTest::addColumn<int>("checksum");   // DconLine::Checksum
    QTest::addColumn<QString>("taken");

    const int none = int(DconLine::Checksum::None);
    const int good = int(DconLine::Checksum::Good);
    const int bad = int(DconLine::Checksum::Bad);
    QTest::newRow("configuration, good") << "!0A400600BC" << 9 << good << "!0A400600";
    QTest::newRow("configuration, bad") << "!0A400600BD" << 9 << bad << "!0A400600BD";
    QTest::newRow("configuration, lower-case digits") << "!0A400600bc" << 9 << bad << "!0A400600bc";
    QTest::newRow("configuration, none") << "!0A400600" << 9 << none << "!0A400600";
    QTest::newRow("acknowledgement, another's checksum") << "!0892" << 3 << bad << "!0892";
    QTest::newRow("acknowledgement of 08, good") << "!0889" << 3 << good << "!08";
    QTest::newRow("name, good") << "!0A7060DA3" << -1 << good << "!0A7060D";
    QTest::newRow("name, no checksum") << "!017017" << -1 << none << "!017017";
    QTest::newRow("name too short to hold one") << "!0A" << -1 << none << "!0A";
}

// The DCON checksum: the sum of the bytes before it, mod 0x100, as two
// upper-case hex digits.
void TestDconLine::takesChecksum()
{
    QFETCH(QString, answer);
    QFETCH(int, plainSize);
    QFETCH(int, checksum);
    QFETCH(QString, taken);
    QCOMPARE(int(DconLine::takeChecksum(answer, plainSize)), checksum);
    QCOMPARE(answer, taken);
}

void TestDconLine::dropsUnendedBytesAfterQuiet()
{
    QVERIFY(openLine());
    QSignalSpy received(line, &DconLine::answerReceived);
    QSignalSpy timedOut(line, &DconLine::answerTimedOut);
    peer->write("!0170");
    QTRY_COMPARE_WITH_TIMEOUT(timedOut.count(), 1, 10000);
    QCOMPARE(timedOut.at(0).at(0).toString(), QStringLiteral("!0170"));
    QVERIFY(received.isEmpty());

    // The next answer starts clean.
    peer->write("!027018\r");
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("!027018"));
    QCOMPARE(timedOut.count(), 1);
}

// A device that babbles without ever sending CR, never quiet for long:
// the answer is given up once, with its first MaxAnswerBytes, and the
// rest of it is dropped without a word, however long it goes on; once it
// is quiet (or its CR comes) the next answer is clean. The device keeps
// its own pace on its own thread, however late a loaded machine runs the
// test's.
void TestDconLine::givesUpAnswerThatNeverEnds()
{
    QVERIFY(openLine());
    QSignalSpy received(line, &DconLine::answerReceived);
    QSignalSpy timedOut(line, &DconLine::answerTimedOut);
    const int piece = 256;
    for (int sent = 0; sent < 4 * DconLine::MaxAnswerBytes; sent += piece)
        peer->write(QByteArray(piece, 'x'), 20);
    // Quiet for three time-outs, then an answer.
    peer->write("!027018\r", 3 * DconLine::answerTimeoutMs());
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
    QCOMPARE(timedOut.count(), 1);
    QCOMPARE(timedOut.at(0).at(0).toString(), QString(DconLine::MaxAnswerBytes, QLatin1Char('x')));
    // The quiet ended the answer, saying nothing more.
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("!027018"));

    // 2 MB without CR in one go, then its CR and an answer: one time-out.
    peer->write(QByteArray(2 << 20, 'y') + "\r!037019\r");
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 60000);
    QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("!037019"));
    QCOMPARE(timedOut.count(), 2);
    QCOMPARE(timedOut.at(1).at(0).toString(), QString(DconLine::MaxAnswerBytes, QLatin1Char('y')));
}

// An answer whose first bytes came before the next command and whose CR
// came after it is one answer, not lost to the command.
void TestDconLine::keepsAnswerUnderWay()
{
    QVERIFY(openLine());
    QSignalSpy received(line, &DconLine::answerReceived);
    QSignalSpy timedOut(line, &DconLine::answerTimedOut);
    QSignalSpy arrived(line->port(), &QSerialPort::readyRead);
    peer->write("!01");
    QTRY_VERIFY(!arrived.isEmpty());
    peer->answer("^02M", {{0, "7017\r"}, {30, "!027018\r"}});
    QVERIFY(line->send(QStringLiteral("^02M")));
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("!017017"));
    QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("!027018"));
    QVERIFY(timedOut.isEmpty());
}

void TestDconLine::waitsForAnswer_data()
{
    QTest::addColumn<QList<SerialPeer::Piece>>("reply");
    QTest::addColumn<bool>("taken");          // the owner ends the wait at each answer
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("timedOut");
    QTest::addColumn<int>("noAnswer");

    using Pieces = QList<SerialPeer::Piece>;
    QTest::newRow("answered") << Pieces{{0, "!01\r"}} << true << QStringList{"!01"} << 0 << 0;
    QTest::newRow("silent") << Pieces{} << true << QStringList{} << 0 << 1;
    QTest::newRow("answer not the one waited for")
        << Pieces{{0, "!02\r"}} << false << QStringList{"!02"} << 0 << 1;
    // The window is 300 ms: the answer starts well inside it and ends after
    // it, well within the line's quiet time (a loaded machine may stretch
    // either gap).
    QTest::newRow("under way at the window's end, taken")
        << Pieces{{50, "!0"}, {350, "1\r"}} << true << QStringList{"!01"} << 0 << 0;
    QTest::newRow("under way at the window's end, not taken")
        << Pieces{{50, "!0"}, {350, "2\r"}} << false << QStringList{"!02"} << 0 << 1;
    QTest::newRow("under way, never ended") << Pieces{{50, "!0"}} << true << QStringList{} << 1 << 1;
}

// A command sent with ask() waits for its answer; noAnswer() comes once,
// when no answer the owner took has come in the window, and only after an
// answer under way then has ended.
void TestDconLine::waitsForAnswer()
{
    QFETCH(QList<SerialPeer::Piece>, reply);
    QFETCH(bool, taken);
    QFETCH(QStringList, answers);
    QFETCH(int, timedOut);
    QFETCH(int, noAnswer);

    QVERIFY(openLine());
    QStringList got;
    int noAnswers = 0;
    int timeOuts = 0;
    connect(line, &DconLine::answerReceived, this, [&](const QString &text) {
        got << text;
        if (taken)
            line->endWait();
    });
    connect(line, &DconLine::answerTimedOut, this, [&] { ++timeOuts; });
    connect(line, &DconLine::noAnswer, this, [&] {
        QVERIFY(!line->isWaiting());
        ++noAnswers;
    });
    if (!reply.isEmpty())
        peer->answer("$012", reply);
    QVERIFY(line->ask(QStringLiteral("$012"), 300));
    QVERIFY(line->isWaiting());
    QTRY_VERIFY_WITH_TIMEOUT(!line->isWaiting(), 5000);
    QCOMPARE(got, answers);
    QCOMPARE(timeOuts, timedOut);
    QCOMPARE(noAnswers, noAnswer);

    // Nothing more comes of it: the next answer is just an answer.
    peer->write("!03\r");
    QTRY_COMPARE(got.size(), answers.size() + 1);
    QCOMPARE(noAnswers, noAnswer);

    // A closed line waits for nothing.
    line->close();
    QVERIFY(!line->ask(QStringLiteral("$012"), 200));
    QVERIFY(!line->isWaiting());
}

void TestDconLine::preselectsFromSettings_data()
{
    QTest::addColumn<QVariant>("baud");
    QTest::addColumn<QVariant>("dataBits");
    QTest::addColumn<QVariant>("parity");
    QTest::addColumn<QVariant>("stop");
    QTest::addColumn<QStringList>("shown");   // baud, data bits, parity, stop bits

    QTest::newRow("common") << QVariant(9600u) << QVariant(8) << QVariant(0) << QVariant(1)
                            << QStringList{"9600", "8", "None", "1"};
    QTest::newRow("rate not offered") << QVariant(128000u) << QVariant(7) << QVariant(2)
                                      << QVariant(3)
                                      << QStringList{"1200", "7", "Even", "1,5"};
    QTest::newRow("indexes out of range") << QVariant(115200) << QVariant(9) << QVariant(5)
                                          << QVariant(-1)
                                          << QStringList{"115200", "8", "None", "нет"};
}

void TestDconLine::preselectsFromSettings()
{
    QFETCH(QVariant, baud);
    QFETCH(QVariant, dataBits);
    QFETCH(QVariant, parity);
    QFETCH(QVariant, stop);
    QFETCH(QStringList, shown);

    QCOMPARE(comboItems(group.portName), (QStringList{peer->programEnd(), "Custom"}));
    QCOMPARE(comboItems(group.baudRate).last(), QStringLiteral("Custom"));
    QCOMPARE(group.dataBits->currentText(), QStringLiteral("8"));

    ConnectSettings settings;
    settings.NamePort = QStringLiteral("ttyUSB-missing");
    settings.BaudRate = baud;
    settings.DataBits = dataBits;
    settings.Parity = parity;
    settings.Stop = stop;
    DconLine::setPortSettings(group, settings);
    QCOMPARE(group.portName->currentText(), peer->programEnd());
    QCOMPARE((QStringList{group.baudRate->currentText(), group.dataBits->currentText(),
                          group.parity->currentText(), group.stopBits->currentText()}),
             shown);
}

void TestDconLine::appliesPortGroup()
{
    group.baudRate->setCurrentText(QStringLiteral("19200"));
    group.parity->setCurrentText(QStringLiteral("Odd"));
    group.stopBits->setCurrentText(QStringLiteral("2"));
    group.dataBits->setCurrentText(QStringLiteral("7"));
    line->setPortParam(group);
    QCOMPARE(line->portName(), peer->programEnd());
    QCOMPARE(line->port()->baudRate(), 19200);
    QCOMPARE(line->port()->parity(), QSerialPort::OddParity);
    QCOMPARE(line->port()->stopBits(), QSerialPort::TwoStop);
    QCOMPARE(line->port()->dataBits(), QSerialPort::Data7);
    QVERIFY(!line->isOpen());   // applied only, not opened
}

void TestDconLine::busyPortIsRefusedWithReason()
{
    QSerialPort holder(peer->programEnd());
    QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    ConnectSettings settings;
    settings.NamePort = peer->programEnd();
    DconLine::setPortSettings(group, settings);
    line->setPortParam(group);
    QVERIFY(!line->open());
    QCOMPARE(line->errorString(),
             QStringLiteral("порт %1 занят другой программой или нет прав доступа к нему").arg(peer->programEnd()));
    QVERIFY(!line->isOpen());

    // "Custom" is no port at all.
    group.portName->setCurrentText(QStringLiteral("Custom"));
    line->setPortParam(group);
    QVERIFY(!line->open());
    QVERIFY(!line->errorString().isEmpty());
}

void TestDconLine::lostPeerClosesPortOnce()
{
    QVERIFY(openLine());
    QSignalSpy lost(line, &DconLine::portLost);
    peer->close();
    peer->closeLine();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
    QCOMPARE(lost.at(0).at(0).toString(),
             QStringLiteral("порт %1 потерян: адаптер отключён или линия оборвана").arg(peer->programEnd()));
    QVERIFY(!line->isOpen());
    // No more reports once the port is closed.
    QCoreApplication::processEvents();
    QCOMPARE(lost.count(), 1);
    QVERIFY(!line->send(QStringLiteral("$01M")));
}

QTEST_MAIN(TestDconLine)
#include "tst_dconline.moc"
