#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include "dialogfixture.h"
#include "genmodul.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "registerwalk.h"

// The pulse generator dialog: its read of the communication registers,
// the write-back of them, and the generator's five registers.
class tst_genmodul : public QObject
{
    Q_OBJECT

private slots:
    void opensQuietly();
    void view_data();
    void view();
    void repliesThatDoNotFit_data();
    void repliesThatDoNotFit();
    void generatorWrites_data();
    void generatorWrites();
    void writeBackAfterRead_data();
    void writeBackAfterRead();
};

namespace {

using Image = QMap<int, quint16>;

const Image Module = {{0x200, 7}, {0x201, 9}, {0x205, 1}, {0x206, 3}, {0x209, 40000}};
const QStringList WalkReads = {"HR 0200 x1", "HR 0201 x1", "HR 0205 x1", "HR 0206 x1", "HR 0209 x1"};
const QString Caption = QStringLiteral("Конфигурация модуля RI-ZIR");

void readOnce(GenModul &dialog, PanelRecorder &link)
{
    child<QPushButton>(&dialog, "btRead")->click();
    QVERIFY(link.waitIdle());
}

} // namespace

void tst_genmodul::opensQuietly()
{
    GenModul dialog(12);
    PanelRecorder link(&dialog);
    QVERIFY(link.waitIdle());
    QVERIFY(link.events.isEmpty());
    QCOMPARE(dialog.windowTitle(), Caption);
    // Nothing of the module shows before a read.
    QCOMPARE(failedCheck(&dialog, {"edID.text=-", "edSR.text=-", "edAnsw.text=-", "cbSpeed.currentIndex=-1",
                                   "cbProtocol.currentIndex=-1", "cbPulse.currentText=1", "brWriteMain.enabled=false"}),
             QString());
    // The dialog names no panel code: the opener makes it current.
    QVERIFY(!link.hasSignal("setCurrentModul(int)"));
}

void tst_genmodul::view_data()
{
    QTest::addColumn<Image>("image");
    QTest::addColumn<QStringList>("checks");

    QTest::newRow("module") << Module
                            << QStringList{"edID.value=7", "cbSpeed.currentText=56700", "cbProtocol.currentText=Modbus",
                                           "edSR.text=3", "edAnsw.text=40000", "brWriteMain.enabled=true"};
    QTest::newRow("fastest, DCON") << Image{{0x200, 247}, {0x201, 10}, {0x205, 0}, {0x206, 0}, {0x209, 1}}
                                   << QStringList{"edID.value=247", "cbSpeed.currentText=115200",
                                                  "cbProtocol.currentText=DCON", "edAnsw.text=1"};
    QTest::newRow("slowest") << Image{{0x200, 1}, {0x201, 3}, {0x205, 1}, {0x206, 0}, {0x209, 0}}
                             << QStringList{"cbSpeed.currentText=1200"};
    // Values the form cannot show: no item, no address ("-"), never the nearest.
    QTest::newRow("out of range") << Image{{0x200, 0}, {0x201, 2}, {0x205, 2}, {0x206, 0}, {0x209, 0}}
                                  << QStringList{"edID.value=0", "edID.text=-", "cbSpeed.currentIndex=-1",
                                                 "cbProtocol.currentIndex=-1"};
    QTest::newRow("address too high") << Image{{0x200, 300}, {0x201, 11}, {0x205, 1}, {0x206, 0}, {0x209, 0}}
                                      << QStringList{"edID.value=0", "cbSpeed.currentIndex=-1"};
}

void tst_genmodul::view()
{
    QFETCH(Image, image);
    QFETCH(QStringList, checks);

    GenModul dialog(5);
    PanelRecorder link(&dialog);
    link.holding = image;
    readOnce(dialog, link);
    QCOMPARE(link.events, QStringList({"read HR 0200 x1", "read HR 0201 x1", "read HR 0205 x1", "read HR 0206 x1",
                                       "read HR 0209 x1"}));
    QCOMPARE(failedCheck(&dialog, checks), QString());
}

// A reply without a value shows "-" (no item), and "Записать" stays shut
// while a register it writes has not been read; a failed read ends the
// walk, shows what it read and "-" for the rest, and names the address on
// the status line; a reply of another address or type is not taken, and
// the walk waits for its own.
void tst_genmodul::repliesThatDoNotFit_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("how");
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QStringList>("checks");

    QTest::newRow("empty speed") << 0x201 << int(PanelRecorder::Short) << WalkReads
                                 << QStringList{"edID.value=7", "cbSpeed.currentIndex=-1", "edAnsw.text=40000",
                                                "brWriteMain.enabled=false"};
    QTest::newRow("empty status") << 0x206 << int(PanelRecorder::Short) << WalkReads
                                  << QStringList{"edSR.text=-", "edAnsw.text=40000", "brWriteMain.enabled=true"};
    QTest::newRow("failed protocol") << 0x205 << int(PanelRecorder::Fail) << QStringList(WalkReads.mid(0, 3))
                                     << QStringList{"edID.value=7", "cbSpeed.currentText=56700",
                                                    "cbProtocol.currentIndex=-1", "edSR.text=-", "edAnsw.text=-",
                                                    "brWriteMain.enabled=false",
                                                    "lbStatus.text=ID 5: ошибка чтения, регистр 0x0205, чтение остановлено"};
    QTest::newRow("time-out on the address") << 0x200 << int(PanelRecorder::TimedOut) << QStringList(WalkReads.mid(0, 1))
                                             << QStringList{"edID.value=0", "cbSpeed.currentIndex=-1", "edSR.text=-",
                                                            "brWriteMain.enabled=false"};
    QTest::newRow("foreign") << 0x201 << int(PanelRecorder::Foreign) << QStringList(WalkReads.mid(0, 2))
                             << QStringList{"edID.text=-", "brWriteMain.enabled=false"};
    QTest::newRow("other type") << 0x205 << int(PanelRecorder::OtherType) << QStringList(WalkReads.mid(0, 3))
                                << QStringList{"edID.text=-", "brWriteMain.enabled=false"};
}

void tst_genmodul::repliesThatDoNotFit()
{
    QFETCH(int, address);
    QFETCH(int, how);
    QFETCH(QStringList, reads);
    QFETCH(QStringList, checks);

    GenModul dialog(5);
    PanelRecorder link(&dialog);
    link.holding = Module;
    link.setReply(QModbusDataUnit::HoldingRegisters, address, PanelRecorder::Reply(how));
    readOnce(dialog, link);
    QCOMPARE(link.reads, reads);
    QCOMPARE(failedCheck(&dialog, checks), QString());

    // A new read with the module answering starts over and fills the view.
    link.clearReplies();
    link.reads.clear();
    readOnce(dialog, link);
    QCOMPARE(link.reads, WalkReads);
    QCOMPARE(failedCheck(&dialog, {"edID.value=7", "cbSpeed.currentText=56700", "brWriteMain.enabled=true"}),
             QString());
}

namespace {

// The five generator writes, from 0x0700 to 0x0900.
QStringList program(const QVector<int> &words)
{
    const int registers[] = {0x700, 0x701, 0x800, 0x801, 0x900};
    QStringList writes;
    for (int i = 0; i < 5; ++i)
        writes << QStringLiteral("HR %1=%2")
                      .arg(registers[i], 4, 16, QLatin1Char('0'))
                      .arg(words.at(i), 4, 16, QLatin1Char('0'))
                      .toUpper();
    return writes;
}

} // namespace

void tst_genmodul::generatorWrites_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("exponentBox");
    QTest::addColumn<int>("exponent");
    QTest::addColumn<QStringList>("writes");   // empty: refused

    // The program is the grid as it shows it: every register, whatever was
    // typed. The form's own: 0 and 10000, 10 x 10^0 twice, 999 x 10^1.
    QTest::newRow("form values") << "edValueNul" << "0" << "cbNul" << 0 << program({0, 10000, 0xA0, 0xA0, 0x3E71});
    QTest::newRow("5 x 10^3") << "edLenNul" << "5" << "cbNul" << 3 << program({0, 10000, 0x53, 0xA0, 0x3E71});
    QTest::newRow("exponent alone") << "edLenOne" << "10" << "cbOne" << 2 << program({0, 10000, 0xA0, 0xA2, 0x3E71});
    QTest::newRow("largest mantissa") << "edNumPulse" << "4095" << "cbPulse" << 9
                                      << program({0, 10000, 0xA0, 0xA0, 0xFFF9});
    QTest::newRow("largest value") << "edValueOne" << " 65535 " << "cbOne" << 0
                                   << program({0, 0xFFFF, 0xA0, 0xA0, 0x3E71});

    QTest::newRow("mantissa 4096") << "edLenOne" << "4096" << "cbOne" << 0 << QStringList();
    QTest::newRow("mantissa 5000") << "edNumPulse" << "5000" << "cbPulse" << 0 << QStringList();
    QTest::newRow("value 70000") << "edValueOne" << "70000" << "cbOne" << 0 << QStringList();
    QTest::newRow("value -1") << "edValueNul" << "-1" << "cbNul" << 0 << QStringList();
    QTest::newRow("value abc") << "edValueNul" << "abc" << "cbNul" << 0 << QStringList();
    QTest::newRow("empty duration") << "edLenNul" << "" << "cbNul" << 3 << QStringList();
}

// The five registers in order, as the grid shows them; when one field
// does not fit, a warning and none of them.
void tst_genmodul::generatorWrites()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, exponentBox);
    QFETCH(int, exponent);
    QFETCH(QStringList, writes);

    GenModul dialog(5);
    PanelRecorder link(&dialog);
    child<QLineEdit>(&dialog, field)->setText(text);
    child<QComboBox>(&dialog, exponentBox)->setCurrentIndex(exponent);

    ModalDialogHelper dialogs;
    if (writes.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&dialog, "btWrite")->click();
    QCOMPARE(link.writes, writes);
    QVERIFY(link.reads.isEmpty());
    if (writes.isEmpty()) {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{Caption});
        // The refusal names the field: "<its label>: <why>".
        const QString told = dialogs.texts().value(0);
        const QString why = told.section(QStringLiteral(": "), 1);
        QVERIFY2(!told.section(QStringLiteral(": "), 0, 0).isEmpty()
                     && (why == QStringLiteral("Данные не число")
                         || why.startsWith(QStringLiteral("Значение вне диапазона"))),
                 qPrintable(told));
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_genmodul::writeBackAfterRead_data()
{
    QTest::addColumn<Image>("image");
    QTest::addColumn<int>("speedIndex");      // chosen after the read; -1: as read
    QTest::addColumn<QStringList>("writes");  // empty: refused
    QTest::addColumn<QString>("refusal");

    QTest::newRow("as read") << Module << -1 << QStringList{"HR 0200=0007", "HR 0201=0009", "HR 0205=0001"}
                             << QString();
    QTest::newRow("speed chosen") << Module << 7 << QStringList{"HR 0200=0007", "HR 0201=000A", "HR 0205=0001"}
                                  << QString();
    const QString unchosen = QStringLiteral("Скорость или протокол не выбраны");
    Image unknown = Module;
    unknown[0x201] = 2;
    QTest::newRow("unknown speed") << unknown << -1 << QStringList() << unchosen;
    Image unknownProtocol = Module;
    unknownProtocol[0x205] = 5;
    QTest::newRow("unknown protocol") << unknownProtocol << 0 << QStringList() << unchosen;
    Image noAddress = Module;
    noAddress[0x200] = 0;
    QTest::newRow("address 0") << noAddress << -1 << QStringList() << QStringLiteral("Адрес модуля не задан");
}

// "Записать" writes what the grid shows once a read has filled it; with
// a combo box left without an item it refuses and writes nothing.
void tst_genmodul::writeBackAfterRead()
{
    QFETCH(Image, image);
    QFETCH(int, speedIndex);
    QFETCH(QStringList, writes);
    QFETCH(QString, refusal);

    GenModul dialog(5);
    PanelRecorder link(&dialog);
    link.holding = image;
    auto *write = child<QPushButton>(&dialog, "brWriteMain");
    QVERIFY(!write->isEnabled());
    readOnce(dialog, link);
    QVERIFY(write->isEnabled());
    if (speedIndex >= 0)
        child<QComboBox>(&dialog, "cbSpeed")->setCurrentIndex(speedIndex);

    ModalDialogHelper dialogs;
    if (writes.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    write->click();
    QCOMPARE(link.writes, writes);
    if (writes.isEmpty()) {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{Caption});
        QCOMPARE(dialogs.texts(), QStringList{refusal});
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_genmodul)
#include "tst_genmodul.moc"
