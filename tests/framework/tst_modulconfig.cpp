/*
 * Tests the widget that shows and edits the register block common to the modules. The widget asks
 * for data by the signal readModulConfig and gets it back through its setters; settings leave it
 * by writeModulConfig. Owner plays the other side of both signals and answers within the emit, so
 * a click on btRead runs the whole chain of reads before click() returns. The last test connects
 * the write signal to a ModulProvider instead and compares the requests that arrive at a simulated
 * Modbus TCP module. A write needs an active link, a completed set of values and a valid choice in
 * every field it sends.
 */
#include <QtTest>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QModbusReply>
#include <QModbusTcpClient>
#include <QPushButton>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "modulconfig.h"
#include "modulprovider.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace {

using Registers = QMap<uint, uint>;

const QString Caption = QStringLiteral("Moдуль конфигуратор");
const QString InfoCaption = QStringLiteral("Параметры модуль");
const QString InfoText = QStringLiteral("Вступит в силу после нового включения питания");

// The block of a module at address 3: Modbus, 9600 baud, even parity, 1
// stop bit.
const Registers Block{{512, 3}, {517, 1}, {513, 6}, {522, 0x0201}};

// An owner of the widget: answers its reads from `registers` (a register
// it does not hold gets no answer, as a read that never returns) and
// records what the widget asked for.
struct Owner
{
    QStringList reads;
    QStringList writes;
    Registers registers;

    // The connections live as long as the widget, and the lambdas keep a bare pointer to this
    // Owner, so the widget must not emit these signals once the Owner is gone.
    void attach(ModulConfig &w)
    {
        QObject::connect(&w, &ModulConfig::readModulConfig, &w, [this, &w](uint reg, uint count) {
            // Recorded before the answer is given: the setter called below emits the next read
            // from inside this call, and recording afterwards would list the chain backwards.
            reads << QStringLiteral("%1,%2").arg(reg).arg(count);
            // The two text groups, 200 and 212, get fixed answers whatever `registers` holds; only
            // the numeric settings can be left out to break the chain.
            if (reg == 200)
                w.setName(QStringLiteral("KX-8AI"));
            else if (reg == 212)
                w.setVersion(QStringLiteral("1.05"));
            else if (registers.contains(reg))
                answer(w, reg, registers.value(reg));
        });
        QObject::connect(&w, &ModulConfig::writeModulConfig, &w, [this](uint reg, uint value) {
            // Padded to four hex digits, so address 12 is recorded as 512=0x000c.
            writes << QStringLiteral("%1=0x%2").arg(reg).arg(value, 4, 16, QLatin1Char('0'));
        });
    }

    // Static, so that shownValues() can set a single register without starting a read.
    static void answer(ModulConfig &w, uint reg, uint value)
    {
        switch (reg) {
        case 512: w.setAddress(value); break;
        case 517: w.setProtocol(value); break;
        case 513: w.setSpeed(value); break;
        case 522: w.setFormat(value); break;
        // QFAIL marks the running test as failed and returns from this function, which therefore
        // has to be void.
        default: QFAIL("no such register"); break;
        }
    }
};

} // namespace

// The macro specialises a Qt template, so it stands outside the unnamed namespace, and before
// write_data() uses the type for a column.
Q_DECLARE_METATYPE(Registers)

// The widget of the common register block, driven as its owner drives it.
class tst_ModulConfig : public QObject
{
    Q_OBJECT

private slots:
    void readChain_data();
    void readChain();
    void readRestartsAfterALostReply();
    void shownValues_data();
    void shownValues();
    void fieldsBeforeAnyRead();
    void write_data();
    void write();
    void writesReachTheModule();
};

void tst_ModulConfig::readChain_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("reads");

    QTest::newRow("with data format") << "KX-8AI"
                                      << QStringList{"200,4", "212,4", "512,1", "517,1", "513,1", "522,1"};
    // For this type the chain ends at the speed, and register 522 is never asked for.
    QTest::newRow("without data format") << "KXS-2C"
                                         << QStringList{"200,4", "212,4", "512,1", "517,1", "513,1"};
}

// "Считать" reads the block group by group, each asked for once the one
// before is shown, and ends there: later setter calls ask for nothing.
void tst_ModulConfig::readChain()
{
    QFETCH(QString, type);
    QFETCH(QStringList, reads);

    // The type given here decides the length of the chain, not the name read back: Owner reports
    // "KX-8AI" in both rows, yet the KXS-2C row still stops at 513.
    ModulConfig w(nullptr, type);
    Owner owner;
    owner.registers = Block;
    owner.attach(w);
    child<QPushButton>(&w, "btRead")->click();
    // No waiting is needed, as the signals and the setters run as direct calls within the click.
    QCOMPARE(owner.reads, reads);
    QCOMPARE(child<QLineEdit>(&w, "edName")->text(), QStringLiteral("KX-8AI"));
    QCOMPARE(child<QLineEdit>(&w, "edVersion")->text(), QStringLiteral("1.05"));
    QCOMPARE(child<QLineEdit>(&w, "edAddress")->text(), QStringLiteral("3"));
    QCOMPARE(child<QComboBox>(&w, "cbProtocol")->currentText(), QStringLiteral("Modbus"));
    QCOMPARE(child<QComboBox>(&w, "cbSpeed")->currentText(), QStringLiteral("9600"));

    // With the list emptied, any entry found below would come from a setter that still believes a
    // read is going on.
    owner.reads.clear();
    w.setSpeed(7);
    w.setFormat(0x0101);
    w.setName(QStringLiteral("X"));
    QVERIFY(owner.reads.isEmpty());
}

// A read that never returns leaves the chain stuck; "Считать" starts it
// again from the name.
void tst_ModulConfig::readRestartsAfterALostReply()
{
    ModulConfig w(nullptr, QStringLiteral("KX-8AI"));
    Owner owner;
    owner.registers = Block;
    // Owner still records the request for 517 but sends no value, so the first chain ends with
    // that entry.
    owner.registers.remove(517);
    owner.attach(w);
    child<QPushButton>(&w, "btRead")->click();
    QCOMPARE(owner.reads, (QStringList{"200,4", "212,4", "512,1", "517,1"}));

    owner.reads.clear();
    owner.registers = Block;
    child<QPushButton>(&w, "btRead")->click();
    // The second click starts over at 200 and does not resume at 517, where the first one stopped.
    QCOMPARE(owner.reads, (QStringList{"200,4", "212,4", "512,1", "517,1", "513,1", "522,1"}));
}

void tst_ModulConfig::shownValues_data()
{
    QTest::addColumn<uint>("reg");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("field2");
    QTest::addColumn<QString>("shown2");

    QTest::newRow("address") << 512u << 7u << "edAddress" << "7" << "" << "";
    // Registers are 16 bits wide, so the part above them is dropped: 0x10007 shows as 7.
    QTest::newRow("address, low 16 bits") << 512u << 0x10007u << "edAddress" << "7" << "" << "";
    QTest::newRow("protocol DCON") << 517u << 0u << "cbProtocol" << "DCON" << "" << "";
    QTest::newRow("protocol Modbus") << 517u << 1u << "cbProtocol" << "Modbus" << "" << "";
    QTest::newRow("protocol unknown") << 517u << 2u << "cbProtocol" << "" << "" << "";
    QTest::newRow("speed 9600") << 513u << 6u << "cbSpeed" << "9600" << "" << "";
    QTest::newRow("speed 1200") << 513u << 3u << "cbSpeed" << "1200" << "" << "";
    QTest::newRow("speed 256000") << 513u << 12u << "cbSpeed" << "256000" << "" << "";
    // The codes run from 3 for 1200 to 12 for 256000, so 2 and 13 are the nearest values outside
    // the list.
    QTest::newRow("speed below the list") << 513u << 2u << "cbSpeed" << "" << "" << "";
    QTest::newRow("speed above the list") << 513u << 13u << "cbSpeed" << "" << "" << "";
    // Register 522 fills two boxes. 0x0202 gives parity 2, Even, and 2 stop bits.
    QTest::newRow("format even, 2") << 522u << 0x0202u << "cbParity" << "Even" << "cbStop" << "2";
    QTest::newRow("format no, 1") << 522u << 0x0001u << "cbParity" << "No" << "cbStop" << "1";
    // Each half is judged alone: in 0x0100 the low byte 0 matches no stop item while the high byte
    // 1 still shows Odd. In the next row it is the parity, 3, that has no item.
    QTest::newRow("format odd, no stop") << 522u << 0x0100u << "cbParity" << "Odd" << "cbStop" << "";
    QTest::newRow("format unknown parity") << 522u << 0x0301u << "cbParity" << "" << "cbStop" << "1";
}

// What a setter shows; a value outside a list leaves the box without an
// item. Outside a read none of them asks for anything.
void tst_ModulConfig::shownValues()
{
    QFETCH(uint, reg);
    QFETCH(uint, value);
    QFETCH(QString, field);
    QFETCH(QString, shown);
    QFETCH(QString, field2);
    QFETCH(QString, shown2);

    ModulConfig w(nullptr, QStringLiteral("KX-8AI"));
    Owner owner;
    owner.attach(w);
    // Calls the setter without a click on btRead, so no chain is running and no further read may
    // follow.
    Owner::answer(w, reg, value);
    // Looks for a line edit first and then falls back to a combo box, so one table can name fields
    // of either kind.
    const auto text = [&w](const QString &name) {
        if (auto *edit = w.findChild<QLineEdit *>(name))
            return edit->text();
        return child<QComboBox>(&w, name)->currentText();
    };
    QCOMPARE(text(field), shown);
    if (!field2.isEmpty())
        QCOMPARE(text(field2), shown2);
    QVERIFY(owner.reads.isEmpty());
}

void tst_ModulConfig::fieldsBeforeAnyRead()
{
    ModulConfig w(nullptr, QStringLiteral("KX-8AI"));
    QCOMPARE(child<QLineEdit>(&w, "edName")->text(), QStringLiteral("KXxxx"));
    QVERIFY(child<QLineEdit>(&w, "edName")->isReadOnly());
    QCOMPARE(child<QLineEdit>(&w, "edVersion")->text(), QStringLiteral("01.01.1980"));
    QVERIFY(child<QLineEdit>(&w, "edVersion")->isReadOnly());
    QCOMPARE(child<QLineEdit>(&w, "edAddress")->text(), QStringLiteral("1"));
    QVERIFY(!child<QLineEdit>(&w, "edAddress")->isReadOnly());
    // The order of the items matters as well as their texts. In the rows of shownValues_data() a
    // register value matches a position: protocol and parity count from 0, stop bits from 1 and
    // speed from 3.
    QCOMPARE(comboItems(child<QComboBox>(&w, "cbProtocol")), (QStringList{"DCON", "Modbus"}));
    QCOMPARE(comboItems(child<QComboBox>(&w, "cbSpeed")),
             (QStringList{"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200",
                          "128000", "256000"}));
    QCOMPARE(comboItems(child<QComboBox>(&w, "cbParity")), (QStringList{"No", "Odd", "Even"}));
    QCOMPARE(comboItems(child<QComboBox>(&w, "cbStop")), (QStringList{"1", "2"}));
    QCOMPARE(child<QPushButton>(&w, "btRead")->text(), QStringLiteral("  Считать  "));
    QCOMPARE(child<QPushButton>(&w, "btWrite")->text(), QStringLiteral(" Записать "));
}

void tst_ModulConfig::write_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("linkActive");
    QTest::addColumn<Registers>("registers");   // what the read brings; empty: no read
    QTest::addColumn<QString>("typed");          // typed into the address field
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // Speed 10 is 115200 and 0x0101 is Odd with 1 stop bit. The address 3 is replaced in the rows
    // that type another one.
    const Registers chosen{{512, 3}, {517, 1}, {513, 10}, {522, 0x0101}};
    // The order is part of the check: address, protocol, speed, format.
    const QStringList four{"512=0x000c", "517=0x0001", "513=0x000a", "522=0x0101"};

    // The read has succeeded and the fields are valid, so the inactive link alone causes the
    // refusal.
    QTest::newRow("link off") << "KX-8AI" << false << chosen << "12" << QStringList()
                              << Caption << "Порт не активен!!!";
    QTest::newRow("all four") << "KX-8AI" << true << chosen << "12" << four << InfoCaption << InfoText;
    // Nothing is typed, so the address stays 3 as read and the block goes back unchanged.
    QTest::newRow("as read") << "KX-8AI" << true << Block << ""
                             << QStringList{"512=0x0003", "517=0x0001", "513=0x0006", "522=0x0201"}
                             << InfoCaption << InfoText;
    QTest::newRow("no data format") << "KXS-2C" << true << chosen << "12"
                                    << QStringList{"512=0x000c", "517=0x0001", "513=0x000a"}
                                    << InfoCaption << InfoText;

    const QString badAddress = QStringLiteral("Запись отменена: адрес должен быть числом от 1 до 247");
    // 0 and 248 are the nearest numbers on either side of the accepted range of 1 to 247.
    QTest::newRow("address 0") << "KX-8AI" << true << chosen << "0" << QStringList() << Caption << badAddress;
    QTest::newRow("address abc") << "KX-8AI" << true << chosen << "abc" << QStringList() << Caption << badAddress;
    QTest::newRow("address 248") << "KX-8AI" << true << chosen << "248" << QStringList() << Caption << badAddress;
    QTest::newRow("address -1") << "KX-8AI" << true << chosen << "-1" << QStringList() << Caption << badAddress;
    // Blanks around the number are ignored; 247 is 0x00f7.
    QTest::newRow("address 247, blanks") << "KX-8AI" << true << chosen << " 247 "
                                         << QStringList{"512=0x00f7", "517=0x0001", "513=0x000a", "522=0x0101"}
                                         << InfoCaption << InfoText;
    // A single blank and not an empty string, because an empty `typed` means that the field is
    // left as read.
    QTest::newRow("address empty") << "KX-8AI" << true << chosen << " " << QStringList() << Caption << badAddress;

    // Code 20 matches no item, so the box is left without a choice. The chain still goes on to the
    // format, and the refusal therefore names the speed and does not ask for a read.
    Registers noSpeed = chosen;
    noSpeed[513] = 20;
    QTest::newRow("speed without item") << "KX-8AI" << true << noSpeed << "" << QStringList()
                                        << Caption << "Запись отменена: не выбрана скорость";
    Registers noProtocol = chosen;
    noProtocol[517] = 4;
    QTest::newRow("protocol without item") << "KX-8AI" << true << noProtocol << "" << QStringList()
                                           << Caption << "Запись отменена: не выбран протокол";
    // Parity 5 has no item while the stop bits, 1, are valid.
    Registers noParity = chosen;
    noParity[522] = 0x0501;
    QTest::newRow("parity without item") << "KX-8AI" << true << noParity << "" << QStringList()
                                         << Caption << "Запись отменена: не выбрана четность";
    // The reverse case: parity 1 is valid and 0 stop bits has no item.
    Registers noStop = chosen;
    noStop[522] = 0x0100;
    QTest::newRow("stop without item") << "KX-8AI" << true << noStop << "" << QStringList()
                                       << Caption << "Запись отменена: не выбраны стоп биты";
    // Without a data-format register the format boxes are not written.
    QTest::newRow("no data format, no stop item") << "KXS-2C" << true << Registers{{512, 3}, {517, 1}, {513, 10}}
                                                  << "" << QStringList{"512=0x0003", "517=0x0001", "513=0x000a"}
                                                  << InfoCaption << InfoText;

    const QString readFirst = QStringLiteral("Сначала считайте параметры модуля");
    // With an empty map btRead is not clicked at all. The typed address is valid but does not
    // replace a read.
    QTest::newRow("no read yet") << "KX-8AI" << true << Registers() << "12" << QStringList()
                                 << Caption << readFirst;
    QTest::newRow("read stopped before the speed") << "KX-8AI" << true << Registers{{512, 3}, {517, 1}}
                                                   << "" << QStringList() << Caption << readFirst;
    // The same three registers are enough for the KXS-2C row above, but this type also needs 522,
    // so its read counts as unfinished.
    QTest::newRow("read stopped before the format") << "KX-8AI" << true
                                                    << Registers{{512, 3}, {517, 1}, {513, 6}}
                                                    << "" << QStringList() << Caption << readFirst;
}

// "Записать" writes the four settings registers, or refuses with one
// warning and writes nothing.
void tst_ModulConfig::write()
{
    QFETCH(QString, type);
    QFETCH(bool, linkActive);
    QFETCH(Registers, registers);
    QFETCH(QString, typed);
    QFETCH(QStringList, writes);
    QFETCH(QString, title);
    QFETCH(QString, text);

    ModulConfig w(nullptr, type);
    Owner owner;
    owner.registers = registers;
    owner.attach(w);
    // Set before the write in every row, as the link state decides whether the widget writes at
    // all.
    w.onSetStatus(linkActive);
    if (!registers.isEmpty())
        child<QPushButton>(&w, "btRead")->click();
    if (!typed.isEmpty()) {
        auto *address = child<QLineEdit>(&w, "edAddress");
        // keyClicks() adds to the text already there, so the address that was read has to be
        // removed first.
        address->clear();
        QTest::keyClicks(address, typed);
    }

    ModalDialogHelper dialogs;
    // Success and refusal both end in one message box, so every row needs exactly one answer.
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&w, "btWrite")->click();
    QVERIFY(dialogs.waitAnswered(1));
    QCOMPARE(dialogs.titles(), QStringList{title});
    QCOMPARE(dialogs.texts(), QStringList{text});
    QVERIFY(dialogs.unexpected().isEmpty());
    // Compares order and values. For a refused write the list must be empty, which shows that the
    // checks come before the first register is sent.
    QCOMPARE(owner.writes, writes);
}

// The widget's writes, handed to a provider on a Modbus TCP client, reach
// the module one by one and in order.
void tst_ModulConfig::writesReachTheModule()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim;
    // The simulated unit starts with the values that the setters below show, so the widget and the
    // module agree before the edit.
    const QJsonObject unit{{"name", "KX-8AI"},
                           {"holding", QJsonObject{{"512", 4}, {"513", 6}, {"517", 1}, {"522", 0x0201}}}};
    QVERIFY(startTcpSim(sim, dir.path(), QJsonObject{{"units", QJsonObject{{"4", unit}}}}));
    QModbusTcpClient client;
    QVERIFY(connectTcpClient(client, sim.port(), 5000));
    ModulProvider provider(&client);
    QVERIFY(provider.setServerAddress(4));
    // Attached before any write, so an error reported by the provider at any stage is counted.
    QSignalSpy errors(&provider, &ModulProvider::errorString);

    ModulConfig w(nullptr, QStringLiteral("KX-8AI"));
    connect(&w, &ModulConfig::writeModulConfig, &provider, &ModulProvider::onWriteHoldingRegs);
    w.onSetStatus(true);
    // The setters take the place of a read here: once all four settings have been given, the
    // widget agrees to write without btRead having been clicked.
    w.setAddress(4);
    w.setProtocol(1);
    w.setSpeed(6);
    w.setFormat(0x0201);
    auto *address = child<QLineEdit>(&w, "edAddress");
    address->clear();
    QTest::keyClicks(address, QStringLiteral("12"));
    // 115200 is sent as code 10, 0x000a; Odd with 1 stop bit becomes 0x0101.
    child<QComboBox>(&w, "cbSpeed")->setCurrentText(QStringLiteral("115200"));
    child<QComboBox>(&w, "cbParity")->setCurrentText(QStringLiteral("Odd"));
    child<QComboBox>(&w, "cbStop")->setCurrentText(QStringLiteral("1"));

    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&w, "btWrite")->click();
    QVERIFY(dialogs.waitAnswered(1));
    QCOMPARE(dialogs.texts(), QStringList{InfoText});

    // The box is answered while requests may still be under way. A reply object is a child of the
    // client until it is deleted, so the log is read once none is left.
    QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QModbusReply *>().isEmpty(), 15000);
    QStringList logged;
    // Each entry reads as unit, function, register and values, so "4 6 512 0x000c" is function 6,
    // write single register, sent to unit 4.
    for (const SimRequest &r : sim.requests()) {
        QStringList values;
        for (quint16 v : r.values)
            values << QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0'));
        logged << QStringLiteral("%1 %2 %3 %4").arg(r.unit).arg(r.function).arg(r.address).arg(values.join(','));
    }
    // All four requests go to unit 4 although the first one writes 12 to the address register: the
    // provider keeps the server address it was given.
    QCOMPARE(logged, (QStringList{"4 6 512 0x000c", "4 6 517 0x0001", "4 6 513 0x000a", "4 6 522 0x0101"}));
    QCOMPARE(errors.count(), 0);
}

QTEST_MAIN(tst_ModulConfig)
#include "tst_modulconfig.moc"
