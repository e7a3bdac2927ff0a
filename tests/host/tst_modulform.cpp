/*
 * Drives the module dialog from both sides: as the user, by pressing its buttons and filling its
 * fields, and as the main window, by answering its signals. A read runs as a chain: btRead makes
 * the frame emit its module code and readDataUnit, a call to setDataUnit or readFailed answers,
 * and the frame asks for the next register. A write goes out as one list through writePackets and
 * is closed by packetsWritten. Registers 200 and 212 hold the name and version, 512 the address,
 * 513 the speed, 517 the protocol and 522 the parity and stop bits. FrameRecorder keeps what was
 * emitted, and the tests compare that with the fields and the status line.
 */
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "modaldialoghelper.h"
#include "modulform.h"

using Registers = QMap<int, QVector<quint16>>;
// Lets a whole data unit be a column of a test table and be fetched again with QFETCH.
Q_DECLARE_METATYPE(QModbusDataUnit)

// What a frame sends out, recorded from its signals.
struct FrameRecorder
{
    QList<QModbusDataUnit> reads;
    QList<QList<QModbusDataUnit>> packets;
    // Holds each code in order, also those named for a write, whereas readCodes pairs codes with
    // reads.
    QList<int> codes;
    // The code named since the read before, for each read (0: none).
    QList<int> readCodes;
    // Set by setCurrentModul and cleared by the next read. If the frame named its code once and
    // then sent two reads, the second would be recorded with 0.
    int pendingCode = 0;
    QList<int> ids;
    int reconnects = 0;
    int singleWrites = 0;

    // Call this before the action under test, as earlier signals are lost. The lambdas keep a
    // pointer to this recorder, so it must stay where it is and outlive the last signal of the
    // frame.
    void attach(ModulForm *f)
    {
        QObject::connect(f, &ModulForm::readDataUnit, f, [this](QModbusDataUnit u) {
            reads << u;
            readCodes << pendingCode;
            pendingCode = 0;
        });
        QObject::connect(f, &ModulForm::writePackets, f, [this](QList<QModbusDataUnit> l) { packets << l; });
        QObject::connect(f, &ModulForm::writeDataUnit, f, [this](QModbusDataUnit) { ++singleWrites; });
        QObject::connect(f, &ModulForm::setCurrentModul, f, [this](int c) {
            codes << c;
            pendingCode = c;
        });
        QObject::connect(f, &ModulForm::setCurrentID, f, [this](int id) { ids << id; });
        QObject::connect(f, &ModulForm::reConnect, f, [this]() { ++reconnects; });
    }
};

// Two ASCII characters per register, high byte first, zero padded.
static QVector<quint16> textRegisters(const QByteArray &text)
{
    // Always four registers, as long as the name and version blocks. "2.10" gives 0x322E, 0x3130,
    // 0, 0.
    QVector<quint16> words(4, 0);
    // Characters past the eighth are dropped. The cast to quint8 keeps a character above 0x7F from
    // being sign-extended into the high byte.
    for (int i = 0; i < text.size() && i < 8; ++i)
        words[i / 2] |= quint16(quint8(text.at(i))) << (i % 2 ? 0 : 8);
    return words;
}

// Shorthand for a reply of holding registers, the type the frame reads and writes.
static QModbusDataUnit holding(int address, const QVector<quint16> &values)
{
    return QModbusDataUnit(QModbusDataUnit::HoldingRegisters, address, values);
}

class tst_modulform : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void readSequence_data();
    void readSequence();
    void failedReadShowsNothingAndGoesOn();
    void autoRead();
    void replyFields_data();
    void replyFields();
    void foreignRepliesChangeNothing_data();
    void foreignRepliesChangeNothing();
    void writeBlock_data();
    void writeBlock();
    void writeFailureSaysOnlyWhy();
    void writeRefused_data();
    void writeRefused();
    void setIdButton_data();
    void setIdButton();
    void reconnectAndExit();
    void statusTexts();

private:
    // Finds a widget by its object name. A missing one aborts the whole run through qFatal, so
    // callers may use the result without a null check, and renaming a widget in the form must be
    // followed here.
    template <typename T> static T *child(ModulForm *f, const char *name)
    {
        T *w = f->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("the frame has no %s", name);
        return w;
    }
    static QString status(ModulForm *f) { return child<QLabel>(f, "lbStatus")->text(); }
    // Uses the button's own click(), which works without showing the dialog but does nothing on a
    // disabled button.
    static void click(ModulForm *f, const char *button) { child<QPushButton>(f, button)->click(); }
    static void fillValidFields(ModulForm *f);
    // Answers each read of the frame from `module`, as the main window's
    // reply dispatch would, until the frame reports the end of the read.
    static void answerReads(ModulForm *f, const Registers &module);
};

// Fills in choices that pass every check of a write. They encode as 5, 6, 1 and 0x0101: the speed
// list starts at register value 3, so index 3 is 6, and parity 1 and stop 1 share one register.
void tst_modulform::fillValidFields(ModulForm *f)
{
    child<QLineEdit>(f, "edAddr")->setText(QStringLiteral("5"));
    child<QComboBox>(f, "cbSpeed")->setCurrentIndex(3);     // 9600
    child<QComboBox>(f, "cbProtocol")->setCurrentIndex(1);  // Modbus
    child<QComboBox>(f, "cbParity")->setCurrentIndex(1);    // Odd
    child<QComboBox>(f, "cbStop")->setCurrentIndex(1);      // 1
}

void tst_modulform::answerReads(ModulForm *f, const Registers &module)
{
    // The table is captured by value, so the caller's copy may go while reads are still being
    // answered.
    QObject::connect(f, &ModulForm::readDataUnit, f, [f, module](QModbusDataUnit u) {
        // One value per register asked for, counted from the start address. A register the table
        // lacks reads as 0, so a test need only list the ones it cares about.
        QVector<quint16> values;
        for (uint i = 0; i < u.valueCount(); ++i)
            values << module.value(u.startAddress() + int(i), QVector<quint16>{0}).value(0);
        // The reply comes back later, from the event loop.
        QTimer::singleShot(0, f, [f, u, values]() { f->setDataUnit(holding(u.startAddress(), values)); });
    });
}

// Checks the frame before any read: texts, empty choices, tabs, the effect of setTitle and who
// owns the panels.
void tst_modulform::construction()
{
    QWidget owner;
    auto *f = new ModulForm(QStringLiteral("KX16DI"), false, &owner);
    QCOMPARE(f->parentWidget(), &owner);
    QCOMPARE(f->windowTitle(), QStringLiteral("Конфигурация модуля"));
    QCOMPARE(f->windowType(), Qt::Dialog);
    QCOMPARE(child<QLabel>(f, "lbName")->text(), QStringLiteral("KX16DI"));
    // The caption keeps its placeholder text until setTitle is called.
    QCOMPARE(child<QLabel>(f, "lbCaption")->text(), QStringLiteral("TextLabel"));
    QCOMPARE(child<QLineEdit>(f, "edAltID")->text(), QStringLiteral("1"));
    // Before a read no field looks like the module's: no text, no item.
    QCOMPARE(child<QLineEdit>(f, "edAddr")->text(), QStringLiteral("-"));
    QCOMPARE(child<QLineEdit>(f, "edModulName")->text(), QStringLiteral("-"));
    QCOMPARE(child<QLineEdit>(f, "edVersion")->text(), QStringLiteral("-"));
    QVERIFY(child<QLineEdit>(f, "edModulName")->isReadOnly());
    for (const char *box : {"cbProtocol", "cbSpeed", "cbStop", "cbParity"})
        QCOMPARE(child<QComboBox>(f, box)->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(f, "cbParity")->itemText(2), QStringLiteral("Event"));
    QCOMPARE(child<QComboBox>(f, "cbSpeed")->count(), 9);
    QCOMPARE(status(f), QStringLiteral("Статус"));

    auto *tabs = child<QTabWidget>(f, "tabWidget");
    QCOMPARE(tabs->count(), 0);
    // A QPointer turns null when its widget is deleted, which makes the ownership check at the end
    // possible.
    QPointer<QWidget> panel = new QWidget;
    f->addPanel(panel, QStringLiteral(" [Фильтры] "));
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral(" [Фильтры] "));
    QVERIFY(f->isAncestorOf(panel));

    // The two flags say that the module has no protocol register and no format register. With both
    // false the boxes stay enabled but still without a choice.
    f->setTitle(QStringLiteral("16-ти дискретных входов"), false, false);
    QCOMPARE(child<QLabel>(f, "lbCaption")->text(), QStringLiteral("Форма: 16-ти дискретных входов"));
    QCOMPARE(child<QComboBox>(f, "cbProtocol")->currentIndex(), -1);
    QVERIFY(child<QComboBox>(f, "cbProtocol")->isEnabled());
    // A register the frame never reads shows nothing, not a choice of its own.
    f->setTitle(QStringLiteral("источника питания"), true, true);
    for (const char *box : {"cbProtocol", "cbStop", "cbParity"}) {
        QCOMPARE(child<QComboBox>(f, box)->currentIndex(), -1);
        QVERIFY(!child<QComboBox>(f, box)->isEnabled());
    }
    f->setID(42);
    QCOMPARE(child<QLineEdit>(f, "edAltID")->text(), QStringLiteral("42"));

    // Deleted by hand while owner is alive, so the panel can only have gone with the frame. The
    // frame also leaves its parent's child list, so owner does not delete it again.
    delete f;
    QVERIFY(panel.isNull());   // the panels go with their frame
}

// The first flag drops register 517 from the sequence and the second drops 522; the other
// addresses and their order stay the same.
void tst_modulform::readSequence_data()
{
    QTest::addColumn<bool>("noProtocol");
    QTest::addColumn<bool>("noFormat");
    QTest::addColumn<QList<int>>("addresses");

    QTest::newRow("whole block") << false << false << QList<int>{200, 212, 512, 513, 517, 522};
    QTest::newRow("no protocol") << true << false << QList<int>{200, 212, 512, 513, 522};
    QTest::newRow("no format") << false << true << QList<int>{200, 212, 512, 513, 517};
    QTest::newRow("neither") << true << true << QList<int>{200, 212, 512, 513};
}

// Runs a complete read against a simulated module and checks both the requests sent and the fields
// filled.
void tst_modulform::readSequence()
{
    QFETCH(bool, noProtocol);
    QFETCH(bool, noFormat);
    QFETCH(QList<int>, addresses);

    Registers module;
    const QVector<quint16> name = textRegisters("KX-8AI");
    const QVector<quint16> version = textRegisters("01.02.23");
    // Name and version go in as single registers at consecutive addresses, which answerReads joins
    // again into a block of four.
    for (int i = 0; i < 4; ++i) {
        module[200 + i] = {name[i]};
        module[212 + i] = {version[i]};
    }
    module[512] = {17};
    module[513] = {7};        // 19200
    module[517] = {0};        // DCON
    // The high byte is parity and the low byte stop bits, so 0x0002 means parity item 0, "No", and
    // stop "2".
    module[522] = {0x0002};   // parity No, stop 2

    // The constructor gets another name than the one in the registers, so the name field below can
    // only match if it came from the read.
    ModulForm f(QStringLiteral("DE8VE"), false);
    f.setTitle(QStringLiteral("8(16) аналоговых входов"), noProtocol, noFormat);
    FrameRecorder rec;
    // Attached before answerReads, as slots run in the order they were connected: a read is
    // recorded before its answer is scheduled.
    rec.attach(&f);
    answerReads(&f, module);

    click(&f, "btRead");
    // The answers arrive through the event loop, so the test waits for the closing status text
    // before looking at anything else.
    QTRY_COMPARE_WITH_TIMEOUT(status(&f), QStringLiteral("Чтение параметров соединения, завершено"), 10000);

    // The frame names its code with every read it sends.
    QCOMPARE(rec.readCodes, QVector<int>(addresses.size(), 20).toList());
    QList<int> sent;
    for (const QModbusDataUnit &u : rec.reads) {
        QCOMPARE(u.registerType(), QModbusDataUnit::HoldingRegisters);
        // The two text blocks are asked for as four registers in one read, the settings one
        // register at a time.
        QCOMPARE(int(u.valueCount()), (u.startAddress() == 200 || u.startAddress() == 212) ? 4 : 1);
        sent << u.startAddress();
    }
    QCOMPARE(sent, addresses);

    QCOMPARE(child<QLineEdit>(&f, "edModulName")->text(), QStringLiteral("KX-8AI"));
    QCOMPARE(child<QLineEdit>(&f, "edVersion")->text(), QStringLiteral("01.02.23"));
    QCOMPARE(child<QLineEdit>(&f, "edAddr")->text(), QStringLiteral("17"));
    QCOMPARE(child<QComboBox>(&f, "cbSpeed")->currentText(), QStringLiteral("19200"));
    // A skipped register leaves its box without a choice, which reads as empty text.
    QCOMPARE(child<QComboBox>(&f, "cbProtocol")->currentText(),
             noProtocol ? QString() : QStringLiteral("DCON"));
    QCOMPARE(child<QComboBox>(&f, "cbParity")->currentText(), noFormat ? QString() : QStringLiteral("No"));
    QCOMPARE(child<QComboBox>(&f, "cbStop")->currentText(), noFormat ? QString() : QStringLiteral("2"));
    // Reading must not send a write of either kind.
    QCOMPARE(rec.singleWrites, 0);
    QVERIFY(rec.packets.isEmpty());
}

// Answers by hand instead of through answerReads, so that the test can fail one read and leave
// another open.
void tst_modulform::failedReadShowsNothingAndGoesOn()
{
    ModulForm f(QStringLiteral("KX8R"), false);
    FrameRecorder rec;
    rec.attach(&f);
    child<QLineEdit>(&f, "edVersion")->setText(QStringLiteral("9.9"));   // a former module's

    click(&f, "btRead");
    // Waits for the request, since the frame need not send it within the click itself.
    QTRY_COMPARE(rec.reads.size(), 1);
    f.setDataUnit(holding(200, textRegisters("KX8R")));
    QTRY_COMPARE(rec.reads.size(), 2);
    QCOMPARE(rec.reads.at(1).startAddress(), 212);

    // The main window reports a failed read instead of a reply: the field
    // shows no value, and the read goes on with the next register.
    f.readFailed(rec.reads.at(1));
    QCOMPARE(child<QLineEdit>(&f, "edVersion")->text(), QStringLiteral("-"));
    QTRY_COMPARE(rec.reads.size(), 3);
    QCOMPARE(rec.reads.at(2).startAddress(), 512);
    QCOMPARE(child<QLineEdit>(&f, "edModulName")->text(), QStringLiteral("KX8R"));

    // A new press starts over from the name, with a fresh code.
    click(&f, "btRead");
    // The read of 512 is still unanswered here, so the press must abandon it and begin again at
    // 200.
    QTRY_COMPARE(rec.reads.size(), 4);
    QCOMPARE(rec.reads.at(3).startAddress(), 200);
    QCOMPARE(rec.readCodes, (QList<int>{20, 20, 20, 20}));
}

// The constructor's second argument decides whether the frame starts a read on its own. Both
// frames live side by side, so the silent one gets at least the time the other needed.
void tst_modulform::autoRead()
{
    ModulForm automatic(QStringLiteral("KX16DO"), true);
    ModulForm manual(QStringLiteral("KX8DI2R2O"), false);
    FrameRecorder autoRec, manualRec;
    autoRec.attach(&automatic);
    manualRec.attach(&manual);
    // Nothing may have gone out yet: the automatic read starts from the event loop, which gives
    // the owner time to connect its slots after construction.
    QCOMPARE(autoRec.reads.size(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(autoRec.reads.size(), 1, 10000);
    QCOMPARE(autoRec.reads.at(0).startAddress(), 200);
    QCOMPARE(autoRec.readCodes, QList<int>{20});
    // Extra time in the event loop for a read the manual frame should not send.
    QTest::qWait(200);
    QCOMPARE(manualRec.reads.size(), 0);
    QVERIFY(manualRec.codes.isEmpty());
}

// Each row gives the registers at one address and the text one field must then show. The last rows
// read two fields from the single format register.
void tst_modulform::replyFields_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QVector<quint16>>("values");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    QTest::newRow("name with zero padding") << 200 << textRegisters("KX-4AO") << "edModulName" << "KX-4AO";
    // Of the bytes 4B 01 58 C8 31 00 00 00, only the printable 4B, 58 and 31 stay, which spell
    // "KX1". The others are skipped and do not end the text.
    QTest::newRow("name control and high bytes dropped")
        << 200 << QVector<quint16>{0x4B01, 0x58C8, 0x3100, 0x0000} << "edModulName" << "KX1";
    QTest::newRow("version") << 212 << textRegisters("2.10") << "edVersion" << "2.10";
    QTest::newRow("address") << 512 << QVector<quint16>{247} << "edAddr" << "247";
    // Register values 3 to 11 match list items 0 to 8, so 3 is the first item and 11 the last,
    // "нет". The values 0, 2 and 12 lie outside and must leave the box empty.
    QTest::newRow("speed 3") << 513 << QVector<quint16>{3} << "cbSpeed" << "1200";
    QTest::newRow("speed 10") << 513 << QVector<quint16>{10} << "cbSpeed" << "115200";
    QTest::newRow("speed 11") << 513 << QVector<quint16>{11} << "cbSpeed" << "нет";
    QTest::newRow("speed 2") << 513 << QVector<quint16>{2} << "cbSpeed" << "";
    QTest::newRow("speed 12") << 513 << QVector<quint16>{12} << "cbSpeed" << "";
    QTest::newRow("speed 0") << 513 << QVector<quint16>{0} << "cbSpeed" << "";
    QTest::newRow("protocol 0") << 517 << QVector<quint16>{0} << "cbProtocol" << "DCON";
    QTest::newRow("protocol 1") << 517 << QVector<quint16>{1} << "cbProtocol" << "Modbus";
    // An unknown protocol empties the box, while an unknown stop or parity byte selects "нет".
    QTest::newRow("protocol 7") << 517 << QVector<quint16>{7} << "cbProtocol" << "";
    // 0x0201 splits into parity 2, "Event", and stop 1.
    QTest::newRow("format stop") << 522 << QVector<quint16>{0x0201} << "cbStop" << "1";
    QTest::newRow("format parity") << 522 << QVector<quint16>{0x0201} << "cbParity" << "Event";
    // A stop byte of 0 has an item of its own, "--", and is not treated as unknown.
    QTest::newRow("format stop 0") << 522 << QVector<quint16>{0x0100} << "cbStop" << "--";
    QTest::newRow("format parity odd") << 522 << QVector<quint16>{0x0100} << "cbParity" << "Odd";
    // Bytes the frame has no item for show "нет", never the former choice.
    QTest::newRow("format stop 3") << 522 << QVector<quint16>{0x0003} << "cbStop" << "нет";
    QTest::newRow("format stop 0xFF") << 522 << QVector<quint16>{0x00FF} << "cbStop" << "нет";
    QTest::newRow("format parity 5") << 522 << QVector<quint16>{0x0501} << "cbParity" << "нет";
    QTest::newRow("format parity 5, stop kept") << 522 << QVector<quint16>{0x0501} << "cbStop" << "1";
}

// Runs a full read for each row, because a reply counts only while its register is being asked
// for.
void tst_modulform::replyFields()
{
    QFETCH(int, address);
    QFETCH(QVector<quint16>, values);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    ModulForm f(QStringLiteral("KX16DI"), false);
    // A former module's choices, which a reply must replace.
    child<QComboBox>(&f, "cbSpeed")->setCurrentIndex(4);
    child<QComboBox>(&f, "cbProtocol")->setCurrentIndex(1);
    child<QComboBox>(&f, "cbStop")->setCurrentIndex(2);
    child<QComboBox>(&f, "cbParity")->setCurrentIndex(1);

    // Holds the row's registers alone; the other reads are answered with 0, which still brings the
    // sequence to its end.
    Registers module;
    for (int i = 0; i < values.size(); ++i)
        module[address + i] = {values.at(i)};
    answerReads(&f, module);
    click(&f, "btRead");
    QTRY_COMPARE(status(&f), QStringLiteral("Чтение параметров соединения, завершено"));

    // The prefix of the object name tells a combo box from a line edit.
    if (field.startsWith(QLatin1String("cb")))
        QCOMPARE(f.findChild<QComboBox *>(field)->currentText(), expected);
    else
        QCOMPARE(f.findChild<QLineEdit *>(field)->text(), expected);
}

// Two sorts of odd replies. Where "field" is empty, the address or the register type is wrong and
// the reply must be passed over. Where it names fields, the reply matches the read but has too few
// values, so those fields must show the unread mark or no choice.
void tst_modulform::foreignRepliesChangeNothing_data()
{
    QTest::addColumn<QModbusDataUnit>("unit");
    QTest::addColumn<QString>("field");   // the fields the reply leaves unread
    QTest::addColumn<QString>("shown");

    QTest::newRow("other address") << holding(0x300, {1, 2, 3, 4}) << "" << "";
    QTest::newRow("low address") << holding(5, {9}) << "" << "";
    // Two registers where four were asked for: the partial text must not be shown.
    QTest::newRow("name, short") << holding(200, {0x4142, 0x4344}) << "edModulName" << "-";
    QTest::newRow("version, empty") << holding(212, {}) << "edVersion" << "-";
    QTest::newRow("address, empty") << holding(512, {}) << "edAddr" << "-";
    QTest::newRow("speed, empty") << holding(513, {}) << "cbSpeed" << "";
    // One register feeds two boxes, so the row lists both, separated by a comma.
    QTest::newRow("format, empty") << holding(522, {}) << "cbStop,cbParity" << "";
    // The address fits an open read but the register type does not, so the 9 must not reach the
    // address field.
    QTest::newRow("address as input register")
        << QModbusDataUnit(QModbusDataUnit::InputRegisters, 512, QVector<quint16>{9}) << "" << "";
    QTest::newRow("format, invalid type")
        << QModbusDataUnit(QModbusDataUnit::Invalid, 522, QVector<quint16>{0x0101}) << "" << "";
    QTest::newRow("speed as coils")
        << QModbusDataUnit(QModbusDataUnit::Coils, 513, QVector<quint16>{1}) << "" << "";
}

// Slips one odd reply into an otherwise normal read and checks that the damage stays within the
// fields of the row.
void tst_modulform::foreignRepliesChangeNothing()
{
    QFETCH(QModbusDataUnit, unit);
    QFETCH(QString, field);
    QFETCH(QString, shown);

    ModulForm f(QStringLiteral("KX16DI"), false);
    FrameRecorder rec;
    rec.attach(&f);
    Registers module;
    const QVector<quint16> name = textRegisters("KX16DI");
    const QVector<quint16> version = textRegisters("1.0");
    for (int i = 0; i < 4; ++i) {
        module[200 + i] = {name[i]};
        module[212 + i] = {version[i]};
    }
    module[512] = {3};
    module[513] = {6};
    module[517] = {1};
    module[522] = {0x0201};

    // The reply of the row comes while its register's read is out (or,
    // for a register the frame does not read, while the name's is); the
    // module's own answer follows.
    const int target = QList<int>{200, 212, 512, 513, 517, 522}.contains(unit.startAddress()) ? unit.startAddress() : 200;
    // Makes the odd reply come once only, even if its register were asked for again.
    bool injected = false;
    // Takes the place of answerReads, which cannot slip in a reply. It captures the test's locals
    // by reference, which holds because the frame is read only within this function.
    QObject::connect(&f, &ModulForm::readDataUnit, &f, [&](QModbusDataUnit u) {
        QVector<quint16> values;
        for (uint i = 0; i < u.valueCount(); ++i)
            values << module.value(u.startAddress() + int(i), QVector<quint16>{0}).value(0);
        // u and values are copied, as they belong to the outer call and are gone when the timer
        // fires.
        QTimer::singleShot(0, &f, [&f, &injected, unit, u, values, target]() {
            if (u.startAddress() == target && !injected) {
                injected = true;
                // The status line shows whether the frame took the reply as its answer. An empty
                // reply for 512 changes it, so the module's own answer is held back, since the
                // next read is already under way. An input register reply at 512 leaves it alone,
                // and the proper value 3 follows.
                const QString before = f.findChild<QLabel *>("lbStatus")->text();
                f.setDataUnit(unit);
                if (f.findChild<QLabel *>("lbStatus")->text() != before)
                    return;   // taken as the answer: the read has moved on
            }
            f.setDataUnit(holding(u.startAddress(), values));
        });
    });

    click(&f, "btRead");
    QTRY_COMPARE(status(&f), QStringLiteral("Чтение параметров соединения, завершено"));
    QVERIFY(injected);
    // Six reads in all: the odd reply neither skips a register nor causes one to be asked for
    // twice.
    QCOMPARE(rec.reads.size(), 6);

    // A reply of the register's type and address that does not fit shows
    // nothing for it; a foreign one is passed over. Every other field shows
    // the module's value.
    const QMap<QString, QString> expected{{"edModulName", "KX16DI"}, {"edVersion", "1.0"}, {"edAddr", "3"},
                                          {"cbSpeed", "9600"},       {"cbProtocol", "Modbus"}, {"cbStop", "1"},
                                          {"cbParity", "Event"}};
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        // Splitting an empty "field" gives one empty string, which matches no key, so for a
        // foreign reply each field must show the module's value.
        const QString want = field.split(QLatin1Char(',')).contains(it.key()) ? shown : it.value();
        const QString got = it.key().startsWith(QLatin1String("cb"))
                                ? f.findChild<QComboBox *>(it.key())->currentText()
                                : f.findChild<QLineEdit *>(it.key())->text();
        QCOMPARE(got, want);
    }
}

// Lists the registers a write must contain, in order, for each combination of the setTitle flags.
void tst_modulform::writeBlock_data()
{
    QTest::addColumn<bool>("noProtocol");
    QTest::addColumn<bool>("noFormat");
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<QList<int>>("values");

    // Fields: speed "9600", protocol "Modbus", parity "Odd", stop "1".
    QTest::newRow("whole block") << false << false << "5"
        << QList<int>{512, 513, 517, 522} << QList<int>{5, 6, 1, 0x0101};
    QTest::newRow("no protocol") << true << false << "5"
        << QList<int>{512, 513, 522} << QList<int>{5, 6, 0x0101};
    QTest::newRow("no format") << false << true << "1"
        << QList<int>{512, 513, 517} << QList<int>{1, 6, 1};
    // Blanks around the number are accepted, and 247 is the upper limit of the range; the row
    // before uses the lower limit, 1.
    QTest::newRow("neither, highest address") << true << true << " 247 "
        << QList<int>{512, 513} << QList<int>{247, 6};
}

// Follows a write from the button to the note shown after the confirmation.
void tst_modulform::writeBlock()
{
    QFETCH(bool, noProtocol);
    QFETCH(bool, noFormat);
    QFETCH(QString, addr);
    QFETCH(QList<int>, addresses);
    QFETCH(QList<int>, values);

    ModulForm f(QStringLiteral("KX16DI"), false);
    f.setTitle(QStringLiteral("16-ти дискретных входов"), noProtocol, noFormat);
    fillValidFields(&f);
    child<QLineEdit>(&f, "edAddr")->setText(addr);
    if (noFormat) // fields that are not written need no choice
        child<QComboBox>(&f, "cbParity")->setCurrentIndex(3);
    FrameRecorder rec;
    rec.attach(&f);

    ModalDialogHelper dialogs;
    // The answer is arranged before the write starts, so the helper is ready whenever the message
    // box opens.
    dialogs.answerMessageBox(QMessageBox::Ok);
    click(&f, "btWrite");
    // The note waits for the module's confirmation of the whole list.
    QVERIFY(dialogs.texts().isEmpty());
    // An empty string reports success; any other text is the error.
    f.packetsWritten(QString());
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{QStringLiteral("Параметры модуль")});
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Вступит в силу после нового включения питания")});

    // The code is named once for the whole list, not once per register.
    QCOMPARE(rec.codes, QList<int>{20});
    // The settings travel as a single list, so one confirmation covers them all.
    QCOMPARE(rec.packets.size(), 1);
    QList<int> sentAddresses, sentValues;
    for (const QModbusDataUnit &u : rec.packets.first()) {
        QCOMPARE(u.registerType(), QModbusDataUnit::HoldingRegisters);
        QCOMPARE(int(u.valueCount()), 1);
        // Collected in sending order, so the comparison below also fails when registers are merely
        // swapped.
        sentAddresses << u.startAddress();
        sentValues << u.value(0);
    }
    QCOMPARE(sentAddresses, addresses);
    QCOMPARE(sentValues, values);
    QCOMPARE(rec.singleWrites, 0);
    QVERIFY(rec.reads.isEmpty());
}

// A write the module did not confirm says only why: no "after power-up" note.
void tst_modulform::writeFailureSaysOnlyWhy()
{
    ModulForm f(QStringLiteral("KX16DI"), false);
    f.setTitle(QStringLiteral("16-ти дискретных входов"), false, false);
    fillValidFields(&f);
    FrameRecorder rec;
    rec.attach(&f);
    // No answer is arranged, so a message box that did open would be found by the checks at the
    // end.
    ModalDialogHelper dialogs;
    click(&f, "btWrite");
    QCOMPARE(rec.packets.size(), 1);
    const QString error = QStringLiteral("Write response error: Modbus-Ошибка таймаута");
    f.packetsWritten(error);
    QCOMPARE(status(&f), QStringLiteral("Ошибка: ") + error);
    // A word of the road for a list the frame did not send is no answer.
    f.packetsWritten(QString());
    // Gives a dialog that opens late a chance to appear before its absence is checked.
    QTest::qWait(50);
    QVERIFY(dialogs.titles().isEmpty());
    QVERIFY(dialogs.unexpected().isEmpty());
}

// Each row spoils one field. The rows for edAddr use "text" and the others use "index", so the
// unused column holds a filler.
void tst_modulform::writeRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");   // for edAddr
    QTest::addColumn<int>("index");      // for a combo box
    QTest::addColumn<QString>("reason");

    const QString badAddr = QStringLiteral("Запись отменена: адрес должен быть числом от 1 до 247");
    // The unread mark: nothing was read at the frame's address (0 here).
    QTest::newRow("nothing read") << "edAddr" << "-" << 0
                                  << "Запись отменена: по адресу 0 параметры не считаны, сначала считайте параметры";
    QTest::newRow("empty address") << "edAddr" << "" << 0 << badAddr;
    QTest::newRow("address 0") << "edAddr" << "0" << 0 << badAddr;
    QTest::newRow("address 248") << "edAddr" << "248" << 0 << badAddr;
    QTest::newRow("address 65541") << "edAddr" << "65541" << 0 << badAddr;
    QTest::newRow("negative address") << "edAddr" << "-5" << 0 << badAddr;
    QTest::newRow("hex address") << "edAddr" << "0x10" << 0 << badAddr;
    // Index 8 is the item "нет", which a user can pick, and -1 is no choice at all; both must be
    // refused with the same reason.
    QTest::newRow("speed none") << "cbSpeed" << "" << 8 << "Запись отменена: не выбрана скорость";
    QTest::newRow("speed empty") << "cbSpeed" << "" << -1 << "Запись отменена: не выбрана скорость";
    QTest::newRow("protocol none") << "cbProtocol" << "" << 2 << "Запись отменена: не выбран протокол";
    QTest::newRow("protocol empty") << "cbProtocol" << "" << -1 << "Запись отменена: не выбран протокол";
    QTest::newRow("parity none") << "cbParity" << "" << 3 << "Запись отменена: не выбрана четность";
    QTest::newRow("stop none") << "cbStop" << "" << 3 << "Запись отменена: не выбраны стоп биты";
    QTest::newRow("stop empty") << "cbStop" << "" << -1 << "Запись отменена: не выбраны стоп биты";
}

// Starts from fields that would be accepted and spoils one, so the reason in the status line can
// only come from that field.
void tst_modulform::writeRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, reason);

    ModulForm f(QStringLiteral("KX16DI"), false);
    fillValidFields(&f);
    if (field == "edAddr")
        child<QLineEdit>(&f, "edAddr")->setText(text);
    else
        f.findChild<QComboBox *>(field)->setCurrentIndex(index);
    FrameRecorder rec;
    rec.attach(&f);

    ModalDialogHelper dialogs;
    click(&f, "btWrite");
    QTest::qWait(50);
    QCOMPARE(status(&f), reason);
    QVERIFY(rec.packets.isEmpty());
    // Not even the module code may be named: the fields are checked before the first signal goes
    // out.
    QVERIFY(rec.codes.isEmpty());
    QCOMPARE(rec.singleWrites, 0);
    QVERIFY(dialogs.titles().isEmpty());
    QVERIFY(dialogs.unexpected().isEmpty());
}

// An empty list means that no id may be emitted.
void tst_modulform::setIdButton_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("emitted");

    QTest::newRow("1") << "1" << QList<int>{1};
    QTest::newRow("247") << "247" << QList<int>{247};
    QTest::newRow("blanks") << " 12 " << QList<int>{12};
    // 0 would address every module on the line at once.
    QTest::newRow("0") << "0" << QList<int>{};
    QTest::newRow("not a number") << "abc" << QList<int>{};
    QTest::newRow("empty") << "" << QList<int>{};
    QTest::newRow("248") << "248" << QList<int>{};
}

// Checks that btID passes on a valid id and refuses others with a reason.
void tst_modulform::setIdButton()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, emitted);

    ModulForm f(QStringLiteral("KX16DI"), false);
    FrameRecorder rec;
    rec.attach(&f);
    child<QLineEdit>(&f, "edAltID")->setText(text);
    click(&f, "btID");
    QCOMPARE(rec.ids, emitted);
    // Setting the id does not start a read; the status text says instead that the parameters are
    // unread.
    QVERIFY(rec.reads.isEmpty());
    if (emitted.isEmpty())
        QCOMPARE(status(&f), QStringLiteral("ID не установлен: адрес должен быть числом от 1 до 247"));
    else
        QCOMPARE(status(&f), QStringLiteral("Статус: : ID: %1, параметры не считаны").arg(emitted.first()));
}

// Checks that btReconnect asks for one reconnection without reading, and that btExit closes the
// dialog.
void tst_modulform::reconnectAndExit()
{
    QWidget owner;
    auto *f = new ModulForm(QStringLiteral("KX8R"), false, &owner);
    FrameRecorder rec;
    rec.attach(f);
    // The signal is counted right after the click, so it must be emitted within the click itself.
    click(f, "btReconnect");
    QCOMPARE(rec.reconnects, 1);
    QVERIFY(rec.reads.isEmpty());

    // "Выход" ends the modal run of the frame.
    QTimer::singleShot(0, f, [f]() { child<QPushButton>(f, "btExit")->click(); });
    f->setModal(true);
    f->exec();
    QVERIFY(!f->isVisible());
    QCOMPARE(child<QPushButton>(f, "btExit")->focusPolicy(), Qt::NoFocus);
    // Deleted while the recorder still exists. Left to owner, the frame would outlive it, since
    // locals are destroyed in reverse order.
    delete f;
}

// Both calls put a prefix of their own before the text. The doubled colon in "Статус: : " is part
// of the expected text, and errors get "Ошибка: " even when the message already starts with that
// word.
void tst_modulform::statusTexts()
{
    ModulForm f(QStringLiteral("KX8R"), false);
    f.statusShow(QStringLiteral("Ответ модуля MID: 20 SlaveID: 1 REG: HL_REG ADDR: 0x00C8 LEN: 4"));
    QCOMPARE(status(&f), QStringLiteral("Статус: : Ответ модуля MID: 20 SlaveID: 1 REG: HL_REG ADDR: 0x00C8 LEN: 4"));
    f.responseError(QStringLiteral("Ошибка запроса! ID:1 модуль 20 - Device not connected."));
    QCOMPARE(status(&f), QStringLiteral("Ошибка: Ошибка запроса! ID:1 модуль 20 - Device not connected."));
}

// Supplies main() with the application and event loop that the dialogs and timers above rely on;
// the moc output below belongs to the test class declared in this .cpp.
QTEST_MAIN(tst_modulform)
#include "tst_modulform.moc"
