// The program on a scripted RS-485 line of independent modules, through the
// real main window: what the multimeter, the frames and the RTU tester show,
// and what the road writes, is each register's own, however late another
// answer comes and whichever module answers in between.

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "connectsettings.h"
#include "dialogfixture.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modbustester.h"
#include "modulform.h"
#include "multimeterpoll.h"
#include "roadprobe.h"
#include "rs485line.h"
#include "serialports.h"
#include "userwrite.h"
#include "windowfixture.h"

namespace {

const int ProbeCode = 78;

} // namespace

class tst_lineanswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void multimeterShowsEachRowsOwn();
    void testerShowsEachRegistersOwn();
    void writesAreTheirOwn();
    void lossyLineIsToldTruly_data();
    void lossyLineIsToldTruly();
    void timeoutLoweredWhileOwed();

private:
    // The main window connected to `line` (time-out `timeoutMs`).
    MainWindow *lineWindow(Rs485Line &line, int retries, int timeoutMs = 500);

    QTemporaryDir m_dir;
};

void tst_lineanswers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_lineanswers::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

void tst_lineanswers::cleanup()
{
    useSystemSerialPorts();
}

MainWindow *tst_lineanswers::lineWindow(Rs485Line &line, int retries, int timeoutMs)
{
    return newSerialWindow(line.programEnd(), {{QStringLiteral("Port/TimeOut"), timeoutMs},
                                               {QStringLiteral("Port/Retries"), retries}});
}

// Unit 1 answers 0x601 after 1200 ms, unit 2 at once. The multimeter polls
// (1, 0x601), (2, 0x600) and (1, 0x600) with the KX-8AI frame of unit 1
// open behind it: every value a row shows is its own register's, the late
// answers are told naming unit 1, and the frame shows nothing of unit 2.
void tst_lineanswers::multimeterShowsEachRowsOwn()
{
    Rs485Line line;
    line.addModule(1);
    line.addModule(2);
    line.delay(1, 0x601, 1200);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line, 3));
    QVERIFY(w);
    w->onSetCurrentID(1);
    std::unique_ptr<QWidget> frame(w->buildFrame(QStringLiteral("open8AI")));
    QVERIFY(frame);
    frame->show();
    auto *status = child<QLabel>(frame.get(), "lbStatus");
    QStringList frameSaw;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (frameSaw.isEmpty() || frameSaw.last() != status->text())
            frameSaw << status->text();
    });
    watch.start(5);

    MultimeterSeen seen;
    QVERIFY(pollMultimeter(*w, m_dir.filePath(QStringLiteral("multi.json")), {{1, 0x601}, {2, 0x600}, {1, 0x600}},
                           8000, &seen));
    watch.stop();
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong.join('\n') + '\n' + line.logText()));
    // The prompt rows were read again and again.
    QVERIFY2(seen.shown.at(1) > 0 && seen.shown.at(2) > 0, qPrintable(line.logText()));
    const QStringList late = w->runLog().filter(QStringLiteral("пришел через"));
    QVERIFY(!late.isEmpty());
    for (const QString &text : late)
        QVERIFY2(text.startsWith(QStringLiteral("Ответ модуля ID:1 ")), qPrintable(text));
    for (const QString &text : qAsConst(frameSaw))
        QVERIFY2(!text.contains(QStringLiteral("SlaveID: 2")) && !text.contains(QStringLiteral("ID:2")),
                 qPrintable(text));
}

// The RTU tester, with a line of its own: 0x601 answers 2.5 s late; the
// reads after it show their own register's value or an error, and once
// the module has caught up a read shows its own value.
void tst_lineanswers::testerShowsEachRegistersOwn()
{
    Rs485Line line;
    line.addModule(1);
    line.delay(1, 0x601, 2500);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    ConnectSettings settings;
    settings.NamePort = line.programEnd();
    settings.BaudRate = 9600;
    settings.Retries = 3;
    ModbusTester tester(settings);
    child<QPushButton>(&tester, "connectButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(tester.state(), QModbusDevice::ConnectedState, 10000);
    child<QComboBox>(&tester, "cbReg")->setCurrentIndex(3);   // Holding Registers
    auto *list = child<QListWidget>(&tester, "listWidget");
    auto *status = child<QLineEdit>(&tester, "statusLine");
    const auto readAt = [&](int address) {
        child<QLineEdit>(&tester, "edAddr")->setText(QStringLiteral("1"));
        child<QLineEdit>(&tester, "edStart")->setText(QString::number(address));
        child<QLineEdit>(&tester, "edCount")->setText(QStringLiteral("1"));
        list->clear();
        status->clear();
        child<QPushButton>(&tester, "btRead")->click();
        return QTest::qWaitFor([&] { return !status->text().isEmpty() && status->text() != "Send ..."; }, 30000);
    };
    for (int address : {0x601, 0x600, 0x602, 0x600}) {
        QVERIFY(readAt(address));
        if (status->text() == QStringLiteral("OK reading")) {
            QCOMPARE(list->count(), 1);
            QCOMPARE(list->item(0)->text(), QStringLiteral("REG: 0x%1  DATA: 0x%2")
                                                .arg(address, 0, 16)
                                                .arg(Rs485Line::defaultValue(1, address), 0, 16));
        } else {
            QVERIFY2(status->text().startsWith(QStringLiteral("Ошибка чтения: ")), qPrintable(status->text()));
        }
    }
    QVERIFY2(line.waitIdle(30000), qPrintable(line.logText()));
    QVERIFY(readAt(0x602));
    QVERIFY2(status->text() == QStringLiteral("OK reading"), qPrintable(status->text() + '\n' + line.logText()));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(),
             QStringLiteral("REG: 0x602  DATA: 0x%1").arg(Rs485Line::defaultValue(1, 0x602), 0, 16));
}

// After a late read, a write carries the value asked to the register asked
// and is confirmed; a write whose echo comes only after its time-out is
// told as not confirmed, not as not written.
void tst_lineanswers::writesAreTheirOwn()
{
    Rs485Line line;
    line.addModule(1);
    line.addModule(2);
    line.delay(1, 0x601, 1200);
    Rs485Rule lateEcho;
    lateEcho.unit = 1;
    lateEcho.function = 6;
    lateEcho.firstAddress = lateEcho.lastAddress = 0x603;
    lateEcho.delayMs = 1500;
    line.addRule(lateEcho);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line, 0));
    QVERIFY(w);
    w->onSetCurrentID(1);
    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    probe.read(0x601);
    {
        const UserWrite typed;
        probe.write(0x600, 1234);
        probe.write(0x602, 4321);
        probe.write(0x603, 777);
    }
    QTRY_COMPARE_WITH_TIMEOUT(probe.written.size(), 3, 30000);
    QVERIFY(line.waitIdle(15000));
    // Written where asked, each with its own value, or not at all.
    for (int address : {0x600, 0x602}) {
        const quint16 asked = address == 0x600 ? 1234 : 4321;
        if (probe.written.value(address).isEmpty())
            QCOMPARE(line.holding(1, address), asked);
        else
            QCOMPARE(line.holding(1, address), Rs485Line::defaultValue(1, address));
    }
    QCOMPARE(line.holding(1, 0x601), Rs485Line::defaultValue(1, 0x601));
    QCOMPARE(line.holding(1, 0x603), quint16(777));
    QVERIFY2(probe.written.value(0x603).contains(QStringLiteral("не подтвержд")),
             qPrintable(probe.written.value(0x603)));
    // Nothing went to the other module.
    QCOMPARE(line.heard(2).size(), 0);
}

void tst_lineanswers::lossyLineIsToldTruly_data()
{
    QTest::addColumn<int>("retries");
    QTest::newRow("3 retries") << 3;
    QTest::newRow("no retry") << 0;
}

// A KX-8AI frame read again and again on a line that loses every 10th
// request: never told late, never told that the module does not answer;
// with retries every read shows its own value.
void tst_lineanswers::lossyLineIsToldTruly()
{
    QFETCH(int, retries);
    Rs485Line line;
    line.addModule(1);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    line.dropEveryNthRequest(10);
    std::unique_ptr<MainWindow> w(lineWindow(line, retries));
    QVERIFY(w);
    w->onSetCurrentID(1);
    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    for (int i = 0; i < 30; ++i) {
        probe.read(0x600 + i % 3);
        QTRY_COMPARE_WITH_TIMEOUT(probe.ended(), i + 1, 20000);
    }
    for (const QModbusDataUnit &reply : qAsConst(probe.replies))
        QCOMPARE(reply.value(0), Rs485Line::defaultValue(1, reply.startAddress()));
    if (retries > 0)
        QCOMPARE(probe.failures.size(), 0);
    QCOMPARE(w->runLog().filter(QStringLiteral("позже таймаута")), QStringList());
    QCOMPARE(w->runLog().filter(QStringLiteral("не отвечает")), QStringList());
}

// 0x601 answers 3.5 s late with no retry; the time-out is then lowered to
// 100 ms by a new connection while the answer is owed: 0x600, read at
// once, shows its own value or fails.
void tst_lineanswers::timeoutLoweredWhileOwed()
{
    Rs485Line line;
    line.addModule(1);
    line.delay(1, 0x601, 3500);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    std::unique_ptr<MainWindow> w(lineWindow(line, 0));
    QVERIFY(w);
    w->onSetCurrentID(1);
    RoadProbe probe(ProbeCode);
    probe.wire(*w);
    probe.read(0x601);
    QTRY_COMPARE_WITH_TIMEOUT(probe.ended(), 1, 10000);
    // "Настройка порта" closes the line; the time-out is set to 100 ms and
    // saved, and the line opened again.
    ModalDialogHelper dialogs;
    dialogs.answerWith([](QWidget *widget) {
        child<QSpinBox>(widget, "timeoutSpin")->setValue(100);
        child<QPushButton>(widget, "setButton")->click();
    });
    w->onSetupPort();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(w->currentSettings().TimeOut, 100);
    QVERIFY(connectAndWait(*w));
    // Read until the module has caught up with what it owed.
    for (int i = 0; i < 100 && probe.replies.isEmpty(); ++i) {
        probe.read(0x600);
        QTRY_COMPARE_WITH_TIMEOUT(probe.ended(), i + 2, 10000);
    }
    for (const QModbusDataUnit &reply : qAsConst(probe.replies))
        QCOMPARE(reply.value(0), Rs485Line::defaultValue(1, reply.startAddress()));
    // Once the module has caught up, its reads answer again.
    QVERIFY(!probe.replies.isEmpty());
}

QTEST_MAIN(tst_lineanswers)
#include "tst_lineanswers.moc"
