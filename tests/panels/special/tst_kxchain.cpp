/*
 * Drives the chain dialog through its buttons against a recorder that holds the module's
 * registers, then compares the requests sent, the widgets and the saved report. The layout used is
 * temperatures from register 1, the name at 200, the version at 212, the count at 256 and the
 * sensor numbers from 257. Reading the data needs a count, so tests click btGetCount, wait, and
 * only then click btReadAll. A poll reads the name without a click; tests that need a quiet link
 * or status line stop it first. Answers to modal dialogs are queued before the click that opens
 * them.
 */
#include <QtTest>

#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "chainrow.h"
#include "dialogfixture.h"
#include "kxchain.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "registerpoll.h"
#include "testfiles.h"

// The single chain dialog against a recorded module: the name walk, the
// count, the sensor table and the chain report.
class tst_kxchain : public QObject
{
    Q_OBJECT

private slots:
    void nameWalk();
    void closedEarlyReadsNothing();
    void countAndData();
    void rows_data();
    void rows();
    void dataNeedsCount();
    void countGrows();
    void failedReads_data();
    void failedReads();
    void boundedCount();
    void search();
    void abandonedReplies();
    void reportLines();
    void reportSaved();
    void reportCancelled();
    void reportWriteFails();
    void reportNotSavedAfterSaved_data();
    void reportNotSavedAfterSaved();
    void reportShowsUnread_data();
    void reportShowsUnread();
    void reportFileName_data();
    void reportFileName();
    void addedSuffixAsksBeforeReplacing();
};

namespace {

QStringList tableRow(kxChain &d, int row)
{
    auto *table = child<QTableWidget>(&d, "table");
    QStringList cells;
    for (int c = 0; c < 4; ++c)
        cells << (table->item(row, c) ? table->item(row, c)->text() : QStringLiteral("<none>"));
    return cells;
}

void click(kxChain &d, const char *name)
{
    child<QPushButton>(&d, QLatin1String(name))->click();
}

// A chain of `count` sensors: temperature 100 + i, number 10 + i.
void fillChain(PanelRecorder &link, int count, int reported = -1)
{
    // The reported count can differ from the sensors filled: fillChain(link, 5, 2) fills five and
    // reports two. A negative value means that both agree.
    link.holding[256] = quint16(reported < 0 ? count : reported);
    // The temperatures grow towards the other blocks: from 200 sensors on they overwrite the name
    // at 200, and with 256 they would overwrite the count itself. Keep the count below that.
    for (int i = 0; i < count; ++i) {
        link.holding[1 + i] = quint16(100 + i);
        link.holding[257 + i] = quint16(10 + i);
    }
}

} // namespace

void tst_kxchain::nameWalk()
{
    kxChain d(7);
    PanelRecorder link(&d);
    // Each register holds two characters, high byte first: 0x4B58 is "KX", 0x3052 is "0R". The
    // bytes 0x01 in 0x0133 and 0x00 in 0x5500 do not show, so the four registers give "KX30RU". In
    // the same way 0x312E and 0x3030 give "1.00".
    link.holding = {{200, 0x4B58}, {201, 0x0133}, {202, 0x3052}, {203, 0x5500},
                    {212, 0x312E}, {213, 0x3030}, {214, 0x0000}};
    QCOMPARE(d.windowTitle(), QStringLiteral("Модуль подвески ZI30RU"));
    QCOMPARE(child<QLineEdit>(&d, "edAddr")->text(), QStringLiteral("7"));
    // Before a read, nothing looks like one.
    for (const char *name : {"edName", "edVersion", "edCount"})
        QCOMPARE(child<QLineEdit>(&d, QLatin1String(name))->text(), QStringLiteral("-"));
    QCOMPARE(child<QTableWidget>(&d, "table")->rowCount(), 0);
    QVERIFY(link.events.isEmpty());
    // The read starts by itself once the event loop runs, so the test polls for it. 0x00C8 is 200,
    // the name in four registers, and 0x00D4 is 212, the version in three.
    QTRY_COMPARE(link.reads, (QStringList{"HR 00C8 x4", "HR 00D4 x3"}));
    QVERIFY(link.waitIdle());
    QCOMPARE(link.events.first(), QStringLiteral("code 301"));
    QCOMPARE(child<QLineEdit>(&d, "edName")->text(), QStringLiteral("KX30RU"));
    QCOMPARE(child<QLineEdit>(&d, "edVersion")->text(), QStringLiteral("1.00"));
    QCOMPARE(child<QLineEdit>(&d, "edAddr")->text(), QStringLiteral("7"));
}

void tst_kxchain::closedEarlyReadsNothing()
{
    kxChain d(7);
    PanelRecorder link(&d);
    d.show();
    click(d, "btExit");
    QVERIFY(d.isHidden());
    // An empty log shows only that nothing was sent so far; a timer still active could send a read
    // after the dialog was closed.
    for (QTimer *timer : d.findChildren<QTimer *>())
        QVERIFY(!timer->isActive());
    QVERIFY(link.events.isEmpty());
}

void tst_kxchain::countAndData()
{
    kxChain d(1);
    PanelRecorder link(&d);
    fillChain(link, 3);
    click(d, "btGetCount");
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, QStringList{"HR 0100 x1"});
    QCOMPARE(child<QLineEdit>(&d, "edCount")->text(), QStringLiteral("3"));

    link.reads.clear();
    click(d, "btReadAll");
    QVERIFY(link.waitIdle());
    // The data come in three requests in this order: the temperatures, the count once more, then
    // the numbers. Failures in the middle are judged by this order, see failedReads_data.
    QCOMPARE(link.reads, (QStringList{"HR 0001 x3", "HR 0100 x1", "HR 0101 x3"}));
    QCOMPARE(child<QTableWidget>(&d, "table")->rowCount(), 3);
    // Row 2 holds number 12, padded to four hexadecimal and sixteen binary digits, and the
    // temperature word 102, shown in tenths as 10.2.
    QCOMPARE(tableRow(d, 2), (QStringList{"12", "0x000C", "0b0000000000001100", "10.2"}));
}

void tst_kxchain::rows_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("temp");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("number 5, 23.5") << 5 << 235 << QStringList{"5", "0x0005", "0b0000000000000101", "23.5"};
    // The number is unsigned, so 0xFFFF is 65535. The temperature 0x03E8 is 1000 tenths and shows
    // as "100", without a decimal part.
    QTest::newRow("100") << 0xFFFF << 0x03E8 << QStringList{"65535", "0xFFFF", "0b1111111111111111", "100"};
    // Unlike the number, the temperature is signed: 0xFF9C is -100 tenths, so -10.
    QTest::newRow("negative") << 0 << 0xFF9C << QStringList{"0", "0x0000", "0b0000000000000000", "-10"};
    QTest::newRow("zero") << 1 << 0 << QStringList{"1", "0x0001", "0b0000000000000001", "0"};
}

void tst_kxchain::rows()
{
    QFETCH(int, number);
    QFETCH(int, temp);
    QFETCH(QStringList, cells);

    kxChain d(1);
    PanelRecorder link(&d);
    // One sensor is enough here: a count of 1 at 256, its temperature at 1 and its number at 257.
    link.holding = {{256, 1}, {1, quint16(temp)}, {257, quint16(number)}};
    click(d, "btGetCount");
    QVERIFY(link.waitIdle());
    click(d, "btReadAll");
    QVERIFY(link.waitIdle());
    QCOMPARE(tableRow(d, 0), cells);
}

void tst_kxchain::dataNeedsCount()
{
    kxChain d(1);
    PanelRecorder link(&d);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    click(d, "btReadAll");
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Чтение данных из подвески"});
    QCOMPARE(dialogs.texts(), QStringList{"Нет доступных датчиков, требуетсмя поиск"});
    // The count gives the length of the blocks to read. Without one the click ends in the message
    // and no request goes out.
    QVERIFY(link.reads.isEmpty());
}

void tst_kxchain::boundedCount()
{
    kxChain d(1);
    PanelRecorder link(&d);
    fillChain(link, 200);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    click(d, "btGetCount");
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Чтение данных из подвески"});
    // A Modbus request can read at most 125 holding registers, and each block is read with a
    // single request. The field still shows the 200 reported; only the reads and the table are
    // cut.
    QCOMPARE(dialogs.texts(), QStringList{"Модуль сообщил 200 датчиков, читаются первые 125"});
    QCOMPARE(child<QLineEdit>(&d, "edCount")->text(), QStringLiteral("200"));

    link.reads.clear();
    click(d, "btReadAll");
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, (QStringList{"HR 0001 x125", "HR 0100 x1", "HR 0101 x125"}));
    QCOMPARE(child<QTableWidget>(&d, "table")->rowCount(), 125);
    // The last row read is 124, with number 10 + 124 = 134.
    QCOMPARE(tableRow(d, 124).first(), QStringLiteral("134"));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_kxchain::search()
{
    kxChain d(1);
    PanelRecorder link(&d);
    click(d, "btFind");
    // A search is started by writing FFFF to register 0x0100, the same one the count is read from.
    // The write is checked right after the click, without waiting.
    QCOMPARE(link.writes, QStringList{"HR 0100=FFFF"});
    QCOMPARE(child<QLineEdit>(&d, "edCount")->text(), QStringLiteral("поиск..."));
    QVERIFY(link.reads.isEmpty());

    // The count known before the search is gone: the data need a new one.
    fillChain(link, 3);
    click(d, "btGetCount");
    QVERIFY(link.waitIdle());
    // The count of 3 has just been read, so the refusal below can come only from this second
    // search.
    click(d, "btFind");
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    link.reads.clear();
    click(d, "btReadAll");
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(link.reads.isEmpty());
}

// A late answer of an abandoned operation does not end the one that
// runs; a short answer leaves the rows it does not cover as they were.
void tst_kxchain::abandonedReplies()
{
    kxChain d(1);
    PanelRecorder link(&d);
    fillChain(link, 3);
    // 0x4142 is "AB". If the late name reply were taken after all, edName would show "ABABABAB"
    // instead of "-".
    for (int a : {200, 201, 202, 203, 212, 213, 214})
        link.holding[a] = 0x4142;
    link.setReply(QModbusDataUnit::HoldingRegisters, 200, PanelRecorder::Late);
    QTRY_VERIFY2(link.lateCount() == 1, qPrintable(link.events.join(", ")));
    link.clearReplies();
    // With answering off, the count read stays open, so the name reply released below arrives
    // while another operation is waiting.
    link.answering = false;
    click(d, "btGetCount");
    QTRY_COMPARE(link.reads.last(), QStringLiteral("HR 0100 x1"));
    link.releaseLate();
    // The released reply has neither filled the count nor ended its read: the count's own reply,
    // sent next, is still accepted.
    QCOMPARE(child<QLineEdit>(&d, "edCount")->text(), QStringLiteral("-"));
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 256, QVector<quint16>{3}));
    QCOMPARE(child<QLineEdit>(&d, "edCount")->text(), QStringLiteral("3"));
    QCOMPARE(child<QLineEdit>(&d, "edName")->text(), QStringLiteral("-"));

    link.answering = true;
    click(d, "btReadAll");
    QVERIFY(link.waitIdle());
    QCOMPARE(tableRow(d, 2).last(), QStringLiteral("10.2"));
    link.holding[1] = 500;
    link.holding[2] = 501;
    link.holding[3] = 502;
    // Asked for three registers, the recorder now answers with fewer: 500 and 501 arrive, 502 does
    // not.
    link.setReply(QModbusDataUnit::HoldingRegisters, 1, PanelRecorder::Short);
    click(d, "btReadAll");
    QVERIFY(link.waitIdle());
    QCOMPARE(tableRow(d, 1).last(), QStringLiteral("50.1"));
    // The row beyond the short answer keeps its number, but its temperature turns to "-" and does
    // not stay at the old 10.2.
    QCOMPARE(tableRow(d, 2), (QStringList{"12", "0x000C", "0b0000000000001100", "-"}));
}

// The count grows while the data are read: the rows beyond those read
// show unread, and the report marks them so.
void tst_kxchain::countGrows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chain.txt"));
    kxChain d(1);
    PanelRecorder link(&d);
    // The reads are compared as a whole list below, and the name poll would add its own to it.
    d.findChild<RegisterPoll *>()->stop();
    fillChain(link, 5, 2);
    click(d, "btGetCount");
    QVERIFY(link.waitIdle());
    // The register changes between the count read and the data read, as if sensors had been added
    // meanwhile.
    link.holding[256] = 5;
    link.reads.clear();
    click(d, "btReadAll");
    QVERIFY(link.waitIdle());
    // Both blocks keep the length of 2 known when the read began, although the request between
    // them brings the 5. That 5 sets only the field and the number of rows.
    QCOMPARE(link.reads, (QStringList{"HR 0001 x2", "HR 0100 x1", "HR 0101 x2"}));
    QCOMPARE(child<QLineEdit>(&d, "edCount")->text(), QStringLiteral("5"));
    QCOMPARE(child<QTableWidget>(&d, "table")->rowCount(), 5);
    QCOMPARE(tableRow(d, 1), (QStringList{"11", "0x000B", "0b0000000000001011", "10.1"}));
    for (int row : {2, 4})
        QCOMPARE(tableRow(d, row), (QStringList{"-", "-", "-", "-"}));

    ModalDialogHelper dialogs;
    dialogs.answerFile(path);
    click(d, "btSaveFile");
    QVERIFY(dialogs.waitAnswered());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.mid(1, 5), (QStringList{"Количество датчиков: 5", "Данные подвески",
                                           "00 Dec: 10 Hex: 000A Bin: 0000000000001010 Temp: 10",
                                           "01 Dec: 11 Hex: 000B Bin: 0000000000001011 Temp: 10.1",
                                           "02 Dec: - Hex: - Bin: - Temp: -"}));
    QCOMPARE(lines.at(7), QStringLiteral("04 Dec: - Hex: - Bin: - Temp: -"));

    // A read of the count alone keeps the rows read and adds unread ones.
    link.holding[256] = 6;
    click(d, "btGetCount");
    QVERIFY(link.waitIdle());
    QCOMPARE(child<QTableWidget>(&d, "table")->rowCount(), 6);
    QCOMPARE(tableRow(d, 0).first(), QStringLiteral("10"));
    QCOMPARE(tableRow(d, 5).first(), QStringLiteral("-"));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_kxchain::failedReads_data()
{
    QTest::addColumn<int>("address");   // the register whose read fails
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("button");   // empty: the name read of the opening
    QTest::addColumn<QStringList>("fields");   // edName, edVersion, edCount
    QTest::addColumn<QStringList>("row1");     // empty: the table has no rows

    // The good read before the failure leaves number 10 and temperature word 100 in row 0. The
    // expected cells are either these or "-".
    const QStringList read = {"10", "0x000A", "0b0000000000001010", "10"};
    const QStringList unread = {"-", "-", "-", "-"};
    for (int how : {int(PanelRecorder::Fail), int(PanelRecorder::TimedOut)}) {
        const char *kind = how == PanelRecorder::Fail ? "exception" : "time-out";
        // The name is read before the version, so its failure leaves both unread. When only the
        // version fails, the name stays. In both cases the count and the table belong to another
        // operation and keep their values.
        QTest::addRow("name, %s", kind) << 200 << how << "" << QStringList{"-", "-", "3"} << read;
        QTest::addRow("version, %s", kind) << 212 << how << "" << QStringList{"ABABABAB", "-", "3"} << read;
        // A failed read of the count alone clears the field but not the rows already read.
        QTest::addRow("count, %s", kind) << 256 << how << "btGetCount" << QStringList{"ABABABAB", "ABABAB", "-"} << read;
        // The count of the data read is not reached either.
        QTest::addRow("temperatures, %s", kind) << 1 << how << "btReadAll" << QStringList{"ABABABAB", "ABABAB", "-"} << unread;
        // The temperatures were read before the count failed, so row 0 keeps its 10, while the
        // numbers, which come after the count, are unread.
        QTest::addRow("count with the data, %s", kind)
            << 256 << how << "btReadAll" << QStringList{"ABABABAB", "ABABAB", "-"} << QStringList{"-", "-", "-", "10"};
        // The numbers come last, so the count of 3 has been read again by then and stays.
        QTest::addRow("numbers, %s", kind)
            << 257 << how << "btReadAll" << QStringList{"ABABABAB", "ABABAB", "3"} << QStringList{"-", "-", "-", "10"};
    }
}

// A read that fails marks what it should have filled unread, never the
// value of the read before, and the status line names the address.
void tst_kxchain::failedReads()
{
    QFETCH(int, address);
    QFETCH(int, how);
    QFETCH(QString, button);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, row1);

    kxChain d(9);
    PanelRecorder link(&d);
    auto *nameRead = d.findChild<RegisterPoll *>();
    nameRead->stop();   // ticked by the test
    fillChain(link, 3);
    for (int a : {200, 201, 202, 203, 212, 213, 214})
        link.holding[a] = 0x4142;
    // The tick starts the name read at a moment the test chooses, so it cannot fall between the
    // reads of the buttons.
    nameRead->tick();
    QVERIFY(link.waitIdle());
    click(d, "btGetCount");
    QVERIFY(link.waitIdle());
    click(d, "btReadAll");
    QVERIFY(link.waitIdle());
    QCOMPARE(tableRow(d, 0), (QStringList{"10", "0x000A", "0b0000000000001010", "10"}));

    // Up to here everything has been read well, so each "-" seen below comes from this one
    // failure. The address is the first register of the block that is to fail.
    link.setReply(QModbusDataUnit::HoldingRegisters, address, PanelRecorder::Reply(how));
    if (button.isEmpty())
        nameRead->tick();
    else
        child<QPushButton>(&d, button)->click();
    QVERIFY(link.waitIdle());
    QStringList shown;
    for (const char *name : {"edName", "edVersion", "edCount"})
        shown << child<QLineEdit>(&d, QLatin1String(name))->text();
    QCOMPARE(shown, fields);
    QCOMPARE(tableRow(d, 0), row1);
    // ID 9 is the address given to the constructor.
    QCOMPARE(child<QLabel>(&d, "lbStatus")->text(),
             QStringLiteral("ID 9: ошибка чтения, регистр 0x%1, чтение остановлено").arg(hex4(address)));
}

void tst_kxchain::reportLines()
{
    QMap<int, ChainRow> rows;
    for (int i = 0; i < 11; ++i) {
        ChainRow r;
        r.setNumber(quint16(i == 0 ? 5 : i));
        // Row 9 is left without a temperature and row 10 gets -100 tenths, to see "-" and "-10" in
        // the text.
        if (i != 9)
            r.setTemperature(i == 10 ? 0xFF9C : 235);
        rows.insert(i, r);
    }
    // The count is 12 but the map ends at key 10: the report goes by the count, and the row
    // missing from the map is written as unread.
    const QStringList lines = kxChain::reportLines(QStringLiteral("2026_12_14_10_00_00"), QStringLiteral("12"), 12, rows);
    QCOMPARE(lines.size(), 3 + 12);
    QCOMPARE(lines.mid(0, 4), (QStringList{"Тест подвески 2026_12_14_10_00_00", "Количество датчиков: 12",
                                           "Данные подвески",
                                           "00 Dec: 5 Hex: 0005 Bin: 0000000000000101 Temp: 23.5"}));
    QCOMPARE(lines.at(3 + 9), QStringLiteral("09 Dec: 9 Hex: 0009 Bin: 0000000000001001 Temp: -"));
    QCOMPARE(lines.at(3 + 10), QStringLiteral("10 Dec: 10 Hex: 000A Bin: 0000000000001010 Temp: -10"));
    QCOMPARE(lines.at(3 + 11), QStringLiteral("11 Dec: - Hex: - Bin: - Temp: -"));
    // With a count of 0 only the headings are written, though the map still has rows. The text of
    // the count is passed apart from its number, so it can be "-".
    QCOMPARE(kxChain::reportLines(QStringLiteral("x"), QStringLiteral("-"), 0, rows),
             (QStringList{"Тест подвески x", "Количество датчиков: -", "Данные подвески"}));
}

void tst_kxchain::reportSaved()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chain.txt"));
    kxChain d(1);
    PanelRecorder link(&d);
    fillChain(link, 3);
    click(d, "btGetCount");
    QVERIFY(link.waitIdle());
    click(d, "btReadAll");
    QVERIFY(link.waitIdle());

    ModalDialogHelper dialogs;
    dialogs.answerFile(path);
    click(d, "btSaveFile");
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Сохранить"});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Lines end in a bare newline on every platform, also on Windows, where text mode would write
    // a carriage return before it.
    QVERIFY(!text.contains('\r'));
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // Three headings, three sensors and the empty string that split() gives after the final
    // newline make seven.
    QCOMPARE(lines.size(), 3 + 3 + 1);   // the last line ends too
    QVERIFY(lines.at(0).startsWith(QStringLiteral("Тест подвески ")));
    QCOMPARE(lines.at(1), QStringLiteral("Количество датчиков: 3"));
    QCOMPARE(lines.at(5), QStringLiteral("02 Dec: 12 Hex: 000C Bin: 0000000000001100 Temp: 10.2"));
    // The save is told on the dialog's status line.
    QCOMPARE(child<QLabel>(&d, "lbStatus")->text(), QStringLiteral("Отчёт сохранён: ") + path);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_kxchain::reportCancelled()
{
    QTemporaryDir dir;
    // The current directory is moved to an empty one, so a file written under a relative name
    // would turn up in the listing below.
    QDir::setCurrent(dir.path());
    kxChain d(1);
    ModalDialogHelper dialogs;
    dialogs.cancel();
    click(d, "btSaveFile");
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Сохранить"});
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_kxchain::reportWriteFails()
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile plain(blocker);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A path below a regular file cannot be written.
    QVERIFY(!kxChain::writeReport(blocker + QStringLiteral("/chain.txt"), {QStringLiteral("x")}));
    QVERIFY(!QFile::exists(blocker + QStringLiteral("/chain.txt")));

    // The dialog warns with the file and the reason, and its status line
    // keeps them.
    kxChain d(1);
    ModalDialogHelper dialogs;
    dialogs.answerFile(blocker + QStringLiteral("/chain.txt"));
    dialogs.answerMessageBox(QMessageBox::Ok);
    click(d, "btSaveFile");
    // Two dialogs open in turn, the file dialog and then the warning, so the warning is at index 1
    // of the titles and texts.
    QVERIFY(dialogs.waitAnswered(2));
    QCOMPARE(dialogs.titles().value(1), QStringLiteral("Сохранение файла"));
    const QString start = QStringLiteral("Ошибка записи файла ") + blocker + QStringLiteral("/chain.txt: ");
    const QString text = dialogs.texts().value(1);
    // The wording of the reason depends on the system, so only its presence is checked: more than
    // three characters after the file name.
    QVERIFY2(text.startsWith(start) && text.size() > start.size() + 3, qPrintable(text));
    QCOMPARE(child<QLabel>(&d, "lbStatus")->text(), text);
    QCOMPARE(dialogs.unexpected(), QStringList());

    // Written again, a report replaces the old one whole.
    const QString old = dir.filePath(QStringLiteral("old.txt"));
    QVERIFY(kxChain::writeReport(old, {QStringLiteral("old"), QStringLiteral("report")}));
    QVERIFY(kxChain::writeReport(old, {QStringLiteral("new")}));
    QFile file(old);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The new report is shorter than the old one, so anything left of the old text would show
    // here.
    QCOMPARE(file.readAll(), QByteArray("new\n"));
}

// A save that ends without writing (the file dialog cancelled, "Заменить?"
// answered "Нет", a write that fails) after one that succeeded: the line
// no longer says the report was saved, and the file stays as it was.
void tst_kxchain::reportNotSavedAfterSaved_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("status");   // %1: the file chosen the second time
    QTest::newRow("file dialog cancelled") << "cancel" << "Отчёт не сохранён";
    QTest::newRow("Заменить? answered Нет") << "decline" << "Отчёт не сохранён: %1";
    QTest::newRow("write fails") << "fail" << "Ошибка записи файла %1: ";
}

void tst_kxchain::reportNotSavedAfterSaved()
{
    QFETCH(QString, how);
    QFETCH(QString, status);
    QTemporaryDir dir;
    // A name with a suffix of its own gets ".txt", and the dialog asks
    // itself before replacing a file of that name.
    const QString path = dir.filePath(QStringLiteral("chain.v2.txt"));
    kxChain d(1);
    PanelRecorder link(&d);
    // The name's poll, whose failed reads would take the line meanwhile.
    d.findChild<RegisterPoll *>()->stop();
    fillChain(link, 3);
    click(d, "btGetCount");
    QVERIFY(link.waitIdle());
    QLabel *line = child<QLabel>(&d, "lbStatus");

    ModalDialogHelper dialogs;
    dialogs.answerFile(dir.filePath(QStringLiteral("chain.v2")));
    click(d, "btSaveFile");
    // One answer is enough: no chain.v2.txt exists yet, so the dialog does not ask about replacing
    // it.
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(line->text(), QStringLiteral("Отчёт сохранён: ") + path);
    const QByteArray saved = readTestFile(path);
    QVERIFY(!saved.isEmpty());

    QString chosen = path;
    if (how == QLatin1String("cancel")) {
        dialogs.cancel();
    } else if (how == QLatin1String("decline")) {
        dialogs.answerFile(dir.filePath(QStringLiteral("chain.v2")));
        dialogs.answerMessageBox(QMessageBox::No);
    } else {
        // The report saved first is a regular file, so nothing can be created below it and the
        // write has to fail.
        chosen = path + QStringLiteral("/report.txt");   // under a file
        dialogs.answerFile(chosen);
        dialogs.answerMessageBox(QMessageBox::Ok);
    }
    click(d, "btSaveFile");
    // A cancelled file dialog is the only one to open; the other two cases bring a message box
    // after it.
    QVERIFY(dialogs.waitAnswered(how == QLatin1String("cancel") ? 1 : 2));
    // QString::arg() warns when the text has no place marker, and the cancelled case has none
    // because no file was chosen.
    const QString expected = status.contains(QLatin1String("%1")) ? status.arg(chosen) : status;
    QVERIFY2(line->text().startsWith(expected), qPrintable(line->text()));
    // A failed write adds a reason that the table cannot know, so the common check looks only at
    // the start. The declined case is known in full and is compared whole.
    if (how == QLatin1String("decline"))
        QCOMPARE(line->text(), expected);
    QCOMPARE(readTestFile(path), saved);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_kxchain::reportShowsUnread_data()
{
    QTest::addColumn<QStringList>("steps");   // buttons pressed; "failCount" fails the count reads after it
    QTest::addColumn<QString>("countLine");
    QTest::addColumn<int>("rows");

    QTest::newRow("nothing read") << QStringList() << "Количество датчиков: -" << 0;
    QTest::newRow("count read") << QStringList{"btGetCount"} << "Количество датчиков: 3" << 3;
    QTest::newRow("count failed") << QStringList{"failCount", "btGetCount"} << "Количество датчиков: -" << 0;
    // The rows stay once a good count has made them, even when a later count fails or a search
    // drops it. So the report can have "-" as its count and still list three sensors.
    QTest::newRow("count of the data failed")
        << QStringList{"btGetCount", "failCount", "btReadAll"} << "Количество датчиков: -" << 3;
    QTest::newRow("search under way") << QStringList{"btGetCount", "btFind"} << "Количество датчиков: -" << 3;
}

// The report says what the dialog shows: a count not read is "-" there
// and in the report, never 0.
void tst_kxchain::reportShowsUnread()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, countLine);
    QFETCH(int, rows);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chain.txt"));
    kxChain d(1);
    PanelRecorder link(&d);
    d.findChild<RegisterPoll *>()->stop();
    fillChain(link, 3);
    for (const QString &step : steps) {
        // This step is no button. It only sets the reply for register 256, which then holds for
        // the count reads of the steps after it.
        if (step == QLatin1String("failCount")) {
            link.setReply(QModbusDataUnit::HoldingRegisters, 256, PanelRecorder::Fail);
            continue;
        }
        child<QPushButton>(&d, step)->click();
        QVERIFY(link.waitIdle());
    }
    const QString shown = child<QLineEdit>(&d, "edCount")->text();

    ModalDialogHelper dialogs;
    dialogs.answerFile(path);
    click(d, "btSaveFile");
    QVERIFY(dialogs.waitAnswered());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(1), countLine);
    // During a search the field shows "поиск..." while the report has "-", so the two are compared
    // only in the other cases.
    if (shown != QStringLiteral("поиск..."))
        QCOMPARE(countLine, QStringLiteral("Количество датчиков: ") + shown);
    QCOMPARE(lines.size(), 3 + rows + 1);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_kxchain::reportFileName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");

    QTest::newRow("no suffix") << "chain" << "chain.txt";
    QTest::newRow("text suffix") << "chain.txt" << "chain.txt";
    // The suffix is recognised whatever its case, so no second one is added and the capitals stay.
    QTest::newRow("text suffix, capitals") << "chain.TXT" << "chain.TXT";
    QTest::newRow("a dot in the name") << "chain.v2" << "chain.v2.txt";
    QTest::newRow("other suffix") << "chain.log" << "chain.log.txt";
    QTest::newRow("offered name") << "" << "";
}

// The dialog offers a name ending in ".txt" and adds ".txt" to a name
// typed without a suffix.
void tst_kxchain::reportFileName()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);

    QTemporaryDir dir;
    kxChain d(1);
    ModalDialogHelper dialogs;
    QString offered;
    // The answer is given inside the open dialog, because the offered name has to be read before
    // it is replaced. "fileNameEdit" is the name of the line edit in Qt's own file dialog, not in
    // a native one.
    dialogs.answerWith([&](QWidget *w) {
        auto *fileDialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(fileDialog);
        auto *name = fileDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        offered = name->text();
        // The file has to land in the temporary directory, whatever folder the dialog opened in.
        fileDialog->setDirectory(dir.path());
        if (!typed.isEmpty())
            name->setText(typed);
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base still runs the file dialog's own version.
        static_cast<QDialog *>(fileDialog)->accept();
    });
    click(d, "btSaveFile");
    QVERIFY(dialogs.waitAnswered());
    // Nineteen characters fit a time such as 2026_12_14_10_00_00: fourteen digits and five
    // underscores.
    QVERIFY2(QRegularExpression(QStringLiteral("^test_[0-9_]{19}\\.txt$")).match(offered).hasMatch(), qPrintable(offered));
    const QString expected = saved.isEmpty() ? offered : saved;
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{expected});

    // The static function must give the same name for the path as the one the dialog has just
    // written.
    QCOMPARE(kxChain::withReportSuffix(dir.filePath(typed.isEmpty() ? offered : typed)), dir.filePath(expected));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "chain.v2" is saved as "chain.v2.txt": a file of that name, which the
// file dialog did not ask about, is replaced only on "Да"; Return keeps it.
void tst_kxchain::addedSuffixAsksBeforeReplacing()
{
    QTemporaryDir dir;
    const QString saved = writeTestFile(dir, "chain.v2.txt", "old report\n");
    kxChain d(1);
    // The refusal goes first, as it leaves the old report in place for the second round to
    // replace.
    for (const bool replace : {false, true}) {
        ModalDialogHelper dialogs;
        dialogs.answerFile(dir.filePath("chain.v2"));
        dialogs.answerWith([replace](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            // Return presses the default button of the box, so the first round also checks that
            // the default is not the replacing one.
            if (replace)
                box->button(QMessageBox::Yes)->click();
            else
                QTest::keyClick(box, Qt::Key_Return);
        });
        click(d, "btSaveFile");
        QVERIFY(dialogs.waitAnswered(2));
        QCOMPARE(dialogs.texts().value(1), QStringLiteral("Файл %1 уже существует. Заменить?").arg(saved));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().startsWith("old report"), !replace);
        // In both rounds there is only the one file: nothing is written under the typed name
        // "chain.v2".
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"chain.v2.txt"});
        QCOMPARE(dialogs.unexpected(), QStringList());
    }
}

QTEST_MAIN(tst_kxchain)
#include "tst_kxchain.moc"
