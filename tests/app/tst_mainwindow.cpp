/*
 * Drives a real main window through start-up, its parameter table, closing and its run log,
 * comparing the results with fixed texts and counts. Each test first fills the settings store and
 * the list of serial ports, then builds the window, because the constructor reads both and may
 * already try to connect. Settings live in a temporary folder shared by the whole run, while the
 * log files lie in the current directory, so both are reset before each test. Where the final
 * state on disk matters, the window sits in an inner block and is destroyed before the file or the
 * store is read.
 */
#include <QtTest>

#include <QFile>
#include <QFont>
#include <QSettings>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QListWidget>

#include <memory>

#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "runlog.h"
#include "serialports.h"
#include "windowfixture.h"

using Store = StoreValues;

namespace {

// The marker keeps a file that can't be opened apart from an empty one: a test that expects an
// empty log fails with "<missing>" if the log was not created. The path is relative, so the
// current directory must be the one the window logs to.
QByteArray readLog()
{
    QFile file(QStringLiteral("logfile.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// The main window's start, its connection-parameter table and its shutdown:
// settings written back, run log written to logfile.txt.
class tst_mainwindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartWithEmptyStore();
    void closeWritesEveryKey();
    void paramTable_data();
    void paramTable();
    void autoConnectAtStart_data();
    void autoConnectAtStart();
    void runLogWritten_data();
    void runLogWritten();
    void runLogKeepsItsLastEntries();

private:
    // Holds the settings store for the whole run; the folder is deleted with this object, so it
    // has to outlive every window the tests make.
    QTemporaryDir m_configDir;
};

// Runs once, before any window exists, so that no test reads or writes the settings of the user
// running it.
void tst_mainwindow::initTestCase()
{
    kxInitResources();
    QVERIFY(m_configDir.isValid());
    useSettingsFolder(m_configDir.path());
}

// Runs before each test and each data row. Both logs are removed because a window start turns an
// existing logfile.txt into logfile.old.txt, which would carry one row's output into the next.
void tst_mainwindow::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
    QFile::remove(QStringLiteral("logfile.txt"));
    QFile::remove(QStringLiteral("logfile.old.txt"));
}

void tst_mainwindow::cleanup()
{
    useSystemSerialPorts();
}

void tst_mainwindow::firstStartWithEmptyStore()
{
    // Made before the window, so that a box shown during construction is caught as well; the
    // checks at the end expect none.
    ModalDialogHelper dialogs;
    MainWindow w;

    QCOMPARE(w.windowTitle(), QStringLiteral("Программа конфигурации KXConfig V2.3.1.2"));
    QVERIFY(!w.windowIcon().isNull());

    const ConnectSettings &cs = w.currentSettings();
    QCOMPARE(cs.ConnectSerial, true);
    QCOMPARE(cs.NamePort, QStringLiteral("COM3"));
    QCOMPARE(cs.AutoConnect, false);
    QCOMPARE(cs.PathListModul, QString());
    QVERIFY(!w.modbusDevice());

    // The parity stands here as the stored number, 8/0/1, while the parameter table shows the same
    // default as 8/N/1.
    QCOMPARE(w.statusBar()->currentMessage(),
             QStringLiteral("Modbus port: COM3   BaudRate: 9600   Format: 8/0/1"));
    // The port description is not a run-log message.
    QCOMPARE(w.runLog(), QStringList());

    // The logo fills the tab area.
    auto *tabs = w.findChild<QTabWidget *>();
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Corvane"));

    QCOMPARE(w.findChild<QListWidget *>(QStringLiteral("modulList"))->contextMenuPolicy(),
             Qt::CustomContextMenu);
    QCOMPARE(dialogs.titles(), QStringList());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// The window is closed and then destroyed at the end of the inner block, so the store is read only
// after both steps have had their chance to write.
void tst_mainwindow::closeWritesEveryKey()
{
    {
        MainWindow w;
        w.show();
        QVERIFY(w.close());
    }
    QSettings store(QStringLiteral("Corvane"), QStringLiteral("KXConfigV22"));
    // An exact count: a setting added to or dropped from the program has to be reflected here.
    QCOMPARE(store.allKeys().size(), 21);
    QCOMPARE(store.value(QStringLiteral("Port/NamePort")).toString(), QStringLiteral("COM3"));
    QCOMPARE(store.value(QStringLiteral("Port/TcpAddress")).toString(), QStringLiteral("192.168.0.100"));
    QCOMPARE(store.value(QStringLiteral("Port/TimeWait")).toInt(), 3000);
    QCOMPARE(store.value(QStringLiteral("Main/ScaneEnd")).toInt(), 5);
    QCOMPARE(store.value(QStringLiteral("Port/ConnectSerial")).toBool(), true);
}

// A row lists only the keys that differ from the defaults; the expected values follow the order of
// the table's ten rows.
void tst_mainwindow::paramTable_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("serialMode");

    QTest::newRow("defaults") << Store{}
        << QStringList{"COM3", "9600", "8/N/1", "192.168.0.100", "502", "3", "500", "500", "Нет", "3000"}
        << true;
    QTest::newRow("tcp mode") << Store{{"Port/ConnectSerial", false}, {"Port/TcpAddress", "127.0.0.1"},
                                       {"Port/TcpPort", 1502}, {"Port/Retries", 0}, {"Port/TimeOut", 250},
                                       {"Port/TimeWrite", 100}, {"Port/TimeWait", 900}}
        << QStringList{"COM3", "9600", "8/N/1", "127.0.0.1", "1502", "0", "250", "100", "Нет", "900"}
        << false;
    QTest::newRow("odd parity, two stop bits") << Store{{"Port/Parity", 1}, {"Port/DataBits", 7}, {"Port/Stop", 2}}
        << QStringList{"COM3", "9600", "7/Odd/2", "192.168.0.100", "502", "3", "500", "500", "Нет", "3000"}
        << true;
    // The stop bits are shown as the stored number, so 3 appears as 8/Even/3 and not as 1.5.
    QTest::newRow("even parity, one and a half") << Store{{"Port/Parity", 2}, {"Port/Stop", 3},
                                                          {"Port/BaudRate", 115200}, {"Port/NamePort", "ttyUSB0"}}
        << QStringList{"ttyUSB0", "115200", "8/Even/3", "192.168.0.100", "502", "3", "500", "500", "Нет", "3000"}
        << true;
    // A parity number without a label drops out together with its slash, leaving 8/1.
    QTest::newRow("unknown parity, auto-connect") << Store{{"Port/Parity", 3}, {"Port/AutoConnect", true},
                                                           {"Port/NamePort", "ttyUSB7"}}
        << QStringList{"ttyUSB7", "9600", "8/1", "192.168.0.100", "502", "3", "500", "500", "Да", "3000"}
        << true;
}

void tst_mainwindow::paramTable()
{
    QFETCH(Store, store);
    QFETCH(QStringList, values);
    QFETCH(bool, serialMode);

    writeStore(store);
    addSerialPortName(QStringLiteral("ttyUSB1"));   // present, but not the configured one
    MainWindow w;
    auto *model = qobject_cast<QStandardItemModel *>(
        w.findChild<QTableView *>(QStringLiteral("tableView"))->model());
    // The cast gives null if the view has a model of another class, and the item calls below need
    // a standard item model.
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 10);
    QCOMPARE(model->columnCount(), 2);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Параметр"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Значение"));

    const QStringList labels = {"Порт", "Скорость", "Формат", "IP адрес", "IP порт", "Число запр.",
                                "Таймаут чтения)", "Время записи", "Авто конект.", "Время ожид."};
    QStringList shownLabels, shownValues;
    for (int row = 0; row < 10; ++row) {
        shownLabels << model->item(row, 0)->text();
        shownValues << model->item(row, 1)->text();
    }
    QCOMPARE(shownLabels, labels);
    QCOMPARE(shownValues, values);

    // The active kind's rows are bold, its main row light green; the
    // other kind's main row looks as every cell does, in either theme.
    const QColor green(200, 220, 200);
    // Rows 0 to 2 belong to the serial port, 3 and 4 to TCP. In TCP mode row 3 gives false ==
    // false, so bold is expected; row 0 gives true == false, so it is not.
    for (int row = 0; row < 5; ++row) {
        const bool serialRow = row < 3;
        const QFont font = model->item(row, 1)->font();
        QCOMPARE(font.family(), QStringLiteral("Arial"));
        QCOMPARE(font.bold(), serialRow == serialMode);
    }
    const QStandardItem *used = model->item(serialMode ? 0 : 3, 1);
    const QStandardItem *unused = model->item(serialMode ? 3 : 0, 1);
    QCOMPARE(used->background().color(), green);
    QCOMPARE(used->foreground().color(), QColor(Qt::black));
    // NoBrush means the item sets no colour of its own, which leaves the view's palette in charge.
    QCOMPARE(unused->background().style(), Qt::NoBrush);
    QCOMPARE(unused->foreground().style(), Qt::NoBrush);
    QCOMPARE(model->item(1, 1)->background().style(), Qt::NoBrush);
    QCOMPARE(model->item(5, 1)->font().bold(), false);
}

void tst_mainwindow::autoConnectAtStart_data()
{
    QTest::addColumn<bool>("serialMode");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("notices");

    QTest::newRow("tcp mode") << false << QStringList{} << QStringList{};
    QTest::newRow("configured port absent") << true << QStringList{"ttyUSB5"} << QStringList{};
    // Only an empty port list brings up the notice; a list that merely lacks the configured port,
    // as in the row above, stays silent.
    QTest::newRow("no port at all") << true << QStringList{} << QStringList{"Авто коннект"};
}

void tst_mainwindow::autoConnectAtStart()
{
    QFETCH(bool, serialMode);
    QFETCH(QStringList, ports);
    QFETCH(QStringList, notices);

    for (const QString &port : ports)
        addSerialPortName(port);
    writeStore({{"Port/AutoConnect", true}, {"Port/ConnectSerial", serialMode},
                {"Port/NamePort", "ttyUSB3"}, {"Port/TcpAddress", "127.0.0.1"}, {"Port/TcpPort", 1}});

    ModalDialogHelper dialogs;
    // Answers are queued before the window is built, since the box is modal and appears inside the
    // constructor, which would otherwise wait for a click.
    for (int i = 0; i < notices.size(); ++i)
        dialogs.answerMessageBox(QMessageBox::Ok);
    MainWindow w;

    QCOMPARE(dialogs.titles(), notices);
    if (!notices.isEmpty())
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Не доступных портов")});
    QCOMPARE(dialogs.unexpected(), QStringList());
    QVERIFY(!w.modbusDevice());
    // Start-up went on to the last step.
    QCOMPARE(w.findChild<QListWidget *>(QStringLiteral("modulList"))->contextMenuPolicy(),
             Qt::CustomContextMenu);
}

void tst_mainwindow::runLogWritten_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QByteArray>("file");

    // The log is expected to exist and be empty even when nothing was said.
    QTest::newRow("no message") << QStringList{} << QByteArray();
    QTest::newRow("two messages") << QStringList{"Текущий ID: 7", "второе"}
                                  << QByteArray("Текущий ID: 7\nвторое\n");
    // The line break goes to the file as it is, so one entry takes two lines there but stays a
    // single entry in runLog().
    QTest::newRow("message with a line break") << QStringList{"Modbus-Ошибка соединения", "a\nb"}
                                               << QByteArray("Modbus-Ошибка соединения\na\nb\n");
}

// Each entry reaches logfile.txt while the program runs (a crash loses no
// more than the last second), and the file holds them all at exit.
void tst_mainwindow::runLogWritten()
{
    QFETCH(QStringList, messages);
    QFETCH(QByteArray, file);

    // The log of the run before is not extended: it is kept beside the new
    // one as logfile.old.txt.
    {
        // The inner block closes the file, which puts its bytes on disk before the window starts
        // and moves it aside.
        QFile old(QStringLiteral("logfile.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("старый журнал\n");
    }
    {
        MainWindow w;
        QCOMPARE(readLog(), QByteArray());
        QFile kept(QStringLiteral("logfile.old.txt"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("старый журнал\n"));
        for (const QString &m : messages)
            w.onStatusShow(m);
        QCOMPARE(w.runLog(), messages);
        // Entries reach the file with a delay, so the comparison is retried while the window is
        // still alive; the one after the block checks that shutdown neither loses nor repeats an
        // entry.
        QTRY_COMPARE(readLog(), file);
    }
    QCOMPARE(readLog(), file);
}

// A long session (a poll running for hours) keeps the newest entries in
// the window for the viewer; the file keeps them all.
void tst_mainwindow::runLogKeepsItsLastEntries()
{
    const int limit = RunLog::Limit;
    {
        MainWindow w;
        // Sends 0 to limit + 1, two more than the window keeps, so 0 and 1 drop out and the first
        // entry left is 2.
        for (int n = 0; n < limit + 2; ++n)
            w.onStatusShow(QString::number(n));
        const QStringList log = w.runLog();
        QCOMPARE(log.size(), limit);
        QCOMPARE(log.first(), QStringLiteral("2"));
        QCOMPARE(log.last(), QString::number(limit + 1));
    }
    const QList<QByteArray> lines = readLog().split('\n');
    // The limit + 2 entries each end in a line feed, so split() adds an empty last part, making
    // limit + 3; the last real entry is at index limit + 1.
    QCOMPARE(lines.size(), limit + 3);   // each entry ends with a line feed
    QCOMPARE(lines.first(), QByteArray("0"));
    QCOMPARE(lines.at(limit + 1), QByteArray::number(limit + 1));
}

QTEST_MAIN(tst_mainwindow)
#include "tst_mainwindow.moc"
