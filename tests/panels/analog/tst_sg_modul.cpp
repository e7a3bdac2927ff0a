/*
 * Tests the SG_Modul panel from outside, by clicking and filling its child widgets, recording its
 * signals and handing it register data. A read button starts a sweep: the panel emits one
 * readDataUnit, waits for the matching setDataUnit, then emits the next, and its widgets are
 * compared once the sweep is idle. Three partners answer the reads: FakeModule from tables in
 * memory, PanelRecorder for failed and unanswered reads, and a simulator process reached over
 * Modbus TCP. The write buttons are judged by the writeDataUnit signals they cause, rendered as
 * short texts. CoilSweep and RegisterSweep hold the exact order of the reads, and their sizes also
 * tell the waiting code how many replies to expect.
 */
#include "lcdstyles.h"
#include "panelrecorder.h"
#include "registerwalk.h"
#include "sg_modul.h"
#include "modaldialoghelper.h"
#include "simprocess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QModbusTcpClient>
#include <QPointer>
#include <QSet>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <functional>

// Lets a QVariant hold a data unit. The signal spies store their arguments as QVariant, and
// value<QModbusDataUnit>() takes them out again.
Q_DECLARE_METATYPE(QModbusDataUnit)

namespace {

// Markers of the LED style sheets.
const char OnMark[] = "rgba(138, 240, 87";
// The marks stop before the closing bracket and are searched with contains(), so whatever follows
// the third colour component in a style sheet does not matter to the tests.
const char OffMark[] = "rgba(0, 110, 200";
// Expected on ledStatus while coil 0x10D reads 1. With the coil at 0, or before a sweep has shown
// anything, the lamp carries OnMark.
const char AlarmMark[] = "background-color: red";

QString typeName(QModbusDataUnit::RegisterType type)
{
    switch (type) {
    case QModbusDataUnit::DiscreteInputs: return QStringLiteral("DI");
    case QModbusDataUnit::Coils: return QStringLiteral("CO");
    case QModbusDataUnit::InputRegisters: return QStringLiteral("IR");
    case QModbusDataUnit::HoldingRegisters: return QStringLiteral("HR");
    default: return QStringLiteral("??");
    }
}

// "HR 0xA0 x2": what a read asks for.
QString readText(const QModbusDataUnit &u)
{
    // Base 16 without padding gives lower-case digits, so expected texts must say 0xa0 and not
    // 0xA0 or 0x00a0.
    return QStringLiteral("%1 0x%2 x%3").arg(typeName(u.registerType()))
        .arg(u.startAddress(), 0, 16).arg(u.valueCount());
}

// "HR 0xA0 = 500 258": what a write sends (values in decimal).
QString writeText(const QModbusDataUnit &u)
{
    // The address is in hex but the values after it are in decimal: a word 0xFF9C sent to 0xE0
    // reads "HR 0xe0 = 65436".
    QString text = QStringLiteral("%1 0x%2 =").arg(typeName(u.registerType())).arg(u.startAddress(), 0, 16);
    for (quint16 v : u.values())
        text += QLatin1Char(' ') + QString::number(v);
    return text;
}

// Renders the first argument of each recorded emission, in the order of emission. The spied signal
// must therefore carry the data unit as its first argument.
QStringList spyUnits(const QSignalSpy &spy, QString (*render)(const QModbusDataUnit &))
{
    QStringList list;
    for (const QList<QVariant> &args : spy)
        list << render(args.at(0).value<QModbusDataUnit>());
    return list;
}

// The 20 reads behind btReadParams, one coil or input each. Order matters, since the lists are
// compared as a whole, and a read added to the panel's sweep must be added here at the same place
// or runSweep waits for the wrong number of replies.
const QStringList CoilSweep = {
    "DI 0x0 x1", "DI 0x1 x1",
    "CO 0x20 x1", "CO 0x21 x1", "CO 0x22 x1", "CO 0x23 x1",
    "CO 0x60 x1", "CO 0x61 x1", "CO 0x62 x1", "CO 0x63 x1",
    "CO 0xc0 x1", "CO 0xc1 x1", "CO 0xc2 x1", "CO 0xc3 x1",
    "CO 0x102 x1", "CO 0x104 x1", "CO 0x108 x1", "CO 0x10c x1", "CO 0x10d x1", "CO 0x110 x1"};

// The 17 reads behind btReadInp. The four borders are read as two registers each from consecutive
// addresses, so 0xA1 to 0xA3 are each fetched twice, once as the second word of a border and once
// as the first word of the next.
const QStringList RegisterSweep = {
    "IR 0x0 x1", "HR 0x20 x1", "IR 0x60 x1",
    "HR 0xa0 x2", "HR 0xa1 x2", "HR 0xa2 x2", "HR 0xa3 x2",
    "HR 0xc0 x1", "HR 0xe0 x1", "HR 0xe1 x1", "HR 0x1e7 x1", "HR 0x1e8 x1", "HR 0x1eb x1",
    "HR 0x1ee x1", "HR 0x1f1 x1", "HR 0x202 x1", "HR 0x204 x1"};

// A module that answers every read of the panel from its register tables,
// one event-loop turn later, as the main window's reply dispatch would.
struct FakeModule
{
    QMap<QPair<int, int>, quint16> words;   // (register type, address) -> value
    QSet<QPair<int, int>> silent;      // reads left without a reply
    // Both sets are matched against the start address of a request, not against each register it
    // covers: an entry for 0xA1 does not touch the two-register read at 0xA0.
    QSet<QPair<int, int>> shortOnce;   // reads answered once with one value too few
    // Counts replies already delivered to the panel, not requests received. runSweep resets it
    // before each press.
    int answered = 0;

    // Stores the values at consecutive addresses and overwrites older ones: {100, 0x0101} at 0xA0
    // puts 100 at 0xA0 and 0x0101 at 0xA1.
    void set(QModbusDataUnit::RegisterType type, int address, const QVector<quint16> &values)
    {
        for (int i = 0; i < values.size(); ++i)
            words[qMakePair(int(type), address + i)] = values.at(i);
    }

    // Connects the tables to the panel's read signal. The handler keeps a pointer to this module
    // and looks the values up at each request, so later changes to the tables count for the next
    // read, and the module must exist as long as the panel may still ask. Requests emitted before
    // attach() are not seen and have to be answered by the test.
    void attach(SG_Modul *panel)
    {
        QPointer<SG_Modul> target(panel);
        QObject::connect(panel, &SG_Modul::readDataUnit, panel, [this, target](QModbusDataUnit request) {
            const auto key = qMakePair(int(request.registerType()), request.startAddress());
            if (silent.contains(key))
                return;
            QVector<quint16> values;
            // An address that was never set reads as 0, so a test only fills in the registers it
            // cares about.
            for (uint i = 0; i < request.valueCount(); ++i)
                values << words.value(qMakePair(key.first, key.second + int(i)));
            // remove() returns true only when the key was present, so the first read of that
            // address loses its last value and the next one is complete. The request must cover at
            // least one register.
            if (shortOnce.remove(key))
                values.removeLast();
            const QModbusDataUnit reply(request.registerType(), request.startAddress(), values);
            // Answering inside the signal would call back into the panel while it is still
            // emitting. The panel is also the context of the timer, so a reply still pending when
            // the panel is destroyed is dropped.
            QTimer::singleShot(0, target, [this, target, reply] {
                target->setDataUnit(reply);
                // Raised after setDataUnit has returned, so once the count reaches the sweep's
                // length the last reply has already been processed.
                ++answered;
            });
        });
    }
};

// Runs the event loop until done() holds; false after timeoutMs, a limit
// that only keeps a broken panel from hanging the test.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;   // wakes the loop so the limit is checked even when idle
    wake.start(20);
    // The condition is tested before the clock on each turn, so one that is already met returns
    // true without running any events.
    while (!done()) {
        if (clock.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

// QtTest runs the private slots as test cases, initTestCase once before the others. A slot ending
// in _data supplies the rows for the slot of the same name, and the static helpers above the slots
// are shared by the cases.
class tst_SG_Modul : public QObject
{
    Q_OBJECT

private:
    template<typename T>
    static T *child(SG_Modul &panel, const char *name)
    {
        // Searches the whole widget tree by object name and type. A missing widget ends the run
        // with its name in the message, so callers can use the result without checking it for
        // null.
        T *w = panel.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // True when no timer below the panel is active. That alone does not mean the sweep has
    // finished: while a read is out and unanswered no timer runs either, so callers combine this
    // with a count of reads or replies.
    static bool sweepIdle(SG_Modul &panel)
    {
        for (QTimer *t : panel.findChildren<QTimer *>())
            if (t->isActive())
                return false;
        return true;
    }
    // Types 0 into every field and picks the first item of every combo
    // box without one, as a user who sets everything by hand.
    static void typeEverything(SG_Modul &panel)
    {
        // An empty field makes a write button refuse with a warning, so tests of a single field
        // fill the others first. Read-only fields are left alone, and so are line edits that
        // belong to a combo box, whose text follows its current item.
        for (QLineEdit *edit : panel.findChildren<QLineEdit *>()) {
            if (!edit->isReadOnly() && !qobject_cast<QComboBox *>(edit->parentWidget()))
                edit->setText(QStringLiteral("0"));
        }
        for (QComboBox *combo : panel.findChildren<QComboBox *>()) {
            // Only boxes at -1 are touched, so a choice already made survives.
            if (combo->currentIndex() < 0)
                combo->setCurrentIndex(0);
        }
    }
    // Presses a sweep button and waits until the module has answered
    // `requests` reads and the sweep has shown its results.
    static bool runSweep(SG_Modul &panel, FakeModule &module, const char *button, int requests)
    {
        // Must come before the click, otherwise the replies of an earlier sweep would count
        // towards this one.
        module.answered = 0;
        child<QPushButton>(panel, button)->click();
        // Both conditions are needed: the count shows that the last reply arrived, the idle timers
        // that the panel has no step left to do after it.
        return waitUntil([&] { return module.answered == requests && sweepIdle(panel); });
    }

private slots:
    void initTestCase();

    void sweepRequests_data();
    void sweepRequests();
    void coilView();
    void registerView();
    void borderDecoding_data();
    void borderDecoding();
    void outputToggleAndWrite_data();
    void outputToggleAndWrite();
    void writeBordUnits();
    void borderEncoding_data();
    void borderEncoding();
    void textConversion_data();
    void textConversion();
    void simpleWriteButtons();
    void comboWithoutChoiceWritesReadValue();
    void displayValueWritesNothing();
    void hexSwitchesInputOnly();
    void foreignRepliesIgnored();
    void shortReplyKeptAsFarAsItGoes();
    void missingReplyStallsUntilRestart();
    void failedReadNamesRegister_data();
    void failedReadNamesRegister();
    void overlappingSweeps_data();
    void overlappingSweeps();
    void endToEndWithSimulator();
    void faultsThroughSimulator_data();
    void faultsThroughSimulator();
};

void tst_SG_Modul::initTestCase()
{
    // Has to happen before the first QSignalSpy is created, since a spy can only copy arguments
    // whose type is registered.
    qRegisterMetaType<QModbusDataUnit>();
}

// Each row ties a read button to the complete list of reads it must cause.
void tst_SG_Modul::sweepRequests_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("coils") << "btReadParams" << CoilSweep;
    QTest::newRow("registers") << "btReadInp" << RegisterSweep;
}

void tst_SG_Modul::sweepRequests()
{
    QFETCH(QString, button);
    QFETCH(QStringList, expected);
    SG_Modul panel;
    FakeModule module;
    module.attach(&panel);
    QSignalSpy reads(&panel, &SG_Modul::readDataUnit);
    QSignalSpy code(&panel, &SG_Modul::setCurrentModul);
    QSignalSpy writes(&panel, &SG_Modul::writeDataUnit);

    // The temporary byte array lives until the end of the full expression, so the pointer from
    // constData() stays valid for the whole runSweep call.
    QVERIFY(runSweep(panel, module, button.toLatin1().constData(), expected.size()));
    QCOMPARE(spyUnits(reads, readText), expected);
    // Every read goes out under the panel code.
    QCOMPARE(code.count(), expected.size());
    for (const QList<QVariant> &args : code)
        QCOMPARE(args.at(0).toInt(), 200);
    QCOMPARE(writes.count(), 0);

    // Pressed again, the sweep starts over from its first address.
    reads.clear();
    // Only the read spy was cleared. The spy on the panel code keeps counting over both presses,
    // which is why 2 * expected.size() is checked below: 40 for the coils, 34 for the registers.
    QVERIFY(runSweep(panel, module, button.toLatin1().constData(), expected.size()));
    QCOMPARE(spyUnits(reads, readText), expected);
    QCOMPARE(code.count(), 2 * expected.size());
}

// Checks how a finished coil sweep is shown. Coil base + i of a group becomes bit i of the pattern
// in lbOutData and the state of the button ledOut<i>.
void tst_SG_Modul::coilView()
{
    SG_Modul panel;
    FakeModule module;
    module.set(QModbusDataUnit::DiscreteInputs, 0, {1, 0});
    // The three groups get different patterns so that a mix-up shows: {0, 1, 0, 0} is 0x2 for the
    // present outputs, {1, 1, 0, 0} at 0x60 is 0x3 and {0, 0, 0, 1} at 0xC0 is 0x8.
    module.set(QModbusDataUnit::Coils, 0x20, {0, 1, 0, 0});
    module.set(QModbusDataUnit::Coils, 0x60, {1, 1, 0, 0});
    module.set(QModbusDataUnit::Coils, 0xC0, {0, 0, 0, 1});
    module.set(QModbusDataUnit::Coils, 0x102, {1});
    // Expected to tick chkMashtab. This is the same coil that btWriteBord writes from that check
    // box in writeBordUnits.
    module.set(QModbusDataUnit::Coils, 0x108, {1});
    module.set(QModbusDataUnit::Coils, 0x10D, {1});
    module.attach(&panel);

    auto *lbOutData = child<QLabel>(panel, "lbOutData");
    // Nothing read yet: no pattern.
    QCOMPARE(lbOutData->text(), QStringLiteral("Данные: -"));
    QVERIFY(child<QLabel>(panel, "ledStatus")->styleSheet().contains(OnMark));

    QVERIFY(runSweep(panel, module, "btReadParams", CoilSweep.size()));

    QCOMPARE(lbOutData->text(), QStringLiteral("Данные: 0x2"));
    QVERIFY(child<QToolButton>(panel, "ledOut1")->styleSheet().contains(OnMark));
    // The button's name is passed as the message, so a failure tells which one of the loop was
    // wrong.
    for (const char *name : {"ledOut0", "ledOut2", "ledOut3"})
        QVERIFY2(child<QToolButton>(panel, name)->styleSheet().contains(OffMark), name);
    QVERIFY(child<QLabel>(panel, "ledDI0")->styleSheet().contains(OnMark));
    QVERIFY(child<QLabel>(panel, "ledDI1")->styleSheet().contains(OffMark));
    QCOMPARE(child<QComboBox>(panel, "cbFilter")->currentIndex(), 1);
    QVERIFY(child<QCheckBox>(panel, "chkMashtab")->isChecked());
    QVERIFY(child<QLabel>(panel, "ledStatus")->styleSheet().contains(AlarmMark));

    // The radio buttons only switch which pattern is shown.
    child<QRadioButton>(panel, "rbPower")->click();
    QCOMPARE(lbOutData->text(), QStringLiteral("Данные: 0x8"));
    QVERIFY(child<QToolButton>(panel, "ledOut3")->styleSheet().contains(OnMark));
    child<QRadioButton>(panel, "rbSaveMode")->click();
    QCOMPARE(lbOutData->text(), QStringLiteral("Данные: 0x3"));
    child<QRadioButton>(panel, "rbValue")->click();
    QCOMPARE(lbOutData->text(), QStringLiteral("Данные: 0x2"));

    // A status coil back at 0 turns the lamp green again.
    module.set(QModbusDataUnit::Coils, 0x10D, {0});
    QVERIFY(runSweep(panel, module, "btReadParams", CoilSweep.size()));
    QVERIFY(child<QLabel>(panel, "ledStatus")->styleSheet().contains(OnMark));
}

// Checks how a finished register sweep is spread over the fields, with different values in
// neighbouring registers so that swapped fields are noticed.
void tst_SG_Modul::registerView()
{
    SG_Modul panel;
    FakeModule module;
    // The word 0xFF9C is placed in three registers to tell the two readings apart: lcdInput and
    // edTimeWD must show it unsigned as 65436, edLowAlarm signed as -100 (65436 - 65536).
    module.set(QModbusDataUnit::InputRegisters, 0, {0xFF9C});
    module.set(QModbusDataUnit::InputRegisters, 0x60, {42});
    module.set(QModbusDataUnit::HoldingRegisters, 0x20, {5000});
    // The borders overlap: the flags word of one is the base of the next.
    module.set(QModbusDataUnit::HoldingRegisters, 0xA0, {100, 0x0101, 0x0102, 0x0103, 0x0004});
    module.set(QModbusDataUnit::HoldingRegisters, 0xC0, {2500});
    module.set(QModbusDataUnit::HoldingRegisters, 0xE0, {0xFF9C, 0x7FFF});
    module.set(QModbusDataUnit::HoldingRegisters, 0x1E7, {15});
    module.set(QModbusDataUnit::HoldingRegisters, 0x1E8, {0xFF9C});
    module.set(QModbusDataUnit::HoldingRegisters, 0x1EB, {3});
    module.set(QModbusDataUnit::HoldingRegisters, 0x1EE, {2});
    module.set(QModbusDataUnit::HoldingRegisters, 0x1F1, {8});
    module.set(QModbusDataUnit::HoldingRegisters, 0x202, {6});
    module.set(QModbusDataUnit::HoldingRegisters, 0x204, {1});
    module.attach(&panel);

    QVERIFY(runSweep(panel, module, "btReadInp", RegisterSweep.size()));

    auto text = [&](const char *name) { return child<QLineEdit>(panel, name)->text(); };
    auto index = [&](const char *name) { return child<QComboBox>(panel, name)->currentIndex(); };
    QCOMPARE(child<QLCDNumber>(panel, "lcdInput")->intValue(), 65436);   // unsigned
    QCOMPARE(child<QLCDNumber>(panel, "lcdCounter")->intValue(), 42);
    QCOMPARE(text("edGenValue"), QStringLiteral("5000"));
    QCOMPARE(text("edGenBegin"), QStringLiteral("2500"));
    QCOMPARE(text("edLowAlarm"), QStringLiteral("-100"));                 // signed
    QCOMPARE(text("edHighAlarm"), QStringLiteral("32767"));
    QCOMPARE(text("edTimeWD"), QStringLiteral("65436"));                  // unsigned
    QCOMPARE(text("edCountWD"), QStringLiteral("3"));
    QCOMPARE(text("edDelayAsk"), QStringLiteral("15"));
    QCOMPARE(text("edMide"), QStringLiteral("8"));
    QCOMPARE(index("cbRange"), 6);
    QCOMPARE(index("cbAlarmMode"), 1);
    QCOMPARE(index("cbDisplayMode"), 2);

    // Each border is two registers from its own, consecutive address.
    QCOMPARE(text("edLowBord"), QStringLiteral("100"));
    // The second word of a border holds the sign in its high byte and the power in its low byte:
    // 0x0101 at 0xA1 selects item 1 in both boxes.
    QCOMPARE(index("cbSigBegLow"), 1);
    QCOMPARE(index("cbPowBLow"), 1);
    // The same word 0x0101 from 0xA1, now read as the base of the next border: 257. Its own flags
    // are 0x0102 from 0xA2, sign 1 and power 2, and that word is in turn the base 258 of the
    // border after it.
    QCOMPARE(text("edHighBord"), QStringLiteral("257"));
    QCOMPARE(index("cbSigBegHigh"), 1);
    QCOMPARE(index("cbPowBHigh"), 2);
    QCOMPARE(text("edCurLowBord"), QStringLiteral("258"));
    QCOMPARE(index("cbSigCurLow"), 1);
    QCOMPARE(index("cbPowCLow"), 3);
    QCOMPARE(text("edCurHighBord"), QStringLiteral("259"));
    // The flags of the last border are 0x0004 at 0xA4: high byte 0 gives plus, low byte 4 gives
    // power item 4.
    QCOMPARE(index("cbSigCurHigh"), 0);
    QCOMPARE(index("cbPowCHigh"), 4);
}

// The rows probe the split of the flags word. The sign box has two items, so a high byte other
// than zero counts as minus, whatever its value.
void tst_SG_Modul::borderDecoding_data()
{
    QTest::addColumn<quint16>("base");
    QTest::addColumn<quint16>("flags");
    QTest::addColumn<QString>("baseText");
    QTest::addColumn<int>("sign");
    QTest::addColumn<int>("power");
    // 0x0203 has a high byte of 2, which still selects sign item 1, and a low byte of 3, which
    // selects power item 3.
    QTest::newRow("minus 0.001") << quint16(12345) << quint16(0x0203) << "12345" << 1 << 3;
    QTest::newRow("high byte only") << quint16(7) << quint16(0x0200) << "7" << 1 << 0;
    QTest::newRow("plus 0.0001") << quint16(0) << quint16(0x0004) << "0" << 0 << 4;
    // 0x00FF is the largest word with an empty high byte, so the sign stays plus. No power item
    // fits 255, so that box ends without a choice (-1).
    QTest::newRow("255 is still plus") << quint16(1) << quint16(0x00FF) << "1" << 0 << -1;
    QTest::newRow("256 is minus") << quint16(65535) << quint16(0x0100) << "65535" << 1 << 0;
}

void tst_SG_Modul::borderDecoding()
{
    QFETCH(quint16, base);
    QFETCH(quint16, flags);
    QFETCH(QString, baseText);
    QFETCH(int, sign);
    QFETCH(int, power);
    SG_Modul panel;
    FakeModule module;
    // The flags land at 0xA2, which is also the base of the following border, so that border
    // changes too. Only the one starting at 0xA1 is checked here.
    module.set(QModbusDataUnit::HoldingRegisters, 0xA1, {base, flags});
    module.attach(&panel);
    QVERIFY(runSweep(panel, module, "btReadInp", RegisterSweep.size()));
    QCOMPARE(child<QLineEdit>(panel, "edHighBord")->text(), baseText);
    QCOMPARE(child<QComboBox>(panel, "cbSigBegHigh")->currentIndex(), sign);
    QCOMPARE(child<QComboBox>(panel, "cbPowBHigh")->currentIndex(), power);
}

// Each radio button selects a group of four coils starting at the given base. The test derives the
// expected writes and the first read-back from that base.
void tst_SG_Modul::outputToggleAndWrite_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("base");
    QTest::newRow("present") << "rbValue" << 0x20;
    QTest::newRow("power-on") << "rbPower" << 0xC0;
    QTest::newRow("safe state") << "rbSaveMode" << 0x60;
}

void tst_SG_Modul::outputToggleAndWrite()
{
    QFETCH(QString, radio);
    QFETCH(int, base);
    SG_Modul panel;
    QSignalSpy writes(&panel, &SG_Modul::writeDataUnit);
    QSignalSpy reads(&panel, &SG_Modul::readDataUnit);
    auto *lbOutData = child<QLabel>(panel, "lbOutData");

    // The group has to be chosen before the clicks, because they change the pattern of the group
    // shown at that moment.
    child<QRadioButton>(panel, radio.toLatin1().constData())->click();
    // Nothing has been read, so the click starts from an unknown pattern. The other three outputs
    // then count as 0 and the text becomes 0x4.
    child<QToolButton>(panel, "ledOut2")->click();
    QCOMPARE(lbOutData->text(), QStringLiteral("Данные: 0x4"));
    QVERIFY(child<QToolButton>(panel, "ledOut2")->styleSheet().contains(OnMark));
    child<QToolButton>(panel, "ledOut0")->click();
    child<QToolButton>(panel, "ledOut3")->click();
    child<QToolButton>(panel, "ledOut3")->click();   // toggled back off
    // Bits 0 and 2 are left set: 1 + 4 = 0x5.
    QCOMPARE(lbOutData->text(), QStringLiteral("Данные: 0x5"));
    QCOMPARE(writes.count(), 0);                      // clicks write nothing

    child<QPushButton>(panel, "btSetOut")->click();
    const QStringList expected = {
        QStringLiteral("CO 0x%1 = 1").arg(base, 0, 16), QStringLiteral("CO 0x%1 = 0").arg(base + 1, 0, 16),
        QStringLiteral("CO 0x%1 = 1").arg(base + 2, 0, 16), QStringLiteral("CO 0x%1 = 0").arg(base + 3, 0, 16)};
    // Each of the four outputs goes out as a write of its own, including those that are 0. The
    // value is a plain 1 or 0 here, unlike the 65280 that chkMashtab and btResetAlarm send.
    QCOMPARE(spyUnits(writes, writeText), expected);
    // Then the outputs are read back, the first of them first.
    QVERIFY(waitUntil([&] { return reads.count() == 1; }));
    // The read-back begins at the written group and not at DI 0. No module is attached, so the
    // read stays unanswered and the count remains at one.
    QCOMPARE(spyUnits(reads, readText), QStringList{QStringLiteral("CO 0x%1 x1").arg(base, 0, 16)});

    // The other groups kept theirs: nothing read, nothing set.
    for (const char *other : {"rbValue", "rbPower", "rbSaveMode"}) {
        if (radio == QLatin1String(other))
            continue;
        // Switching groups must not carry the edited pattern along: the other two still show that
        // they have no value.
        child<QRadioButton>(panel, other)->click();
        QCOMPARE(lbOutData->text(), QStringLiteral("Данные: -"));
    }
}

void tst_SG_Modul::writeBordUnits()
{
    SG_Modul panel;
    QSignalSpy writes(&panel, &SG_Modul::writeDataUnit);
    child<QComboBox>(panel, "cbRange")->setCurrentIndex(4);
    child<QLineEdit>(panel, "edGenBegin")->setText("2500");
    child<QLineEdit>(panel, "edGenValue")->setText("5000");
    child<QCheckBox>(panel, "chkMashtab")->setChecked(true);
    child<QLineEdit>(panel, "edLowBord")->setText("10");
    child<QLineEdit>(panel, "edHighBord")->setText("20");
    // The flags word is 256 times the sign index plus the power index. Item 1 here, with no power
    // chosen and nothing read, gives 256; further down, sign 1 with power 4 gives 260 and power 2
    // alone gives 2.
    child<QComboBox>(panel, "cbSigBegHigh")->setCurrentIndex(1);
    child<QLineEdit>(panel, "edCurLowBord")->setText("30");
    child<QComboBox>(panel, "cbPowCLow")->setCurrentIndex(2);
    child<QLineEdit>(panel, "edCurHighBord")->setText("40");
    child<QComboBox>(panel, "cbSigCurHigh")->setCurrentIndex(1);
    child<QComboBox>(panel, "cbPowCHigh")->setCurrentIndex(4);

    child<QPushButton>(panel, "btWriteBord")->click();
    // The upper current border goes out before the lower one.
    const QStringList expected = {
        "HR 0x202 = 4", "HR 0xc0 = 2500", "HR 0x20 = 5000", "CO 0x108 = 65280",
        "HR 0xa0 = 10 0", "HR 0xa1 = 20 256", "HR 0xa3 = 40 260", "HR 0xa2 = 30 2"};
    // The positions in this list are relied on elsewhere: borderEncoding and the simulator test
    // take the write at index 4 as the lower border.
    QCOMPARE(spyUnits(writes, writeText), expected);

    writes.clear();
    child<QCheckBox>(panel, "chkMashtab")->setChecked(false);
    child<QPushButton>(panel, "btWriteBord")->click();
    // Index 3 is the coil written from chkMashtab. Ticked it goes out as 65280 (0xFF00, the Modbus
    // word for a coil that is on), unticked as 0.
    QCOMPARE(spyUnits(writes, writeText).at(3), QStringLiteral("CO 0x108 = 0"));
}

// The reverse of borderDecoding_data, from widgets to words: sign 1 and power 2 must give 256 + 2
// = 258.
void tst_SG_Modul::borderEncoding_data()
{
    QTest::addColumn<QString>("baseText");
    QTest::addColumn<int>("sign");
    QTest::addColumn<int>("power");
    QTest::addColumn<QString>("expected");
    QTest::newRow("minus 0.01") << "500" << 1 << 2 << "HR 0xa0 = 500 258";
    QTest::newRow("plus 1") << "0" << 0 << 0 << "HR 0xa0 = 0 0";
    QTest::newRow("plus 0.0001") << "65535" << 0 << 4 << "HR 0xa0 = 65535 4";
    QTest::newRow("minus 0.1") << "7" << 1 << 1 << "HR 0xa0 = 7 257";
}

void tst_SG_Modul::borderEncoding()
{
    QFETCH(QString, baseText);
    QFETCH(int, sign);
    QFETCH(int, power);
    QFETCH(QString, expected);
    SG_Modul panel;
    QSignalSpy writes(&panel, &SG_Modul::writeDataUnit);
    // Gives the remaining fields valid numbers, otherwise btWriteBord would refuse them and write
    // nothing.
    typeEverything(panel);
    child<QLineEdit>(panel, "edLowBord")->setText(baseText);
    child<QComboBox>(panel, "cbSigBegLow")->setCurrentIndex(sign);
    child<QComboBox>(panel, "cbPowBLow")->setCurrentIndex(power);
    child<QPushButton>(panel, "btWriteBord")->click();
    // Checked before index 4 is used below, since one press of btWriteBord yields eight units and
    // the lower border is the fifth.
    QCOMPARE(writes.count(), 8);
    QCOMPARE(writeText(writes.at(4).at(0).value<QModbusDataUnit>()), expected);
}

void tst_SG_Modul::textConversion_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("expected");
    // Signed fields go out as two's complement. A text that is not a number
    // or does not fit its field is refused with a warning and the button
    // writes nothing at all (`expected` is then the warning's text).
    const QString word = QStringLiteral("Значение вне диапазона 0..65535");
    // The alarm levels take signed as well as unsigned notation, so their range runs from the
    // lowest signed value to the highest unsigned one.
    const QString level = QStringLiteral("Значение вне диапазона -32768..65535");
    const QString notNumber = QStringLiteral("Данные не число");
    // -100 is sent as 65536 - 100 = 65436, the same word that registerView shows as -100 again.
    QTest::newRow("low alarm -100") << "edLowAlarm" << "-100" << "btSetAlarm" << "HR 0xe0 = 65436";
    QTest::newRow("high alarm 32767") << "edHighAlarm" << "32767" << "btSetAlarm" << "HR 0xe1 = 32767";
    // One below the lower limit of the signed fields. The row after it uses -100, which is valid
    // for an alarm level but refused for the unsigned watchdog time.
    QTest::newRow("high alarm -32769") << "edHighAlarm" << "-32769" << "btSetAlarm" << level;
    QTest::newRow("watchdog -100") << "edTimeWD" << "-100" << "btSetAlarm" << word;
    QTest::newRow("watchdog 65535") << "edTimeWD" << "65535" << "btSetAlarm" << "HR 0x1e8 = 65535";
    QTest::newRow("counter text") << "edCountWD" << "abc" << "btSetAlarm" << notNumber;
    QTest::newRow("delay 250") << "edDelayAsk" << "250" << "btSetAlarm" << "HR 0x1e7 = 250";
    QTest::newRow("delay 1.5") << "edDelayAsk" << "1.5" << "btSetAlarm" << notNumber;
    QTest::newRow("voltage 70000") << "edGenBegin" << "70000" << "btWriteBord" << word;
    // An empty text counts as not a number and is not taken as 0.
    QTest::newRow("voltage empty") << "edGenValue" << "" << "btWriteBord" << notNumber;
    QTest::newRow("negative border base") << "edLowBord" << "-1" << "btWriteBord" << word;
    // A comma is refused just like the point in "1.5": the fields take whole numbers only.
    QTest::newRow("border base 1,5") << "edCurLowBord" << "1,5" << "btWriteBord" << notNumber;
}

void tst_SG_Modul::textConversion()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, expected);
    SG_Modul panel;
    QSignalSpy writes(&panel, &SG_Modul::writeDataUnit);
    ModalDialogHelper dialogs;
    // The rows carry no flag of their own for refusal. A rendered write contains '=', a warning
    // text does not, so new rows must keep to that.
    const bool refused = !expected.contains(QLatin1Char('='));
    // The answer has to be arranged before the button is pressed, because a modal box can hold up
    // click() until someone closes it.
    if (refused)
        dialogs.answerMessageBox(QMessageBox::Ok);
    // With valid values everywhere else, the field set next is the only possible reason for a
    // warning.
    typeEverything(panel);
    child<QLineEdit>(panel, field.toLatin1().constData())->setText(text);
    child<QPushButton>(panel, button.toLatin1().constData())->click();
    if (refused) {
        QVERIFY(dialogs.waitAnswered(1));
        QCOMPARE(dialogs.titles(), QStringList{QStringLiteral("Запись данных")});
        QCOMPARE(dialogs.texts(), QStringList{expected});
        QCOMPARE(writes.count(), 0);
    } else {
        // Looks for the expected write anywhere in the list, since the button also sends the other
        // fields. On failure the whole list is printed.
        QVERIFY2(spyUnits(writes, writeText).contains(expected), qPrintable(spyUnits(writes, writeText).join(" | ")));
    }
    // Also covers the accepted rows, in which a box of any kind would be an error.
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_SG_Modul::simpleWriteButtons()
{
    SG_Modul panel;
    QSignalSpy writes(&panel, &SG_Modul::writeDataUnit);
    QSignalSpy reads(&panel, &SG_Modul::readDataUnit);
    QSignalSpy code(&panel, &SG_Modul::setCurrentModul);

    child<QComboBox>(panel, "cbAlarmMode")->setCurrentIndex(2);
    child<QLineEdit>(panel, "edTimeWD")->setText("10");
    child<QLineEdit>(panel, "edCountWD")->setText("3");
    child<QLineEdit>(panel, "edDelayAsk")->setText("5");
    // Goes out as two's complement: 65536 - 2 = 65534.
    child<QLineEdit>(panel, "edLowAlarm")->setText("-2");
    child<QLineEdit>(panel, "edHighAlarm")->setText("900");
    child<QPushButton>(panel, "btSetAlarm")->click();
    // The whole list is compared, so the order of the six writes is fixed too: the mode first, the
    // two alarm levels last.
    QCOMPARE(spyUnits(writes, writeText),
             QStringList({"HR 0x204 = 2", "HR 0x1e8 = 10", "HR 0x1eb = 3", "HR 0x1e7 = 5",
                          "HR 0xe0 = 65534", "HR 0xe1 = 900"}));

    writes.clear();
    child<QPushButton>(panel, "btResetAlarm")->click();
    QCOMPARE(spyUnits(writes, writeText), QStringList({"CO 0x110 = 65280"}));

    writes.clear();
    child<QComboBox>(panel, "cbDisplayMode")->setCurrentIndex(1);
    child<QPushButton>(panel, "btWriteDisplayMode")->click();
    QCOMPARE(spyUnits(writes, writeText), QStringList({"HR 0x1ee = 1"}));

    writes.clear();
    child<QPushButton>(panel, "btResetCount")->click();
    // On a panel that has read nothing, the button must stay without any write.
    QCOMPARE(writes.count(), 0);

    // Writes never change the panel code and never read.
    QCOMPARE(code.count(), 0);
    QCOMPARE(reads.count(), 0);
}

// A register may hold a value for which its combo box has no item. The box then shows no choice,
// and writing the settings back must return the word that was read, not the index -1.
void tst_SG_Modul::comboWithoutChoiceWritesReadValue()
{
    SG_Modul panel;
    FakeModule module;
    module.set(QModbusDataUnit::HoldingRegisters, 0x202, {7});
    module.set(QModbusDataUnit::HoldingRegisters, 0x204, {9});
    module.set(QModbusDataUnit::HoldingRegisters, 0x1EE, {5});
    // 0x010C is 268: sign 1 and power 12. There is no item for 12, so cbPowBLow stays at -1 while
    // the word must still go out unchanged.
    module.set(QModbusDataUnit::HoldingRegisters, 0xA0, {12, 0x010C});
    module.attach(&panel);
    QVERIFY(runSweep(panel, module, "btReadInp", RegisterSweep.size()));
    for (const char *name : {"cbRange", "cbAlarmMode", "cbDisplayMode", "cbPowBLow"})
        QVERIFY2(child<QComboBox>(panel, name)->currentIndex() == -1, name);

    QSignalSpy writes(&panel, &SG_Modul::writeDataUnit);
    // The text fields need no filling here, because the sweep before has put a number into each of
    // those that are written.
    child<QPushButton>(panel, "btWriteBord")->click();
    child<QPushButton>(panel, "btSetAlarm")->click();
    child<QPushButton>(panel, "btWriteDisplayMode")->click();
    const QStringList sent = spyUnits(writes, writeText);
    QVERIFY2(sent.contains("HR 0x202 = 7"), qPrintable(sent.join(" | ")));
    QVERIFY2(sent.contains("HR 0xa0 = 12 268"), qPrintable(sent.join(" | ")));
    QVERIFY2(sent.contains("HR 0x204 = 9"), qPrintable(sent.join(" | ")));
    QVERIFY2(sent.contains("HR 0x1ee = 5"), qPrintable(sent.join(" | ")));
    // An index of -1 cast to a 16-bit word would be 0xFFFF, so that value must not occur in any
    // write.
    for (const QList<QVariant> &args : writes)
        QVERIFY(!args.at(0).value<QModbusDataUnit>().values().contains(0xFFFF));

    // Once the user picks an item, that choice is written.
    writes.clear();
    child<QComboBox>(panel, "cbRange")->setCurrentIndex(2);
    child<QPushButton>(panel, "btWriteBord")->click();
    // The range is the first write of btWriteBord. The picked item 2 now replaces the 7 that was
    // read.
    QCOMPARE(spyUnits(writes, writeText).at(0), QStringLiteral("HR 0x202 = 2"));
}

// The button only reports on the status line, in a text that mentions the display. Neither a write
// nor a read may leave the panel.
void tst_SG_Modul::displayValueWritesNothing()
{
    SG_Modul panel;
    QSignalSpy writes(&panel, &SG_Modul::writeDataUnit);
    QSignalSpy reads(&panel, &SG_Modul::readDataUnit);
    auto *status = child<QLabel>(panel, "lbStatus");
    QCOMPARE(status->text(), QStringLiteral("Статус"));
    child<QLineEdit>(panel, "edDisplayValue")->setText("123");
    child<QPushButton>(panel, "btWriteDisplayValue")->click();
    QCOMPARE(writes.count(), 0);
    QCOMPARE(reads.count(), 0);
    QVERIFY(status->text().startsWith(QStringLiteral("Статус: ")));
    QVERIFY(status->text().contains(QStringLiteral("дисплей")));
}

void tst_SG_Modul::hexSwitchesInputOnly()
{
    SG_Modul panel;
    auto *input = child<QLCDNumber>(panel, "lcdInput");
    auto *counter = child<QLCDNumber>(panel, "lcdCounter");
    // Switched on and off again, because the counter must keep decimal in both directions.
    child<QCheckBox>(panel, "chkHex")->setChecked(true);
    QCOMPARE(input->mode(), QLCDNumber::Hex);
    QCOMPARE(counter->mode(), QLCDNumber::Dec);
    child<QCheckBox>(panel, "chkHex")->setChecked(false);
    QCOMPARE(input->mode(), QLCDNumber::Dec);
    QCOMPARE(counter->mode(), QLCDNumber::Dec);
}

void tst_SG_Modul::foreignRepliesIgnored()
{
    SG_Modul panel;
    QSignalSpy reads(&panel, &SG_Modul::readDataUnit);

    // Nothing is asked yet: a stray reply is dropped and starts nothing.
    panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x202, QVector<quint16>{3}));
    child<QPushButton>(panel, "btReadInp")->click();
    // wait() only sees signals that arrive while it runs. The test thus also relies on the first
    // read being sent from the event loop and not from within click().
    QVERIFY(reads.wait(10000));
    QCOMPARE(reads.count(), 1);   // IR 0 is out

    // Replies of another type or address do not move the sweep on.
    panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, QVector<quint16>{1}));
    // This address and the one before belong to later steps or other types of the sweep. Accepting
    // either would move it on with IR 0 still unanswered.
    panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0x60, QVector<quint16>{9}));
    panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::Coils, 0, QVector<quint16>{1}));
    panel.setDataUnit(QModbusDataUnit());
    // No timer was started, so no further read is waiting to be sent.
    QVERIFY(sweepIdle(panel));
    QCOMPARE(reads.count(), 1);

    // The right reply does, and the next read is the next address.
    panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, QVector<quint16>{77}));
    QVERIFY(reads.wait(10000));
    // Register 0x20 is the second entry of RegisterSweep, so the stray replies skipped nothing.
    QCOMPARE(readText(reads.last().at(0).value<QModbusDataUnit>()), QStringLiteral("HR 0x20 x1"));

    // Walk the rest with a module; the dropped replies never reached a view.
    FakeModule module;
    // Attached only now, so it answers reads emitted from here on. HR 0x20 is already out and gets
    // its reply by hand in the next statement.
    module.attach(&panel);
    panel.setDataUnit(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x20, QVector<quint16>{0}));
    // Two of the 17 reads were answered by hand, IR 0 and HR 0x20, which leaves 15 for the module.
    QVERIFY(waitUntil([&] { return module.answered == RegisterSweep.size() - 2 && sweepIdle(panel); }));
    QCOMPARE(spyUnits(reads, readText), RegisterSweep);
    // 77 came with the one matching reply to IR 0. The counter and the range show the module's
    // zeros and not the stray 9 and 3.
    QCOMPARE(child<QLCDNumber>(panel, "lcdInput")->intValue(), 77);
    QCOMPARE(child<QLCDNumber>(panel, "lcdCounter")->intValue(), 0);
    QCOMPARE(child<QComboBox>(panel, "cbRange")->currentIndex(), 0);
}

// A border that comes back one register short is shown as far as it goes
// (the flags word missing reads as plus, no power) and the status names it;
// the sweep reads on to its end.
void tst_SG_Modul::shortReplyKeptAsFarAsItGoes()
{
    SG_Modul panel;
    QSignalSpy reads(&panel, &SG_Modul::readDataUnit);
    FakeModule module;
    module.set(QModbusDataUnit::HoldingRegisters, 0xA0, {321, 0x0101});
    module.set(QModbusDataUnit::HoldingRegisters, 0x202, {2});
    // The first read of 0xA0 brings only 321. The next read starts at 0xA1 and is complete, so
    // just one border is affected.
    module.shortOnce.insert(qMakePair(int(QModbusDataUnit::HoldingRegisters), 0xA0));
    module.attach(&panel);
    auto *status = child<QLabel>(panel, "lbStatus");

    QVERIFY(runSweep(panel, module, "btReadInp", RegisterSweep.size()));
    QCOMPARE(spyUnits(reads, readText), RegisterSweep);
    QCOMPARE(status->text(),
             QStringLiteral("Статус: неверная длина ответа, регистр 0x00A0 (ожидалось 2, получено 1)"));
    QCOMPARE(child<QLineEdit>(panel, "edLowBord")->text(), QStringLiteral("321"));
    // The sign and power word did not come: unread.
    QCOMPARE(child<QComboBox>(panel, "cbSigBegLow")->currentIndex(), -1);
    // HR 0x202 is read long after the short border, so its value shows that the sweep continued
    // and its results were displayed.
    QCOMPARE(child<QComboBox>(panel, "cbRange")->currentIndex(), 2);

    // Pressed again with the whole border, the status is cleared.
    reads.clear();
    // shortOnce is used up by now, so the same register returns both words: 0x0101 gives sign 1
    // and power 1.
    QVERIFY(runSweep(panel, module, "btReadInp", RegisterSweep.size()));
    QCOMPARE(spyUnits(reads, readText), RegisterSweep);
    QCOMPARE(status->text(), QStringLiteral("Статус"));
    QCOMPARE(child<QComboBox>(panel, "cbSigBegLow")->currentIndex(), 1);
    QCOMPARE(child<QComboBox>(panel, "cbPowBLow")->currentIndex(), 1);
}

void tst_SG_Modul::missingReplyStallsUntilRestart()
{
    SG_Modul panel;
    QSignalSpy reads(&panel, &SG_Modul::readDataUnit);
    FakeModule module;
    // Makes the status lamp a witness: it would turn red if the results were shown, so a lamp
    // still green after the stall shows that they were not.
    module.set(QModbusDataUnit::Coils, 0x10D, {1});
    module.silent.insert(qMakePair(int(QModbusDataUnit::Coils), 0x60));
    module.attach(&panel);

    child<QPushButton>(panel, "btReadParams")->click();
    // Two discrete inputs and four coils are answered, and the seventh read, CO 0x60, is the
    // silent one. The panel is idle there because it waits for a reply without a timer of its own.
    QVERIFY(waitUntil([&] { return reads.count() == 7 && sweepIdle(panel); }));
    QCOMPARE(readText(reads.last().at(0).value<QModbusDataUnit>()), QStringLiteral("CO 0x60 x1"));
    QCOMPARE(reads.count(), 7);
    QVERIFY(child<QLabel>(panel, "ledStatus")->styleSheet().contains(OnMark));   // no view ran

    module.silent.clear();
    reads.clear();
    // A new press starts again at DI 0 and does not resume at 0x60, so the full number of replies
    // is expected.
    QVERIFY(runSweep(panel, module, "btReadParams", CoilSweep.size()));
    QCOMPARE(spyUnits(reads, readText), CoilSweep);
    QVERIFY(child<QLabel>(panel, "ledStatus")->styleSheet().contains(AlarmMark));
}

// A read that fails in the middle of a sweep, or a unit that stays silent
// until the main window gives the read up, stops the sweep with the
// register on the status line; the sweep's view does not run.
void tst_SG_Modul::failedReadNamesRegister_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("failing");
    QTest::addColumn<bool>("silent");
    // Equal to the full length of the sweep in each row: the failing register is asked once, not
    // repeated, and the reads after it still go out.
    QTest::addColumn<int>("reads");
    QTest::newRow("coils, exception at CO 0x62") << "btReadParams" << int(QModbusDataUnit::Coils) << 0x62 << false
                                                 << CoilSweep.size();
    QTest::newRow("registers, exception at HR 0x1E8") << "btReadInp" << int(QModbusDataUnit::HoldingRegisters) << 0x1E8
                                                      << false << RegisterSweep.size();
    QTest::newRow("coils, silent unit") << "btReadParams" << int(QModbusDataUnit::DiscreteInputs) << 0 << true
                                        << CoilSweep.size();
    QTest::newRow("registers, silent at IR 0x60") << "btReadInp" << int(QModbusDataUnit::InputRegisters) << 0x60
                                                  << true << RegisterSweep.size();
}

void tst_SG_Modul::failedReadNamesRegister()
{
    QFETCH(QString, button);
    QFETCH(int, type);
    QFETCH(int, failing);
    QFETCH(bool, silent);
    QFETCH(int, reads);
    SG_Modul panel;
    PanelRecorder link(&panel);
    // A module whose every register reads 1.
    link.discrete = {{0, 1}, {1, 1}};
    // Reaches past 0x204, the highest address of either sweep, so the only failure is the one the
    // row asks for.
    for (int address = 0; address < 0x210; ++address) {
        link.coils.insert(address, 1);
        link.input.insert(address, 1);
        link.holding.insert(address, 1);
    }
    const auto registerType = QModbusDataUnit::RegisterType(type);
    // A silent row drops the reply and needs the test to report the failure later. The other rows
    // take the register out of the image before the sweep begins.
    if (silent)
        link.setReply(registerType, failing, PanelRecorder::Drop);
    else
        link.image(registerType).remove(failing);

    child<QPushButton>(panel, button.toLatin1().constData())->click();
    QVERIFY(link.waitIdle());
    if (silent) {
        // The main window's time-out.
        QCOMPARE(link.readUnits.last().startAddress(), failing);
        // Reports the outstanding read as failed. Without this the sweep would remain at that
        // register, as in missingReplyStallsUntilRestart.
        link.fail(link.readUnits.last());
        QVERIFY(link.waitIdle());
    }
    // The sweep goes on to its end, shows what came and names what failed.
    QVERIFY(!link.walking());
    QVERIFY(sweepIdle(panel));
    QCOMPARE(link.reads.size(), reads);
    // hex4 renders the address for the status text, the same way faultsThroughSimulator builds it.
    QCOMPARE(child<QLabel>(panel, "lbStatus")->text(),
             QStringLiteral("Статус: ошибка чтения, регистр 0x%1").arg(hex4(failing)));
    const bool coils = button == QLatin1String("btReadParams");
    // Each sweep fills only its own widgets: after the coils the input display is still without a
    // value, after the registers the output pattern is still unknown.
    QCOMPARE(lcdShowsValue(child<QLCDNumber>(panel, "lcdInput")), !coils);
    QCOMPARE(child<QLabel>(panel, "lbOutData")->text(), coils ? QStringLiteral("Данные: 0xF") : QStringLiteral("Данные: -"));
    // The field of the failed register stays empty instead of showing 0, while edCountWD, read
    // after it, gets its 1.
    if (failing == 0x1E8)
        QCOMPARE(child<QLineEdit>(panel, "edTimeWD")->text(), QString());
    if (failing == 0x60)
        QVERIFY(!lcdShowsValue(child<QLCDNumber>(panel, "lcdCounter")));
    if (!coils)
        QCOMPARE(child<QLineEdit>(panel, "edCountWD")->text(), QStringLiteral("1"));
}

void tst_SG_Modul::overlappingSweeps_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("registers over coils") << "btReadParams" << "btReadInp" << RegisterSweep;
    QTest::newRow("coils over registers") << "btReadInp" << "btReadParams" << CoilSweep;
}

void tst_SG_Modul::overlappingSweeps()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, expected);
    SG_Modul panel;
    QSignalSpy reads(&panel, &SG_Modul::readDataUnit);

    // The first sweep gets two answers, then its third read stays out.
    child<QPushButton>(panel, first.toLatin1().constData())->click();
    // Each request is handed back as its own reply. Type, address and length match, which is all
    // that is needed to move the sweep on.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(waitUntil([&] { return reads.count() == i + 1; }));
        QModbusDataUnit reply = reads.last().at(0).value<QModbusDataUnit>();
        panel.setDataUnit(reply);
    }
    QVERIFY(waitUntil([&] { return reads.count() == 3; }));
    // Kept before the spy is cleared, because it is to be delivered after the other sweep has
    // started.
    const QModbusDataUnit late = reads.last().at(0).value<QModbusDataUnit>();

    // The second sweep takes over; the late reply of the first is dropped.
    reads.clear();
    child<QPushButton>(panel, second.toLatin1().constData())->click();
    QVERIFY(waitUntil([&] { return reads.count() == 1; }));
    // The second sweep is waiting for its first read, which differs in type or address from this
    // one: CO 0x20 against IR 0, or IR 0x60 against DI 0.
    panel.setDataUnit(late);

    FakeModule module;
    module.attach(&panel);
    // The first read went out before the module was attached, so it is answered here and the
    // module is left with one reply fewer than the list has entries.
    panel.setDataUnit(reads.last().at(0).value<QModbusDataUnit>());
    QVERIFY(waitUntil([&] { return module.answered == expected.size() - 1 && sweepIdle(panel); }));
    QCOMPARE(spyUnits(reads, readText), expected);
}

// Runs the panel against a simulator process through a real Modbus TCP client, so the addresses,
// counts and values are checked as they arrive at the other end.
void tst_SG_Modul::endToEndWithSimulator()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The keys are decimal addresses: "32" is 0x20, "269" is 0x10D, "96" is 0x60, "160" is 0xA0,
    // "224" is 0xE0 and "514" is 0x202. An array fills consecutive addresses from its key on.
    const QJsonObject unit{
        {"name", "ZO-1VI"},
        {"discrete", QJsonObject{{"0", QJsonArray{1, 0}}}},
        {"coils", QJsonObject{{"32", QJsonArray{1, 0, 1, 0}}, {"269", 1}}},
        {"input", QJsonObject{{"0", 1234}, {"96", 17}}},
        {"holding", QJsonObject{{"32", 5000}, {"160", QJsonArray{100, 0x0102, 7, 0, 0}},
                                {"224", 0xFF9C}, {"514", 3}}}};
    const QJsonObject profile{{"units", QJsonObject{{"7", unit}}}};
    SimProcess sim;
    QVERIFY2(sim.startTcp(SimProcess::writeProfile(dir.path(), profile)), qPrintable(sim.errorString()));

    QModbusTcpClient client;
    client.setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
    client.setConnectionParameter(QModbusDevice::NetworkPortParameter, int(sim.port()));
    client.setTimeout(3000);
    QVERIFY(client.connectDevice());
    // connectDevice() only starts the connection. Requests can be sent once the client reports the
    // connected state.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QModbusDevice::ConnectedState, 10000);

    // Plays the main window: reads go out and come back through setDataUnit,
    // writes go out as they are.
    SG_Modul panel;
    connect(&panel, &SG_Modul::readDataUnit, &panel, [&](QModbusDataUnit request) {
        // Server address 7 must match the key of the unit in the profile.
        QModbusReply *reply = client.sendReadRequest(request, 7);
        if (!reply)
            return;
        connect(reply, &QModbusReply::finished, &panel, [&panel, reply] {
            if (reply->error() == QModbusDevice::NoError)
                panel.setDataUnit(reply->result());
            // The receiver of a reply has to delete it, and inside its own finished signal that
            // must be done with deleteLater().
            reply->deleteLater();
        });
    });
    connect(&panel, &SG_Modul::writeDataUnit, &panel, [&](QModbusDataUnit unit) {
        if (QModbusReply *reply = client.sendWriteRequest(unit, 7))
            connect(reply, &QModbusReply::finished, reply, &QObject::deleteLater);
    });

    child<QPushButton>(panel, "btReadParams")->click();
    // Coil 0x10D is 1 in the profile, so the red lamp signals that the sweep's results are on
    // screen. The values below can then be compared without further waiting.
    QVERIFY(waitUntil([&] { return child<QLabel>(panel, "ledStatus")->styleSheet().contains(AlarmMark); }));
    QCOMPARE(child<QLabel>(panel, "lbOutData")->text(), QStringLiteral("Данные: 0x5"));
    QVERIFY(child<QLabel>(panel, "ledDI0")->styleSheet().contains(OnMark));

    child<QPushButton>(panel, "btReadInp")->click();
    // Serves the same purpose for the registers: 0xFF9C at 0xE0 turns into -100 when the results
    // are shown.
    QVERIFY(waitUntil([&] { return child<QLineEdit>(panel, "edLowAlarm")->text() == QLatin1String("-100"); }));
    QCOMPARE(child<QLCDNumber>(panel, "lcdInput")->intValue(), 1234);
    QCOMPARE(child<QLCDNumber>(panel, "lcdCounter")->intValue(), 17);
    QCOMPARE(child<QLineEdit>(panel, "edGenValue")->text(), QStringLiteral("5000"));
    QCOMPARE(child<QComboBox>(panel, "cbRange")->currentIndex(), 3);
    QCOMPARE(child<QLineEdit>(panel, "edLowBord")->text(), QStringLiteral("100"));
    QCOMPARE(child<QComboBox>(panel, "cbSigBegLow")->currentIndex(), 1);
    QCOMPARE(child<QComboBox>(panel, "cbPowBLow")->currentIndex(), 2);
    QCOMPARE(child<QLineEdit>(panel, "edHighBord")->text(), QStringLiteral("258"));   // 0xA1..0xA2
    QCOMPARE(child<QComboBox>(panel, "cbPowBHigh")->currentIndex(), -1);              // flags 7: no item

    // The simulator saw exactly the two sweeps, in order.
    QStringList seen;
    for (const SimRequest &r : sim.requests()) {
        // Modbus function codes 1 to 4 are translated to the prefixes of typeName, so the
        // simulator's log can be compared with the same two lists as the signals.
        const char *type = r.function == 1 ? "CO" : r.function == 2 ? "DI" : r.function == 3 ? "HR" : r.function == 4 ? "IR" : "??";
        seen << QStringLiteral("%1 0x%2 x%3").arg(QLatin1String(type)).arg(r.address, 0, 16).arg(r.count);
    }
    QCOMPARE(seen, CoilSweep + RegisterSweep);

    // A border write reaches the module as two registers.
    sim.clearLog();
    child<QLineEdit>(panel, "edLowBord")->setText("500");
    child<QPushButton>(panel, "btWriteBord")->click();
    // The log was cleared, so the eight writes of btWriteBord are the only entries and index 4 is
    // again the lower border.
    QTRY_COMPARE_WITH_TIMEOUT(sim.requests().size(), 8, 30000);
    const SimRequest border = sim.requests().at(4);
    QCOMPARE(border.address, 0xA0);
    // Only the base was edited. The flags come from the boxes as the sweep left them, sign 1 and
    // power 2, which makes 0x0102.
    QCOMPARE(border.values, QVector<quint16>({500, 0x0102}));
}

void tst_SG_Modul::faultsThroughSimulator_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("reads");
    QTest::newRow("exception at HR 0xE1") << "btReadInp" << 3 << 0xE1 << false << RegisterSweep.size();
    QTest::newRow("silent at CO 0x104") << "btReadParams" << 1 << 0x104 << true << CoilSweep.size();
}

// Against the simulator: a Modbus exception, or a register that never
// answers until the client gives up, is named on the status line and the
// sweep goes on to its end; the client's failure reaches the panel through
// readFailed, as the main window hands it on.
void tst_SG_Modul::faultsThroughSimulator()
{
    QFETCH(QString, button);
    QFETCH(int, function);
    QFETCH(int, address);
    QFETCH(bool, silent);
    QFETCH(int, reads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The fault is bound to one function code and one address, so the same address under another
    // function is not meant to fail.
    QJsonObject fault{{"function", function}, {"address", address}};
    if (silent)
        fault.insert("silent", true);
    else
        fault.insert("exception", 2);
    const QJsonObject unit{{"name", "ZO-1VI"}, {"faults", QJsonArray{fault}}};
    SimProcess sim;
    QVERIFY2(sim.startTcp(SimProcess::writeProfile(dir.path(), QJsonObject{{"units", QJsonObject{{"7", unit}}}})),
             qPrintable(sim.errorString()));

    QModbusTcpClient client;
    client.setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
    client.setConnectionParameter(QModbusDevice::NetworkPortParameter, int(sim.port()));
    client.setTimeout(500);
    // Repeated requests would add entries to the simulator's log, and the number of requests
    // compared below would no longer equal the length of the sweep. The short time-out keeps the
    // silent row quick.
    client.setNumberOfRetries(0);
    QVERIFY(client.connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QModbusDevice::ConnectedState, 10000);

    SG_Modul panel;
    connect(&panel, &SG_Modul::readDataUnit, &panel, [&](QModbusDataUnit request) {
        QModbusReply *reply = client.sendReadRequest(request, 7);
        if (!reply) {
            // A request that could not be sent has no reply object that could finish later, so the
            // failure is reported at once. Otherwise the sweep would wait at this register.
            panel.readFailed(request);
            return;
        }
        // The request is captured by value because readFailed needs it after the outer handler has
        // returned.
        connect(reply, &QModbusReply::finished, &panel, [&panel, reply, request] {
            if (reply->error() == QModbusDevice::NoError)
                panel.setDataUnit(reply->result());
            else
                panel.readFailed(request);
            reply->deleteLater();
        });
    });

    auto *status = child<QLabel>(panel, "lbStatus");
    const QString text = QStringLiteral("Статус: ошибка чтения, регистр 0x%1").arg(hex4(address));
    child<QPushButton>(panel, button.toLatin1().constData())->click();
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), text, 30000);
    // Counts the requests that reached the simulator, the failing one included, which shows that
    // the sweep went on to its last address.
    QTRY_COMPARE_WITH_TIMEOUT(sim.requests().size(), reads, 30000);
    const QList<RegisterWalk *> walks = panel.findChildren<RegisterWalk *>();
    // The last request may be logged before its reply is back, so the test also waits until none
    // of the panel's register walks is running.
    QTRY_VERIFY_WITH_TIMEOUT(std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *w) { return w->isRunning(); }),
                             30000);
    // Compared once more after the end, because the good replies that follow the failure must not
    // overwrite the message.
    QCOMPARE(status->text(), text);
    bool asked = false;
    for (const SimRequest &r : sim.requests())
        asked = asked || (r.address == address && r.function == function);
    // Confirms that the register on the status line was really requested with the function the
    // fault was set for.
    QVERIFY(asked);
}

// Provides main() with the application object that widgets need. The moc output is included after
// it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(tst_SG_Modul)
#include "tst_sg_modul.moc"
