/*
 * Drives the scanner form through its widgets while a scripted peer at the far end of a
 * pseudo-terminal plays the modules, then checks four things against each other: the form's log,
 * the module list, the status line and the bytes the peer received. Qt Test builds a new peer and
 * form around each data row, so a test starts with the port closed and has to open it before
 * sending. Helpers then type, scan or list a module and click its entry, which puts it in hand for
 * the configuration, address and protocol buttons. Answers arrive through the event loop, so
 * results are mostly awaited with the QTRY macros.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSerialPort>
#include <QSpinBox>
#include <QtTest>

#include "connectsettings.h"
#include "dconform.h"
#include "dconline.h"
#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "serialpeer.h"

using Pieces = QList<SerialPeer::Piece>;

// The DCON scanner against a scripted device over a pseudo-terminal pair.
class TestDconForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this pair around each data row, not just around each test function, so a row
    // can't inherit scripted answers, list entries or a pending command from the row before it.
    void init();
    void cleanup();

    void opensAndClosesPort();
    void scanQueriesRangeInOrder_data();
    void scanQueriesRangeInOrder();
    void stopSendsNothingMore();
    void closingPortEndsScan();
    void lostPeerEndsScanOnce();
    void answersToEntries_data();
    void answersToEntries();
    void scanListsOnlyTheAddressAsked_data();
    void scanListsOnlyTheAddressAsked();
    void nameChecksumTold_data();
    void nameChecksumTold();
    void unendedAnswerTimesOut();
    void switchesListedModulToModbus();
    void configQueryAndNewAddress();
    void configQueryTakesOnlyItsOwnAnswer();
    void operationOutcome_data();
    void operationOutcome();
    void lateConfigAnswerIsNotTaken();
    void lateRefusalIsNotTheNextOnes_data();
    void lateRefusalIsNotTheNextOnes();
    void scanWaitsItsPeriod();
    void strayMarkBeforeAnswer_data();
    void strayMarkBeforeAnswer();
    void highlightIsTheModuleInHand();
    void portSettingsWhileOpen();
    void listingFollowsNewestLine();
    void refusalsSendNothing_data();
    void refusalsSendNothing();

private:
    // Looks a widget up by its object name, which ties the tests to the names used in the form:
    // renaming a widget there breaks the tests at run time, not at compile time.
    template <typename T>
    T *get(const char *name) { return child<T>(form, QLatin1String(name)); }
    QStringList log();
    QStringList entries();
    QString status();
    bool openPort();
    void sendTyped(const QString &com);
    // Lists `answer` (sent to a typed "^AAM" of its address) and clicks
    // its entry.
    void listAndClick(const QByteArray &answer, const QString &entry);
    // Opens the port, takes module 01 ("7017") in hand and reads its
    // configuration, 400600.
    void takeModule1WithConfig();
    // `end` is inclusive, and a begin above the end gives a scan that sends nothing, which several
    // tests use just to get the effects of a scan start. `home` picks "^AAM" queries, otherwise
    // "$AAM" ones go out. The period is text because it goes into a line edit, in milliseconds.
    void scan(int begin, int end, bool home = true, const QString &period = "100");

    // Both objects are owned by the test and live from init() to cleanup(). The peer is the device
    // end of the line, the form the program end.
    SerialPeer *peer = nullptr;
    DconForm *form = nullptr;
};

// The line has to be open before the form gets its settings, since the port name handed to the
// form is the peer's program end. The port itself stays closed here; a test opens it with
// openPort().
void TestDconForm::init()
{
    peer = new SerialPeer;
    QVERIFY2(peer->openLine(), qPrintable(peer->errorString()));
    // Every module answers its configuration query, without checksums,
    // unless a test scripts it otherwise: a name ending in two hexadecimal
    // digits ("7017") is listed once the configuration says so.
    for (int id = 0; id < 256; ++id) {
        // Two upper-case hexadecimal digits, as the form writes addresses: id 10 gives "a", padded
        // "0a", then "0A", so the query scripted is "$0A2" and its answer "!0A400600".
        const QByteArray aa = QByteArray::number(id, 16).rightJustified(2, '0').toUpper();
        peer->answer("$" + aa + "2", {{0, "!" + aa + "400600\r"}});
    }
    form = new DconForm;
    ConnectSettings settings;
    settings.NamePort = peer->programEnd();
    form->setPortSettings(settings);
}

// The form goes first: its serial port is its child and is closed with it, while the peer still
// holds the other end of the line. In the other order the form would see its line break during
// teardown.
void TestDconForm::cleanup()
{
    delete form;
    form = nullptr;
    delete peer;
    peer = nullptr;
}

namespace {

QStringList listItems(QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Keeps the log lines that begin with "->" and drops that mark, so "->^01M" becomes "^01M". The
// result has the same form as the peer's lines(), so what the form says it sent can be compared
// directly with what arrived.
QList<QByteArray> sentIn(const QStringList &log)
{
    QList<QByteArray> sent;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String("->")))
            sent << line.mid(2).toUtf8();
    }
    return sent;
}

} // namespace

QStringList TestDconForm::log()
{
    return listItems(get<QListWidget>("listWidget"));
}

// The entries as displayed, such as "7017 ID:1": the module's name, then its address in decimal,
// although queries and answers carry the address in hexadecimal.
QStringList TestDconForm::entries()
{
    return listItems(get<QListWidget>("listName"));
}

QString TestDconForm::status()
{
    return get<QLabel>("lbStatus")->text();
}

// The button toggles, so this must be called with the port closed; on an open port it would close
// it and return false. The button's text is the evidence that the port opened, and on failure the
// log is printed because it holds the reason.
bool TestDconForm::openPort()
{
    get<QPushButton>("btOpenPort")->click();
    if (get<QPushButton>("btOpenPort")->text() != QStringLiteral("Закрыть порт")) {
        qWarning() << "port not open:" << log();
        return false;
    }
    return true;
}

// Clicking the button runs the form's own send path, so the command is logged and its answer
// awaited as for a user. The text goes out as typed, without a check here.
void TestDconForm::sendTyped(const QString &com)
{
    get<QLineEdit>("edComm")->setText(com);
    get<QPushButton>("btSendCommand")->click();
}

void TestDconForm::listAndClick(const QByteArray &answer, const QString &entry)
{
    // The address is cut from the answer itself: "!017017\r" gives "01" and so the query "^01M".
    // An answer passed in must therefore have its two address digits right after the leading mark.
    const QByteArray query = "^" + answer.mid(1, 2) + "M";
    peer->answer(query, {{0, answer}});
    sendTyped(QString::fromLatin1(query));
    // For a name such as "7017", which ends in hexadecimal digits, the entry appears only after
    // the form has also sent "$012" and got the answer scripted in init(). A caller that counts
    // the peer's lines has to expect both queries.
    QTRY_VERIFY(entries().contains(entry));
    QListWidget *list = get<QListWidget>("listName");
    // The signal is emitted by hand, so this works while the form is not shown and the item has no
    // place on screen. It runs the click handler but does not move the list's highlight;
    // highlightIsTheModuleInHand() uses real mouse and key events for that.
    emit list->itemClicked(list->findItems(entry, Qt::MatchExactly).value(0));
}

void TestDconForm::takeModule1WithConfig()
{
    // A failed check in here leaves only this helper, not the test that called it. Callers
    // therefore look at QTest::currentTestFailed() before they go on.
    QVERIFY(openPort());
    listAndClick("!017017\r", "7017 ID:1");
    peer->answer("$012", {{0, "!01400600\r"}});
    get<QPushButton>("btGetID")->click();
    QTRY_COMPARE(get<QLineEdit>("edConfig")->text(), QStringLiteral("400600"));
}

void TestDconForm::scan(int begin, int end, bool home, const QString &period)
{
    // The click comes last because the form reads the range, the query kind and the period when
    // the scan starts. The scan then runs on the event loop, so this returns while it is still
    // going; callers wait for "End Scane" in the log.
    get<QSpinBox>("edBegin")->setValue(begin);
    get<QSpinBox>("edEnd")->setValue(end);
    get<QRadioButton>(home ? "rbHome" : "rbDoll")->setChecked(true);
    get<QLineEdit>("edScaneTime")->setText(period);
    get<QPushButton>("btFind")->click();
}

void TestDconForm::opensAndClosesPort()
{
    QVERIFY(openPort());
    QCOMPARE(log(), QStringList{QStringLiteral("open ") + peer->programEnd()});
    get<QPushButton>("btOpenPort")->click();
    QCOMPARE(get<QPushButton>("btOpenPort")->text(), QStringLiteral("Открыть порт"));
    QCOMPARE(log().last(), QStringLiteral("...close"));

    // A port someone else holds: the reason is logged, the button stays.
    QSerialPort holder(peer->programEnd());
    // The second QSerialPort takes the same device exclusively, so the form's own attempt fails
    // with a real system error. The check wants text after "Port error: " without fixing its
    // wording.
    QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    get<QPushButton>("btOpenPort")->click();
    QVERIFY2(log().last().startsWith(QStringLiteral("Port error: "))
                 && log().last().size() > QStringLiteral("Port error: ").size(),
             qPrintable(log().last()));
    QCOMPARE(get<QPushButton>("btOpenPort")->text(), QStringLiteral("Открыть порт"));
}

void TestDconForm::scanQueriesRangeInOrder_data()
{
    QTest::addColumn<bool>("home");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    QTest::addColumn<QList<QByteArray>>("queries");

    // The ranges are given in decimal and the queries carry hexadecimal: 10..17 becomes 0A..11,
    // which crosses from 0F to 10 and would show a decimal or one-digit address at once. Both ends
    // are included, so 0..5 makes six queries.
    QTest::newRow("^M 0..5") << true << 0 << 5
                             << QList<QByteArray>{"^00M", "^01M", "^02M", "^03M", "^04M", "^05M"};
    QTest::newRow("$M 10..17") << false << 10 << 17
                               << QList<QByteArray>{"$0AM", "$0BM", "$0CM", "$0DM", "$0EM",
                                                    "$0FM", "$10M", "$11M"};
    // An empty range is no error: the scan still logs its beginning and its end, with no query
    // between them.
    QTest::newRow("start above end") << true << 7 << 3 << QList<QByteArray>{};
}

void TestDconForm::scanQueriesRangeInOrder()
{
    QFETCH(bool, home);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(QList<QByteArray>, queries);

    QVERIFY(openPort());
    scan(begin, end, home);
    // These checks run before control returns to the event loop. They show that the buttons change
    // within the click, that the scan start emptied the log of its "open" line, and that the first
    // query is not yet logged at that moment.
    QVERIFY(!get<QPushButton>("btFind")->isEnabled());
    QVERIFY(get<QPushButton>("btStop")->isEnabled());
    QCOMPARE(log(), QStringList{"Begin scane"});
    QTRY_COMPARE_WITH_TIMEOUT(log().last(), QStringLiteral("End Scane"), 20000);
    QCOMPARE(sentIn(log()), queries);
    // The log is complete by now, but the bytes still have to cross the pseudo-terminal, so the
    // peer's side is awaited rather than compared once.
    QTRY_COMPARE(peer->lines(), queries);
    QVERIFY(get<QPushButton>("btFind")->isEnabled());
    QVERIFY(!get<QPushButton>("btStop")->isEnabled());
}

void TestDconForm::stopSendsNothingMore()
{
    QVERIFY(openPort());
    // 241 silent addresses at 100 ms take about 24 seconds, so the scan is far from done when the
    // button is pressed. That makes "End Scane" within 10 seconds the effect of the stop and not
    // of a finished range.
    scan(0, 240, true);
    QTRY_VERIFY(sentIn(log()).size() >= 2);
    get<QPushButton>("btStop")->click();
    // Counted right after the click and again once the end is logged. A query that slipped out
    // between the two would raise the second count.
    const int sentAtStop = sentIn(log()).size();
    QTRY_COMPARE_WITH_TIMEOUT(log().last(), QStringLiteral("End Scane"), 10000);
    QCOMPARE(sentIn(log()).size(), sentAtStop);
    QTRY_COMPARE(peer->lines(), sentIn(log()));
    QCOMPARE(peer->lines().value(1), QByteArray("^01M"));
}

void TestDconForm::closingPortEndsScan()
{
    QVERIFY(openPort());
    scan(0, 240, true);
    QTRY_VERIFY(!sentIn(log()).isEmpty());
    get<QPushButton>("btOpenPort")->click();   // close
    // Compared without waiting: closing the port has to end the scan within the click itself, with
    // the close logged before the end of the scan.
    QCOMPARE(log().mid(log().size() - 2), (QStringList{"...close", "End Scane"}));
    const QStringList closed = log();
    QVERIFY(get<QPushButton>("btFind")->isEnabled());
    QTRY_COMPARE(peer->lines(), sentIn(closed));
    QCOMPARE(log(), closed);   // the timer is stopped: no more lines
}

void TestDconForm::lostPeerEndsScanOnce()
{
    QVERIFY(openPort());
    scan(0, 240, true);
    QTRY_VERIFY(!sentIn(log()).isEmpty());
    // Closing the peer's end breaks the line while the scan runs, as an unplugged adapter would.
    // The form has to find this out by itself, so its reaction is awaited.
    peer->close();
    peer->closeLine();
    QTRY_COMPARE_WITH_TIMEOUT(log().last(), QStringLiteral("End Scane"), 10000);
    const QStringList lines = log();
    // A broken line can raise several errors in a row. One message is allowed, directly before the
    // end of the scan, and the later processEvents() gives queued signals a chance to add another.
    QCOMPARE(lines.filter(QStringLiteral("Port error: ")).size(), 1);
    QCOMPARE(lines.at(lines.size() - 2),
             QStringLiteral("Port error: порт %1 потерян: адаптер отключён или линия оборвана").arg(peer->programEnd()));
    QCOMPARE(get<QPushButton>("btOpenPort")->text(), QStringLiteral("Открыть порт"));
    QCoreApplication::processEvents();
    QCOMPARE(log(), lines);
}

void TestDconForm::answersToEntries_data()
{
    // The columns are the command typed, the peer's scripted reply, the list afterwards and the
    // log lines that follow the command's own. A piece is a delay in milliseconds and the bytes
    // then written.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Pieces>("reply");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("logged");   // the lines after the command's

    // A name ending in two hexadecimal digits is listed once the module's
    // configuration says it works without checksums.
    QTest::newRow("whole") << "^01M" << Pieces{{0, "!017017\r"}} << QStringList{"7017 ID:1"}
                           << QStringList{"<- !017017", "->$012", "<- !01400600"};
    // The answer is cut inside the address and name and again before the CR. It has to be logged
    // as one line, so the form may not take the end of a read for the end of an answer.
    QTest::newRow("three pieces") << "^01M" << Pieces{{0, "!01"}, {40, "7017"}, {40, "\r"}}
                                  << QStringList{"7017 ID:1"}
                                  << QStringList{"<- !017017", "->$012", "<- !01400600"};
    // The second answer arrives while "$012" is waiting, so it is judged against that query:
    // address 02 is not 01, it is logged as foreign, and the wait goes on until "!01400600" comes.
    QTest::newRow("a second answer nobody asked for")
        << "^01M" << Pieces{{0, "!017017\r!027018\r"}} << QStringList{"7017 ID:1"}
        << QStringList{"<- !017017", "->$012", "<- !027018", "Модуль 01: ответ с другим адресом (02), не принят",
                       "<- !01400600"};
    // The entry shows the address in decimal: 0A becomes ID:10 here, and 12 becomes ID:18 in the
    // control byte row below.
    QTest::newRow("hex address") << "$0AM" << Pieces{{0, "!0A7017\r"}} << QStringList{"7017 ID:10"}
                                 << QStringList{"<- !0A7017", "->$0A2", "<- !0A400600"};
    QTest::newRow("another address") << "^03M" << Pieces{{0, "!0B7018\r"}} << QStringList{}
                                     << QStringList{"<- !0B7018", "Модуль 03: ответ с другим адресом (0B), не принят"};
    // The length 9 is given because the bytes begin with a zero: built from the bare literal, the
    // array would end there and be empty. It counts the zero byte, the seven characters of
    // "!057024" and the CR.
    QTest::newRow("zero byte before the answer")
        << "^05M" << Pieces{{0, QByteArray("\0!057024\r", 9)}} << QStringList{"7024 ID:5"}
        << QStringList{"Помехи: 00", "<- !057024", "->$052", "<- !05400600"};
    QTest::newRow("two noise bytes before the answer")
        << "^05M" << Pieces{{0, "\x13\xFE!057024\r"}} << QStringList{"7024 ID:5"}
        << QStringList{"Помехи: 13 FE", "<- !057024", "->$052", "<- !05400600"};
    QTest::newRow("control byte before the CR")
        << "^12M" << Pieces{{0, "!127024\x13\r"}} << QStringList{"7024 ID:18"}
        << QStringList{"Помехи: 13", "<- !127024", "->$122", "<- !12400600"};
    // The checksum is the low byte of the sum of the characters: "!017017" adds up to 0x151, so
    // "51" is right. A matching checksum settles the question, and no "$012" follows as it does in
    // the rows above.
    QTest::newRow("checksum") << "^01M" << Pieces{{0, "!01701751\r"}} << QStringList{"7017 ID:1"}
                              << QStringList{"<- !01701751", "Модуль 01 отвечает с контрольной суммой"};
    QTest::newRow("not a name query") << "$012" << Pieces{{0, "!01400600\r"}} << QStringList{}
                                      << QStringList{"<- !01400600"};
    // An error answer ends the wait: the log has neither an entry nor a "нет ответа" line after
    // it. The two malformed answers below likewise leave nothing but their own line.
    QTest::newRow("error answer") << "^01M" << Pieces{{0, "?01\r"}} << QStringList{}
                                  << QStringList{"<- ?01"};
    QTest::newRow("too short") << "^01M" << Pieces{{0, "!0\r"}} << QStringList{} << QStringList{"<- !0"};
    QTest::newRow("address not hex") << "^01M" << Pieces{{0, "!G17017\r"}} << QStringList{}
                                     << QStringList{"<- !G17017"};
    QTest::newRow("no answer") << "^01M" << Pieces{} << QStringList{}
                               << QStringList{"Модуль 01: нет ответа на ^01M"};
}

// A typed name query lists the name answer of the address it asked, and
// only that.
void TestDconForm::answersToEntries()
{
    QFETCH(QString, typed);
    QFETCH(Pieces, reply);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, logged);

    QVERIFY(openPort());
    if (!reply.isEmpty())
        peer->answer(typed.toLatin1(), reply);
    sendTyped(typed);
    // The whole log is compared, so an extra line is as much a failure as a missing one: a second
    // query, an undue warning or noise reported twice would show up here.
    const QStringList expected = QStringList{QStringLiteral("open ") + peer->programEnd(), "->" + typed}
                                 + logged;
    QTRY_COMPARE(log(), expected);
    QCOMPARE(entries(), listed);
    QCOMPARE(get<QLineEdit>("edComm")->text(), typed);   // kept
}

void TestDconForm::scanListsOnlyTheAddressAsked_data()
{
    QTest::addColumn<QByteArray>("asked");     // the query answered
    QTest::addColumn<Pieces>("reply");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("logged");   // lines the log holds, in order
    QTest::addColumn<QList<QByteArray>>("sent");

    // What the peer should have been sent when the name settles itself or is refused. Both
    // addresses are asked in either case, so a bad answer from 03 doesn't keep the scan from 04.
    const QList<QByteArray> names{"^03M", "^04M"};
    // "7024" ends in two hexadecimal digits: the configuration tells that
    // they are no checksum.
    const QList<QByteArray> checked{"^03M", "^04M", "$042"};
    QTest::newRow("zero byte before the answer")
        << QByteArray("^04M") << Pieces{{0, QByteArray("\0!047024\r", 9)}} << QStringList{"7024 ID:4"}
        << QStringList{"->^04M", "Помехи: 00", "<- !047024", "->$042", "<- !04400600"} << checked;
    QTest::newRow("two noise bytes before the answer")
        << QByteArray("^04M") << Pieces{{0, "\x13\xFE!047024\r"}} << QStringList{"7024 ID:4"}
        << QStringList{"->^04M", "Помехи: 13 FE", "<- !047024", "->$042", "<- !04400600"} << checked;
    // 0B is 03 with the bit worth 8 set. The answer is well formed, so the address is all that
    // gives it away; listing it would show a module that isn't there.
    QTest::newRow("one bit of the address flipped")
        << QByteArray("^03M") << Pieces{{0, "!0B7018\r"}} << QStringList{}
        << QStringList{"->^03M", "<- !0B7018", "Модуль 03: ответ с другим адресом (0B), не принят", "->^04M"}
        << names;
    // "!047060D" adds up to 0x196, so "96" is its checksum and comes off, leaving "7060D". That
    // name ends in hexadecimal digits too, but since the checksum fits, the configuration is not
    // asked.
    QTest::newRow("checksum")
        << QByteArray("^04M") << Pieces{{0, "!047060D96\r"}} << QStringList{"7060D ID:4"}
        << QStringList{"->^04M", "<- !047060D96", "Модуль 04 отвечает с контрольной суммой"} << names;
    // The answer comes 1.6 s after its query, the period is 1 s.
    QTest::newRow("late answer")
        << QByteArray("^03M") << Pieces{{1600, "!037017\r"}} << QStringList{}
        << QStringList{"->^03M", "->^04M", "<- !037017", "Модуль 03: поздний ответ, не принят"} << names;
}

// The scan lists the name answer of the address it asks, whatever noise
// comes before it and with its checksum taken off; an answer of another
// address or one that comes after its query's window is logged as such.
void TestDconForm::scanListsOnlyTheAddressAsked()
{
    QFETCH(QByteArray, asked);
    QFETCH(Pieces, reply);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, logged);
    QFETCH(QList<QByteArray>, sent);

    QVERIFY(openPort());
    peer->answer(asked, reply);
    // The row's own expectation tells which kind it is. For the late row lateness is the point, so
    // the retry below must not treat it as a stalled machine.
    const bool lateExpected = logged.last().contains(QStringLiteral("поздний"));
    QStringList lines;
    // An answer sent at once is in time unless the machine stalled for a
    // whole period: such a run is detected and tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A new scan empties the log, so after a repeated attempt neither the wait for "End Scane"
        // nor the search for late lines can be satisfied by the attempt before.
        scan(3, 4, true, QStringLiteral("1000"));
        QTRY_COMPARE_WITH_TIMEOUT(log().last(), QStringLiteral("End Scane"), 20000);
        if (lateExpected)
            QTRY_VERIFY_WITH_TIMEOUT(log().contains(logged.last()), 10000);
        lines = log();
        if (lateExpected || (lines.filter(QStringLiteral("поздний")).isEmpty() && entries() == listed))
            break;
        qWarning() << "an answer came late on a loaded machine, tried again:" << lines;
    }
    QCOMPARE(entries(), listed);
    int at = 0;
    for (const QString &line : qAsConst(logged)) {
        // Each search starts at the place of the previous hit, so the expected lines must appear
        // in the given order while other lines may stand between them. Without a hit indexOf()
        // gives -1 and the check names the missing line.
        at = lines.indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("no \"%1\" in order in:\n").arg(line) + lines.join('\n')));
    }
    QCOMPARE(sentIn(lines), sent);
}

void TestDconForm::nameChecksumTold_data()
{
    QTest::addColumn<QByteArray>("name");     // the answer to "^11M"
    QTest::addColumn<Pieces>("config");       // the answer to "$112"
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("told");        // a line the log holds
    QTest::addColumn<QList<QByteArray>>("sent");

    const QList<QByteArray> checked{"^11M", "$112", "^12M"};
    // "53" is the checksum of "!117018", "B1" that of "!11400640".
    QTest::newRow("checksum mode, wrong checksum")
        << QByteArray("!11701864\r") << Pieces{{0, "!11400640B1\r"}} << QStringList{}
        << "Модуль 11: неверная контрольная сумма в ответе на имя (!11701864), не принят" << checked;
    QTest::newRow("checksum mode, right checksum")
        << QByteArray("!11701853\r") << Pieces{{0, "!11400640B1\r"}} << QStringList{"7018 ID:17"}
        << "Модуль 11 отвечает с контрольной суммой" << QList<QByteArray>{"^11M", "^12M"};
    // The same name answer as in the first row, but the configuration comes without a checksum.
    // The "64" then belongs to the name, and "701864" is listed whole at address 0x11, which is
    // 17.
    QTest::newRow("no checksum mode, name ending in hex digits")
        << QByteArray("!11701864\r") << Pieces{{0, "!11400600\r"}} << QStringList{"701864 ID:17"}
        << "<- !11400600" << checked;
    // With the mode unknown, both readings of "64" remain possible. The name is refused and the
    // reason told, rather than one of the two being listed on a guess.
    QTest::newRow("configuration not answered")
        << QByteArray("!11701864\r") << Pieces{} << QStringList{}
        << "Модуль 11: ответ на имя (!11701864) не принят: режим контрольной суммы не узнан, "
           "конфигурация не считана, нет ответа"
        << checked;
}

// A name answer ending in two hexadecimal digits that are not its
// checksum is listed whole only when the module's configuration says it
// works without checksums; the scan goes on after the configuration query.
void TestDconForm::nameChecksumTold()
{
    QFETCH(QByteArray, name);
    QFETCH(Pieces, config);
    QFETCH(QStringList, listed);
    QFETCH(QString, told);
    QFETCH(QList<QByteArray>, sent);

    QVERIFY(openPort());
    peer->answer("^11M", {{0, name}});
    // Takes the place of the answer init() scripted for "$112". The row with no pieces depends on
    // this: without it the module would answer 400600 and the name would be listed.
    peer->answer("$112", config);
    scan(0x11, 0x12, true, QStringLiteral("2000"));
    // Address 12 has no name answer scripted, so the scan waits out its 2 s period there. Its
    // "^12M" in the list of sent queries is the proof that the scan went on after the
    // configuration query.
    QTRY_COMPARE_WITH_TIMEOUT(log().last(), QStringLiteral("End Scane"), 30000);
    QVERIFY2(log().contains(told), qPrintable(log().join('\n')));
    QCOMPARE(entries(), listed);
    QCOMPARE(sentIn(log()), sent);
}

void TestDconForm::unendedAnswerTimesOut()
{
    QVERIFY(openPort());
    // Without a CR the answer never ends, and the form has to give it up by time. The fragment is
    // logged as it stands and not listed.
    peer->answer("^01M", {{0, "!0170"}});
    sendTyped(QStringLiteral("^01M"));
    QTRY_COMPARE_WITH_TIMEOUT(log().last(), QStringLiteral("Time-out: !0170"), 10000);
    QVERIFY(entries().isEmpty());

    peer->answer("^02M", {{0, "!027018\r"}});
    sendTyped(QStringLiteral("^02M"));
    QTRY_COMPARE(entries(), QStringList{"7018 ID:2"});
    // The fragment "!0170" must be gone from the buffer by now. If it were kept, the next line
    // would read "!0170!027018" instead of the clean answer.
    QVERIFY2(log().contains(QStringLiteral("<- !027018")), qPrintable(log().join('\n')));
}

void TestDconForm::switchesListedModulToModbus()
{
    QVERIFY(openPort());
    QVERIFY(!get<QPushButton>("btChangeProtocol")->isEnabled());
    listAndClick("!017017\r", "7017 ID:1");
    QCOMPARE(get<QLineEdit>("edCurID")->text(), QStringLiteral("01"));
    QCOMPARE(get<QSpinBox>("edNewID")->value(), 1);
    QVERIFY(get<QPushButton>("btChangeProtocol")->isEnabled());

    // The switch is asked first, "Нет" the default: Return sends nothing.
    peer->clear();
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString asked;
    ModalDialogHelper dialogs;
    // Set up before the click that brings the box up. The box's text and default button are copied
    // out here because the box closes on the key press and can't be asked afterwards.
    dialogs.answerWith([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        asked = box->text();
        defaultButton = box->standardButton(box->defaultButton());
        QTest::keyClick(box, Qt::Key_Return);
    });
    get<QPushButton>("btChangeProtocol")->click();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(defaultButton, QMessageBox::No);
    QVERIFY2(asked.startsWith(QStringLiteral("Модуль 01 (7017)")), qPrintable(asked));
    QCOMPARE(dialogs.titles(), QStringList{"Перевод в Modbus RTU"});
    QCoreApplication::processEvents();
    QVERIFY2(sentIn(log()).isEmpty() || sentIn(log()).last() != "~01P1", qPrintable(log().join('\n')));
    QCOMPARE(peer->received(), QByteArray());
    QCOMPARE(status(), QString());

    // The same click with an explicit yes sends the command. Together with the first half this
    // shows that the answer to the question, not the click, decides whether anything goes out.
    dialogs.answerMessageBox(QMessageBox::Yes);
    get<QPushButton>("btChangeProtocol")->click();
    QTRY_COMPARE(peer->received(), QByteArray("~01P1\r"));
    QCOMPARE(log().last(), QStringLiteral("->~01P1"));
}

void TestDconForm::configQueryAndNewAddress()
{
    QVERIFY(openPort());
    listAndClick("!017017\r", "7017 ID:1");
    // A new address is sent together with the module's configuration, so the button stays off
    // until that has been read. The "$012" sent while listing does not count; it has to be asked
    // for with the button.
    QVERIFY(!get<QPushButton>("btSetNewID")->isEnabled());

    peer->answer("$012", {{0, "!01400600\r"}});
    get<QPushButton>("btGetID")->click();
    QTRY_COMPARE(get<QLineEdit>("edConfig")->text(), QStringLiteral("400600"));
    QVERIFY(get<QPushButton>("btSetNewID")->isEnabled());
    QCOMPARE(entries(), QStringList{"7017 ID:1"});   // the answer is not listed

    peer->clear();
    // The command is made of "%", the old address 01, the new address 05 and the configuration
    // 400600. The module confirms from its new address, hence "!05" and not "!01".
    peer->answer("%0105400600", {{0, "!05\r"}});
    get<QSpinBox>("edNewID")->setValue(5);
    get<QPushButton>("btSetNewID")->click();
    QTRY_COMPARE(peer->received(), QByteArray("%0105400600\r"));

    // The entry moves to the new address in place; the module in hand and
    // its configuration go with it.
    QTRY_COMPARE(entries(), QStringList{"7017 ID:5"});
    QCOMPARE(status(), QStringLiteral("Модуль 01: установлен новый адрес 05"));
    QCOMPARE(get<QLineEdit>("edCurID")->text(), QStringLiteral("05"));
    QCOMPARE(get<QLineEdit>("edConfig")->text(), QStringLiteral("400600"));
    peer->clear();
    // Asks again to see which address the form now uses: the query has to be "$052", so the module
    // in hand moved along with the displayed entry.
    peer->answer("$052", {{0, "!05400600\r"}});
    get<QPushButton>("btGetID")->click();
    QTRY_COMPARE(status(), QStringLiteral("Модуль 05: конфигурация считана"));
    QCOMPARE(peer->lines(), QList<QByteArray>{"$052"});

    // Another entry: the configuration shown is not its own.
    listAndClick("!027018\r", "7018 ID:2");
    QCOMPARE(get<QLineEdit>("edConfig")->text(), QStringLiteral("TTCCFF"));
    QVERIFY(!get<QPushButton>("btSetNewID")->isEnabled());
}

void TestDconForm::configQueryTakesOnlyItsOwnAnswer()
{
    QVERIFY(openPort());
    listAndClick("!017017\r", "7017 ID:1");

    // An answer of another address is logged, not listed, and the query
    // still waits.
    peer->answer("$012", {{0, "!027018\r"}, {30, "!01400600\r"}});
    get<QPushButton>("btGetID")->click();
    QTRY_COMPARE(get<QLineEdit>("edConfig")->text(), QStringLiteral("400600"));
    QCOMPARE(entries(), (QStringList{"7017 ID:1"}));
    QVERIFY(log().contains(QStringLiteral("Модуль 01: ответ с другим адресом (02), не принят")));

    // An error answer ends the query: a later answer is logged, neither
    // taken nor listed.
    peer->answer("$012", {{0, "?01\r"}, {30, "!01400700\r"}});
    get<QPushButton>("btGetID")->click();
    // Checked straight after the click, before an answer can be handled: asking again drops the
    // configuration read earlier, so a failed query can't leave an old value on display as if it
    // were current.
    QCOMPARE(get<QLineEdit>("edConfig")->text(), QStringLiteral("TTCCFF"));
    QTRY_COMPARE(log().last(), QStringLiteral("Модуль 01: ответ без запроса, не принят"));
    QCOMPARE(entries(), (QStringList{"7017 ID:1"}));
    QCOMPARE(get<QLineEdit>("edConfig")->text(), QStringLiteral("TTCCFF"));
    QVERIFY(!get<QPushButton>("btSetNewID")->isEnabled());

    // A configuration that is not six hex digits is shown but not offered.
    peer->answer("$012", {{0, "!01ABC\r"}});
    get<QPushButton>("btGetID")->click();
    QTRY_COMPARE(get<QLineEdit>("edConfig")->text(), QStringLiteral("ABC"));
    QVERIFY(!get<QPushButton>("btSetNewID")->isEnabled());
}

void TestDconForm::operationOutcome_data()
{
    // The form starts each row with module 01 in hand and 400600 read. The columns give the
    // button, the exact command it sends, the reply, and then the list, the configuration field
    // and the status line once the operation is over.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("command");   // what the button sends
    QTest::addColumn<Pieces>("reply");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("config");       // edConfig afterwards
    QTest::addColumn<QString>("shown");        // the status line

    const QStringList same{"7017 ID:1"};
    QTest::newRow("new address, refused")
        << "btSetNewID" << QByteArray("%0105400600") << Pieces{{0, "?01\r"}} << same << "400600"
        << "Модуль 01: адрес не изменён, модуль ответил ?01";
    // Silence does not prove that nothing happened: the module may have taken the address and its
    // answer been lost. The entry therefore stays at 01 while the message names 05 as the place to
    // look.
    QTest::newRow("new address, no answer")
        << "btSetNewID" << QByteArray("%0105400600") << Pieces{} << same << "400600"
        << "Модуль 01: смена адреса на 05 не подтверждена, нет ответа: модуль мог сменить адрес, "
           "проверьте его по адресу 05";
    QTest::newRow("new address, another address answers")
        << "btSetNewID" << QByteArray("%0105400600") << Pieces{{0, "!0B\r"}} << same << "400600"
        << "Модуль 01: смена адреса на 05 не подтверждена, ответ с другим адресом (0B): модуль мог "
           "сменить адрес, проверьте его по адресу 05";
    // The address is right, but "!01400600" is the form of a configuration answer, and a switch is
    // confirmed by a bare "!01". It leaves the outcome open rather than counting as a yes.
    QTest::newRow("to Modbus, answered with a configuration")
        << "btChangeProtocol" << QByteArray("~01P1") << Pieces{{0, "!01400600\r"}} << same << "400600"
        << "Модуль 01: перевод в Modbus RTU не подтверждён, ответ не на эту команду: модуль мог перейти "
           "на Modbus RTU, проверьте его по Modbus";
    QTest::newRow("same address: configuration only")
        << "btSetNewID" << QByteArray("%0101400600") << Pieces{{0, "!01\r"}} << same << "400600"
        << "Модуль 01: конфигурация установлена";
    // "!01" adds up to 0x82, so "!0182" is a confirmation with its checksum, and "!0183" in the
    // next row is one that was damaged on the way.
    QTest::newRow("same address, checksum")
        << "btSetNewID" << QByteArray("%0101400600") << Pieces{{0, "!0182\r"}} << same << "400600"
        << "Модуль 01: конфигурация установлена";
    QTest::newRow("same address, wrong checksum")
        << "btSetNewID" << QByteArray("%0101400600") << Pieces{{0, "!0183\r"}} << same << "400600"
        << "Модуль 01: конфигурация не подтверждена, неверная контрольная сумма в ответе !0183: модуль "
           "мог её принять, считайте её заново";
    QTest::newRow("to Modbus") << "btChangeProtocol" << QByteArray("~01P1") << Pieces{{0, "!01\r"}}
                               << QStringList{"7017 ID:1 Modbus RTU"} << "400600"
                               << "Модуль 01 переведён в Modbus RTU";
    QTest::newRow("to Modbus, refused")
        << "btChangeProtocol" << QByteArray("~01P1") << Pieces{{0, "?01\r"}} << same << "400600"
        << "Модуль 01: протокол не изменён, модуль ответил ?01";
    // "?01" adds up to 0xA0. The checksum comes off a refusal as well, so the status line reads
    // the same as in the row above.
    QTest::newRow("to Modbus, refused, checksum")
        << "btChangeProtocol" << QByteArray("~01P1") << Pieces{{0, "?01A0\r"}} << same << "400600"
        << "Модуль 01: протокол не изменён, модуль ответил ?01";
    QTest::newRow("to Modbus, no answer")
        << "btChangeProtocol" << QByteArray("~01P1") << Pieces{} << same << "400600"
        << "Модуль 01: перевод в Modbus RTU не подтверждён, нет ответа: модуль мог перейти на Modbus RTU, "
           "проверьте его по Modbus";
    QTest::newRow("configuration, noise before it")
        << "btGetID" << QByteArray("$012") << Pieces{{0, "\x13\xFE!01400700\r"}} << same << "400700"
        << "Модуль 01: конфигурация считана";
    // "!01400700" adds up to 0x1AD, so "AD" is right and 400700 is taken. The next row has "AC",
    // one less, and the value must not be shown.
    QTest::newRow("configuration, checksum")
        << "btGetID" << QByteArray("$012") << Pieces{{0, "!01400700AD\r"}} << same << "400700"
        << "Модуль 01: конфигурация считана";
    QTest::newRow("configuration, wrong checksum")
        << "btGetID" << QByteArray("$012") << Pieces{{0, "!01400700AC\r"}} << same << "TTCCFF"
        << "Модуль 01: конфигурация не считана, неверная контрольная сумма в ответе !01400700AC";
    QTest::newRow("configuration, no answer after a good one")
        << "btGetID" << QByteArray("$012") << Pieces{} << same << "TTCCFF"
        << "Модуль 01: конфигурация не считана, нет ответа";
    QTest::newRow("configuration, refused after a good one")
        << "btGetID" << QByteArray("$012") << Pieces{{0, "?01\r"}} << same << "TTCCFF"
        << "Модуль 01: конфигурация не считана, модуль ответил ?01";
}

// Each operation on the module in hand (its configuration read before)
// says on the status line, with the address, whether it worked; the entry
// changes only when it did, and an answer is never listed as a module.
void TestDconForm::operationOutcome()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, command);
    QFETCH(Pieces, reply);
    QFETCH(QStringList, listed);
    QFETCH(QString, config);
    QFETCH(QString, shown);

    takeModule1WithConfig();
    if (QTest::currentTestFailed())
        return;

    // Drops the answers scripted by init() and by the helper, so the rows without a reply meet a
    // silent module. The received bytes are forgotten too, since the peer's lines are later
    // compared with this one command.
    peer->clearAnswers();
    peer->clear();
    if (!reply.isEmpty())
        peer->answer(command, reply);
    // For "%0105400600" the two characters from position 3 are "05", the new address, so the spin
    // box is set to 5. Commands without "%" don't depend on the box, and it is left at the current
    // address 1.
    get<QSpinBox>("edNewID")->setValue(command.startsWith('%') ? command.mid(3, 2).toInt(nullptr, 16) : 1);
    ModalDialogHelper dialogs;
    if (button == QLatin1String("btChangeProtocol"))
        dialogs.answerMessageBox(QMessageBox::Yes);
    get<QPushButton>(button.toLatin1().constData())->click();
    QVERIFY(status().isEmpty());   // nothing said before the answer
    // Another operation waits its turn: nothing goes out.
    get<QPushButton>("btChangeProtocol")->click();
    QCOMPARE(status(), QStringLiteral("Модуль 01: ждём ответа на предыдущую команду"));
    QTRY_COMPARE_WITH_TIMEOUT(status(), shown, 5000);
    QCOMPARE(peer->lines(), QList<QByteArray>{command});
    QCOMPARE(entries(), listed);
    QCOMPARE(get<QLineEdit>("edConfig")->text(), config);

    // Done: the next operation goes out. After a switch to Modbus left
    // unanswered, its "!01" may be the late answer of the one before: not
    // confirmed; the one after is.
    peer->answer("~01P1", {{0, "!01\r"}});
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (tag == QLatin1String("to Modbus, no answer") || tag == QLatin1String("to Modbus, answered with a configuration")) {
        // In these two rows the first switch ended without a clear yes or no, so the retry's "!01"
        // can't be told apart from a delayed answer to the first. The retry stays unconfirmed, and
        // the one after it has no such doubt.
        dialogs.answerMessageBox(QMessageBox::Yes);
        get<QPushButton>("btChangeProtocol")->click();
        QTRY_COMPARE_WITH_TIMEOUT(status(),
                                  QStringLiteral("Модуль 01: перевод в Modbus RTU не подтверждён, ответ !01 мог быть "
                                                 "ответом на предыдущую команду: модуль мог перейти на Modbus RTU, "
                                                 "проверьте его по Modbus"),
                                  5000);
    }
    dialogs.answerMessageBox(QMessageBox::Yes);
    get<QPushButton>("btChangeProtocol")->click();
    QTRY_COMPARE(status(), QStringLiteral("Модуль 01 переведён в Modbus RTU"));

    // A new scan does not keep the last outcome on the status line.
    scan(1, 0, true);
    QCOMPARE(status(), QString());
}

// A configuration answer that comes after "нет ответа" is logged as late:
// it is not listed, not shown as the configuration, and does not confirm
// the switch to Modbus sent meanwhile.
void TestDconForm::lateConfigAnswerIsNotTaken()
{
    QVERIFY(openPort());
    listAndClick("!0A7017\r", "7017 ID:10");
    // Scripted after listing, because listing itself needs a prompt answer to "$0A2". The answer
    // then comes 0.6 s after the query has been given up.
    peer->answer("$0A2", {{1600, "!0A400600\r"}});   // the window is 1 s
    get<QPushButton>("btGetID")->click();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Модуль 0A: конфигурация не считана, нет ответа"), 5000);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Yes);
    get<QPushButton>("btChangeProtocol")->click();   // no answer scripted
    // By now the switch is the command waiting. The late answer carries the right address, so it
    // must be recognised as belonging to the earlier query; the switch then runs into its own
    // time-out and reports no answer.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("Модуль 0A: поздний ответ, не принят")), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(status(),
                              QStringLiteral("Модуль 0A: перевод в Modbus RTU не подтверждён, нет ответа: модуль мог "
                                             "перейти на Modbus RTU, проверьте его по Modbus"),
                              5000);
    QCOMPARE(entries(), QStringList{"7017 ID:10"});
    QCOMPARE(get<QLineEdit>("edConfig")->text(), QStringLiteral("TTCCFF"));
    QVERIFY(!get<QPushButton>("btSetNewID")->isEnabled());
}

void TestDconForm::lateRefusalIsNotTheNextOnes_data()
{
    QTest::addColumn<Pieces>("moved");   // the module's answer to "%0102400600"
    QTest::addColumn<QString>("shown");

    // The doubtful "?01" must not end the wait: "!02" comes after it and still confirms the move.
    // In the other row nothing more arrives, and the message names the doubt instead of claiming a
    // refusal.
    QTest::newRow("the module's own answer follows")
        << Pieces{{200, "!02\r"}} << "Модуль 01: установлен новый адрес 02";
    QTest::newRow("the module's own answer is lost")
        << Pieces{} << "Модуль 01: смена адреса на 02 не подтверждена, ответ ?01 мог быть ответом на "
                       "предыдущую команду: модуль мог сменить адрес, проверьте его по адресу 02";
}

// "$01X" typed gets its "?01" 1.3 s late, after "Установить" (01 -> 02)
// went out: that refusal may be the typed command's, and is not taken as
// the new address's.
void TestDconForm::lateRefusalIsNotTheNextOnes()
{
    QFETCH(Pieces, moved);
    QFETCH(QString, shown);

    takeModule1WithConfig();
    if (QTest::currentTestFailed())
        return;

    peer->answer("$01X", {{1300, "?01\r"}});   // the "!02" is written after it
    if (!moved.isEmpty())
        peer->answer("%0102400600", moved);
    sendTyped(QStringLiteral("$01X"));
    // The typed command has to be given up before the button is pressed, since a waiting command
    // would block the new one. At that point the late "?01" is still about 0.3 s away.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("Модуль 01: нет ответа на $01X")), 5000);
    get<QSpinBox>("edNewID")->setValue(2);
    get<QPushButton>("btSetNewID")->click();
    QTRY_COMPARE_WITH_TIMEOUT(status(), shown, 8000);
    // The refusal has to be in the log as well; otherwise the row would prove nothing about how it
    // was judged.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("<- ?01")), 5000);
}

// Each name query waits for its answer up to the scan period: an answer
// 1.5 s late is listed at 2000 ms, and at 100 ms a silent address costs
// about 100 ms, not a second.
void TestDconForm::scanWaitsItsPeriod()
{
    QVERIFY(openPort());
    peer->answer("^03M", {{1500, "!037017\r"}});
    scan(3, 3, true, QStringLiteral("2000"));
    QTRY_COMPARE_WITH_TIMEOUT(log().last(), QStringLiteral("End Scane"), 20000);
    QCOMPARE(entries(), QStringList{"7017 ID:3"});

    // Twenty silent addresses: at a second each the scan would take 20 s.
    scan(10, 29, true, QStringLiteral("100"));
    // The log now holds the second scan alone, so the count below covers addresses 10 to 29 and
    // nothing from the first scan. At 100 ms each they take about 2 seconds, far under the limit
    // of 15.
    QTRY_COMPARE_WITH_TIMEOUT(log().last(), QStringLiteral("End Scane"), 15000);
    QCOMPARE(sentIn(log()).size(), 20);
}

void TestDconForm::strayMarkBeforeAnswer_data()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::newRow(">") << QByteArray(">");
    QTest::newRow("!") << QByteArray("!");
    QTest::newRow("?") << QByteArray("?");
}

// A stray "!", "?" or ">" before an answer is noise: the scan lists the
// module and "Считать конф." takes its configuration.
void TestDconForm::strayMarkBeforeAnswer()
{
    QFETCH(QByteArray, stray);
    QVERIFY(openPort());
    // For "!" the peer sends "!!017017\r". A parser that starts an answer at the first mark would
    // read "!0" as the address; the answer has to begin at the last mark, with what precedes it
    // logged as noise.
    peer->answer("^01M", {{0, stray + "!017017\r"}});
    scan(1, 1, true, QStringLiteral("1000"));
    QTRY_COMPARE_WITH_TIMEOUT(log().last(), QStringLiteral("End Scane"), 20000);
    QCOMPARE(entries(), QStringList{"7017 ID:1"});
    const QString noise = QStringLiteral("Помехи: ") + DconLine::hexBytes(stray);
    QVERIFY2(log().contains(noise), qPrintable(log().join('\n')));

    QListWidget *list = get<QListWidget>("listName");
    emit list->itemClicked(list->item(0));
    peer->answer("$012", {{0, stray + "!01400600\r"}});
    get<QPushButton>("btGetID")->click();
    QTRY_COMPARE(status(), QStringLiteral("Модуль 01: конфигурация считана"));
    QCOMPARE(get<QLineEdit>("edConfig")->text(), QStringLiteral("400600"));
}

// The module in hand is the one highlighted, by a click or by the keys;
// a new scan lets go of it; a listed module asked again keeps one entry.
void TestDconForm::highlightIsTheModuleInHand()
{
    // Real mouse and key events need a visible window with laid-out items, so this test shows the
    // form, unlike those that emit the list's signal themselves.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QVERIFY(openPort());
    for (const QByteArray answer : {QByteArray("!017017\r"), QByteArray("!027018\r"), QByteArray("!037024\r")}) {
        const QByteArray query = "^" + answer.mid(1, 2) + "M";
        peer->answer(query, {{0, answer}});
        sendTyped(QString::fromLatin1(query));
        // The addresses run 01, 02, 03, so the address just listed is also the number of entries
        // expected. Waiting for it keeps the next command from going out before this module is
        // settled.
        QTRY_VERIFY(entries().size() == answer.mid(1, 2).toInt());
    }
    sendTyped(QStringLiteral("^01M"));
    // Waits for the second "<- !017017" before comparing the list, so that the repeated answer has
    // really arrived.
    QTRY_COMPARE(log().filter(QStringLiteral("<- !017017")).size(), 2);
    QCOMPARE(entries(), (QStringList{"7017 ID:1", "7018 ID:2", "7024 ID:3"}));

    QListWidget *list = get<QListWidget>("listName");
    QLineEdit *inHand = get<QLineEdit>("edCurID");
    // A click at the centre of the item's rectangle goes to the viewport, which is what receives
    // mouse events in an item view. It also sets the current item, from which the Down and End
    // keys then move.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(inHand->text(), QStringLiteral("01"));
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(inHand->text(), QStringLiteral("02"));
    QCOMPARE(get<QSpinBox>("edNewID")->value(), 2);
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(inHand->text(), QStringLiteral("03"));
    QCOMPARE(get<QLabel>("lbCurModul")->text(), QStringLiteral("Текущий ответ модуля: 7024"));

    scan(1, 0, true);
    QCOMPARE(inHand->text(), QString());
    QVERIFY(!get<QPushButton>("btChangeProtocol")->isEnabled());
    QTRY_COMPARE(log().last(), QStringLiteral("End Scane"));
    peer->clear();
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    get<QPushButton>("btGetID")->click();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(dialogs.texts().value(0).startsWith(QStringLiteral("Выберите модуль из списка DCON.")));
    // The refusal comes before anything is sent, even though the list was filled a moment ago.
    QCOMPARE(peer->received(), QByteArray());
}

// A baud rate chosen while the port is open is the one used, and said;
// "Custom" takes a typed baud rate; a port another program holds is said
// to be busy.
void TestDconForm::portSettingsWhileOpen()
{
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QVERIFY(openPort());
    // The form's own port object is read, so the check covers the rate in force on the port and
    // not just the text in the box or the log.
    auto *port = form->findChild<QSerialPort *>();
    QVERIFY(port);
    QComboBox *baud = get<QComboBox>("cbBaudRate");
    baud->setCurrentIndex(baud->findText(QStringLiteral("19200")));
    QCOMPARE(port->baudRate(), 19200);
    QCOMPARE(log().last(), QStringLiteral("Параметры порта: 19200, 8, None, 1"));
    get<QPushButton>("btOpenPort")->click();   // close

    // "Custom": typed, digits only; nothing typed is refused at opening.
    baud->setCurrentIndex(baud->findText(QStringLiteral("Custom")));
    QVERIFY(baud->isEditable());
    // The "x" is typed as key presses because those pass through the editor's input check, while
    // setting the text from code would get round it. The box is left empty, and opening with it
    // empty has to be refused.
    QTest::keyClicks(baud->lineEdit(), QStringLiteral("x"));
    QCOMPARE(baud->currentText(), QString());
    get<QPushButton>("btOpenPort")->click();
    QCOMPARE(log().last(), QStringLiteral("Port error: неверная скорость обмена \"\""));
    QTest::keyClicks(baud->lineEdit(), QStringLiteral("4800"));
    QVERIFY(openPort());
    QCOMPARE(port->baudRate(), 4800);
    get<QPushButton>("btOpenPort")->click();   // close

    QSerialPort holder(peer->programEnd());
    QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    get<QPushButton>("btOpenPort")->click();
    QVERIFY2(log().last().startsWith(QStringLiteral("Port error: порт %1 занят другой программой").arg(peer->programEnd())),
             qPrintable(log().last()));
}

void TestDconForm::listingFollowsNewestLine()
{
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QVERIFY(openPort());
    // Sixty lines are more than the view can show, so a scroll bar appears. The commands are sent
    // without waiting for answers; their own log lines are enough to fill it.
    for (int i = 0; i < 60; ++i)
        sendTyped(QStringLiteral("$%1M").arg(i));
    QScrollBar *bar = get<QListWidget>("listWidget")->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void TestDconForm::refusalsSendNothing_data()
{
    // "clicked" puts a module in hand, "closed" shuts the port, and the two can be combined.
    // "scanned" leaves a module in the list with none in hand. "listed" has no row of its own.
    QTest::addColumn<QString>("setup");     // "", "listed", "clicked", "clicked closed"
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // The text is compared whole, so the 21 spaces and the "\r\n" have to match the form's message
    // exactly.
    const QString choose = QStringLiteral("Выберите модуль из списка DCON.")
                           + QString(21, QLatin1Char(' '))
                           + QStringLiteral("\r\n Модуль не выбран или отсутствует в списке");
    const QString closed = QStringLiteral("Порт зыкрыт!!!");
    QTest::newRow("config query, none in hand") << "" << "btGetID" << "100" << "Сканер DCON " << choose;
    QTest::newRow("switch, empty list") << "" << "btChangeProtocol" << "100" << "Сканер DCON "
                                        << "Необходимо провести сканирование модуля(ей)";
    QTest::newRow("switch, none in hand after a scan start")
        << "scanned" << "btChangeProtocol" << "100" << "Сканер DCON " << choose;
    QTest::newRow("config query, port closed") << "clicked closed" << "btGetID" << "100"
                                               << "Команда DCON" << closed;
    QTest::newRow("switch, port closed") << "clicked closed" << "btChangeProtocol" << "100"
                                         << "Команда DCON" << closed;
    QTest::newRow("typed, port closed") << "closed" << "btSendCommand" << "100" << "Команда DCON"
                                        << closed;
    QTest::newRow("scan, port closed") << "closed" << "btFind" << "100" << "Поиск DCON" << closed;
    const QString period = QStringLiteral("Период сканирования: от 100 до 60000 мс");
    QTest::newRow("period not a number") << "" << "btFind" << "abc" << "Поиск DCON" << period;
    // 99 and 60001 lie just outside the accepted 100 to 60000, one on either side, so a limit
    // moved by one would be noticed.
    QTest::newRow("period too short") << "" << "btFind" << "99" << "Поиск DCON" << period;
    QTest::newRow("period too long") << "" << "btFind" << "60001" << "Поиск DCON" << period;
}

void TestDconForm::refusalsSendNothing()
{
    QFETCH(QString, setup);
    QFETCH(QString, button);
    QFETCH(QString, period);
    QFETCH(QString, title);
    QFETCH(QString, text);

    QVERIFY(openPort());
    if (setup.startsWith(QLatin1String("clicked")))
        listAndClick("!017017\r", "7017 ID:1");
    if (setup == QLatin1String("scanned")) {
        listAndClick("!017017\r", "7017 ID:1");
        scan(1, 0, true);   // a scan start lets go of the module in hand
        QTRY_COMPARE(log().last(), QStringLiteral("End Scane"));
        // Lists the module again without clicking it, which gives the state this setup is for: a
        // filled list and an empty hand.
        peer->answer("^01M", {{0, "!017017\r"}});
        sendTyped(QStringLiteral("^01M"));
        QTRY_COMPARE(entries().size(), 1);
    }
    if (setup.endsWith(QLatin1String("closed")))
        get<QPushButton>("btOpenPort")->click();
    get<QLineEdit>("edScaneTime")->setText(period);
    // Every query so far, each name query with the configuration query
    // that follows it, has come through (a scan start empties the log).
    const int sent = setup == QLatin1String("scanned") ? 4 : setup.startsWith(QLatin1String("clicked")) ? 2 : 0;
    // The "scanned" setup lists module 01 twice, each time with "^01M" and "$012", which makes 4;
    // "clicked" does it once, which makes 2. Bytes still on their way would otherwise arrive after
    // the snapshot below and look like something the refused button had sent.
    QTRY_COMPARE(peer->lines().size(), sent);
    const QStringList before = log();
    const QByteArray received = peer->received();

    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    QPushButton *pressed = get<QPushButton>(button.toLatin1().constData());
    // A disabled button ignores click(), and some of these are disabled in the state under test.
    // Enabling it by hand makes the press reach the form's own check.
    pressed->setEnabled(true);
    pressed->click();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{title});
    QCOMPARE(dialogs.texts(), QStringList{text});
    // Neither the log nor the peer may show a trace of the refused press, so the form has to check
    // before it logs or writes.
    QCOMPARE(log(), before);
    QCOMPARE(peer->received(), received);
}

// The generated main() makes the QApplication that the widgets need and runs the private slots as
// tests. The include after it is needed because a class with Q_OBJECT is defined in a source file,
// and its meta-object code has to be compiled along with it.
QTEST_MAIN(TestDconForm)
#include "tst_dconform.moc"
