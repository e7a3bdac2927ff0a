/*
 * Opens the special module panels from the main window's own actions and module list, lets them
 * talk to a simulated Modbus TCP module, and compares the simulator's request log with what the
 * panels show. Each test describes a unit in JSON with registers and faults, starts SimProcess,
 * gets a MainWindow from connectedWindow or newTcpWindow and queues answers in ModalDialogHelper
 * before it triggers the opener. The queued lambdas work on the open dialog and copy what they see
 * into locals, which are checked after waitAnswered. The answers are used in the order they were
 * queued, so prompts come before the dialogs they lead to.
 */
#include <QtTest>

#include <QScreen>
#include <QStatusBar>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QComboBox>
#include <QSpinBox>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QListWidget>
#include <QGridLayout>
#include <QLCDNumber>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <functional>

#include "dialogfixture.h"
#include "drawntexts.h"
#include "lcdstyles.h"
#include "dswire_modul.h"
#include "genmodul.h"
#include "kxchain.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "powermodul.h"
#include "simlog.h"
#include "statusline.h"
#include "simprocess.h"
#include "testfonts.h"
#include "windowfixture.h"
#include "zi30ru.h"

// The special module panels opened by their real openers on the real main
// window, against a simulated module over Modbus TCP: what they read and
// write is what the simulator logs.
class tst_special_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void chainPanel();
    void chainPanelFailureAndAddress();
    void dsConverter();
    void dsConverterNextSearch();
    void dsConverterReadFailuresTold_data();
    void dsConverterReadFailuresTold();
    void dsConverterReadEndTold_data();
    void dsConverterReadEndTold();
    void dsConverterOutcomeWhole_data();
    void dsConverterOutcomeWhole();
    void singleChain();
    void singleChainCountGrows();
    void singleChainSearchEnds_data();
    void singleChainSearchEnds();
    void powerSupplyEnter();
    void pulseGeneratorFailure();
    void pulseGeneratorProgram_data();
    void pulseGeneratorProgram();
    void pulseGeneratorFieldNamed_data();
    void pulseGeneratorFieldNamed();
    void pulseGeneratorOutcomeWhole_data();
    void pulseGeneratorOutcomeWhole();
    void settingsShowModuleAfterWrite_data();
    void settingsShowModuleAfterWrite();
    void chainChooser_data();
    void chainChooser();

private:
    MainWindow *connectedWindow(SimProcess &sim, const QJsonObject &units);

    // Shared by the whole run: it holds the settings folder and is handed to each new window. Qt
    // removes it when the test object is destroyed.
    QTemporaryDir m_dir;
};

namespace {

// Runs the event loop until `done` holds, letting the 1 ms step timers run.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    // Skips the loop when the condition already holds. The predicate runs many times, so it must
    // not change anything.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // With the loop as context the timer dies with it, so a wait that ended early leaves no late
    // quit behind.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    // Asks once more instead of remembering why the loop ended, so a timeout returns false unless
    // the condition has just come true.
    return done();
}

// Answers the address prompt with `id`, then runs `work` on the dialog of
// class Dialog that opens; another window is closed.
template <class Dialog>
void inDialog(ModalDialogHelper &dialogs, int id, const std::function<void(Dialog *)> &work)
{
    // Queues two answers, the prompt and the dialog, so tests that use this helper wait for two,
    // plus one for each message box they expect.
    dialogs.answerInputInt(id);
    // The work is copied into the lambda because this function returns long before the dialog
    // opens. What the work itself captures by reference has to live until waitAnswered returns.
    dialogs.answerWith([work](QWidget *widget) {
        if (auto *d = qobject_cast<Dialog *>(widget))
            work(d);
        else
            widget->close();
    });
}

// Whether `unit` was asked to read `address` after it was last asked to
// write it.
bool readAfterWrite(const SimProcess &sim, int unit, int address)
{
    const QList<SimRequest> asked = sim.requests();
    int lastWrite = -1;
    for (int i = 0; i < asked.size(); ++i) {
        const SimRequest &r = asked.at(i);
        // A write counts if its range covers the address: three values from 0x200 cover 0x200 to
        // 0x202. The qMax lets a write logged without values still cover its own register.
        if (r.unit == unit && (r.function == 6 || r.function == 16) && r.address <= address
            && address < r.address + qMax(1, r.values.size()))
            lastWrite = i;
    }
    // Starts behind the last write, so an earlier read does not count. If the register was not
    // written at all, lastWrite stays -1 and the loop does not run, which gives false.
    for (int i = lastWrite + 1; lastWrite >= 0 && i < asked.size(); ++i) {
        const SimRequest &r = asked.at(i);
        if (r.unit == unit && r.function == 3 && r.address <= address && address < r.address + r.count)
            return true;
    }
    return false;
}

bool walksIdle(QObject *window)
{
    // Looks the walks up afresh on each call, since a panel may create them late. A window without
    // walks counts as idle.
    const auto walks = window->findChildren<RegisterWalk *>();
    return std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *walk) { return walk->isRunning(); });
}

QJsonArray words(const QList<int> &values)
{
    QJsonArray a;
    for (int v : values)
        a << v;
    return a;
}

} // namespace

void tst_special_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    // Has to happen before the first MainWindow is built, so that the windows read and store their
    // settings in the temporary folder.
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// Qt Test calls this before each test function and each data row, so settings saved by one row do
// not reach the next.
void tst_special_e2e::init()
{
    clearSettingsStore();
}

MainWindow *tst_special_e2e::connectedWindow(SimProcess &sim, const QJsonObject &units)
{
    // Units that are not listed answer with an exception instead of silence, so a wrong address
    // fails quickly. With no retries a request is sent once, which lets the tests compare the log
    // exactly. The caller owns the window and declares it after the simulator, so the window goes
    // first.
    return newTcpWindow(sim, m_dir.path(), QJsonObject{{"unknown_unit", "exception"}, {"units", units}},
                        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}});
}

// "Модуль VE-12ZU": the frame, the channel search, a read of all channels,
// the poll seeing a changed temperature, and a new sensor order written.
void tst_special_e2e::chainPanel()
{
    // Register map for the first two channels: the sensor count is in holding 0x100 plus 16 per
    // channel, the temperatures in input 0x000 plus 0x100 per channel and the sensor numbers in
    // input 0x1000 plus 0x100 per channel.
    const QJsonObject unit{{"name", "VE-12ZU"},
                           {"holding", QJsonObject{{"0x100", 5}, {"0x110", 2}}},
                           {"input", QJsonObject{{"0x0", words({235, -55, 1000, 0, 1})},
                                                 {"0x100", words({300, 301})},
                                                 {"0x1000", words({10, 11, 12, 13, 14})}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"1", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    bool inside = false;
    QString caption;
    QStringList tabs;
    QSize minimum, maximum;
    int room = 0;
    QString receiver;
    QStringList searchItems;
    QString mapFirst, mapPolled;
    QStringList unreadBefore;
    bool written = false;
    // The results go into locals because a QVERIFY inside the lambda would leave just the lambda,
    // with the frame still open.
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        inside = true;
        caption = child<QLabel>(frame, "lbCaption")->text();
        auto *tabWidget = child<QTabWidget>(frame, "tabWidget");
        for (int i = 0; i < tabWidget->count(); ++i)
            tabs << tabWidget->tabText(i);
        minimum = frame->minimumSize();
        maximum = frame->maximumSize();
        // 900 wide at least, where the screen is as wide (the body scrolls
        // on a narrower one).
        room = frame->screen()->availableGeometry().width() - (frame->frameGeometry().width() - frame->width());
        // Asks the main window who gets the replies of code 300 while the panel is open; the class
        // name is kept, since the object may be gone by the time it is checked.
        if (QObject *r = w->receiverFor(300))
            receiver = QString::fromLatin1(r->metaObject()->className());
        auto *panel = frame->findChild<ZI30RU *>();
        if (!panel)
            return;
        // Before a read, no number: no demo chain, no progress.
        auto *chain = child<QGridLayout>(panel, "layChain");
        // The first and the last row of the chain grid, with the number and the temperature of
        // each, give the four "-" expected below.
        for (int row : {1, 30}) {
            for (int column : {1, 2})
                unreadBefore << qobject_cast<QLineEdit *>(chain->itemAtPosition(row, column)->widget())->text();
        }
        unreadBefore << child<QProgressBar>(panel, "prBar")->text()
                     << QString::number(child<QListWidget>(panel, "ch_list")->count())
                     << QString::number(child<QListWidget>(panel, "listNumber")->count());

        auto *list = child<QListWidget>(panel, "ch_list");
        child<QPushButton>(panel, "btFindChanels")->click();
        // Two of the twelve channels have a sensor count, so two entries are expected although
        // twelve registers are asked.
        waitFor([&] { return list->count() == 2; });
        for (int i = 0; i < list->count(); ++i)
            searchItems << list->item(i)->text();

        QLabel *cell = child<QLabel>(panel, "lbMap0_0");
        child<QPushButton>(panel, "btReadAll")->click();
        // The cell shows "*" or "-" as long as it has no value, so leaving both means that a
        // number has arrived.
        waitFor([&] { return cell->text() != QLatin1String("*") && cell->text() != QLatin1String("-"); });
        mapFirst = cell->text();

        // The poll reads the changed temperature at its first tick.
        if (!sim.setRegisters(1, "input", 0, {456}))
            return;
        // Nothing may be pending when the tick comes, because the expected list below holds
        // exactly one read of the poll.
        waitFor([&] { return !panel->findChild<RegisterPoll *>()->pending().isValid(); });
        child<QCheckBox>(panel, "checkBox")->setChecked(true);
        // Calls the tick directly, so the test does not have to wait for the poll's period.
        panel->findChild<RegisterPoll *>()->tick();
        waitFor([&] { return cell->text() == QLatin1String("45.6"); });
        mapPolled = cell->text();
        // Turned off before the numbers are read, or further polls could slip into the sequence of
        // reads that is compared below.
        child<QCheckBox>(panel, "checkBox")->setChecked(false);

        // Sensor 13 to the beginning of channel 0, then saved.
        // The numbers are read from the module for the list.
        auto *numbers = child<QListWidget>(panel, "listNumber");
        child<QPushButton>(panel, "btReadNumbers")->click();
        if (!waitFor([&] { return numbers->count() == 5; }))
            return;
        // A click on row 3 picks sensor 13. The signal is emitted by hand, as the panel listens to
        // the signal and not to the mouse.
        emit numbers->itemClicked(numbers->item(3));
        child<QPushButton>(panel, "btBegin")->click();
        child<QPushButton>(panel, "btSaveNumbers")->click();
        written = waitFor([&] { return !sim.requests({16}).isEmpty(); });
    }));
    QAction *a = action(*w, QStringLiteral("Модуль VE-12ZU"));
    QVERIFY(a && a->isEnabled());
    a->trigger();
    QVERIFY(dialogs.waitAnswered(1, 60000));

    QVERIFY(inside);
    QCOMPARE(caption, QStringLiteral("Форма: 12-ти каналов термоподвесок"));
    QCOMPARE(tabs, QStringList{"Подвески"});
    QVERIFY(minimum.width() >= qMin(900, room));
    QVERIFY(maximum.height() <= 550);
    QCOMPARE(receiver, QStringLiteral("ZI30RU"));
    QCOMPARE(unreadBefore, (QStringList{"-", "-", "-", "-", "", "0", "0"}));
    QCOMPARE(searchItems, (QStringList{"Канал *0* датчиков 5", "Канал *1* датчиков 2"}));
    QCOMPARE(mapFirst, QStringLiteral("23.5"));
    QCOMPARE(mapPolled, QStringLiteral("45.6"));
    QVERIFY(written);

    // Searched, read and written on unit 1, the reads in the panel's order.
    QList<int> searched;
    QList<int> readAll;
    for (const SimRequest &r : sim.requests({3, 4})) {
        QCOMPARE(r.unit, 1);
        // Keeps the sensor count registers, 0x100 up to 0x100 + 16 * 11 = 0x1B0, and skips other
        // holding reads, which the frame may make for itself.
        if (r.function == 3 && r.address >= 0x100 && r.address <= 0x1B0) {
            QCOMPARE(r.count, 1);
            searched << r.address;
        } else if (r.function == 4) {
            QCOMPARE(r.count, 30);
            readAll << r.address;
        }
    }
    QList<int> expectedSearch, expectedRead;
    for (int ch = 0; ch < 12; ++ch) {
        expectedSearch << 0x100 + 16 * ch;
        expectedRead << 0x100 * ch;
    }
    // The temperatures of all twelve channels come first and then their numbers. Together with the
    // poll and the reading of the numbers this makes 12 + 12 + 1 + 1 = 26 reads, the length
    // compared below.
    for (int ch = 0; ch < 12; ++ch)
        expectedRead << 0x1000 + 0x100 * ch;
    expectedRead << 0;   // the poll
    expectedRead << 0x1000;   // "Считать номера датчиков"
    QCOMPARE(searched, expectedSearch);
    QCOMPARE(readAll.mid(0, 26), expectedRead);
    const QList<SimRequest> writes = sim.requests({16});
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().address, 0x1000);
    // Sensor 13 has moved to the front and 10, 11 and 12 each went one place down. The whole order
    // goes out in one write of five values.
    QCOMPARE(writes.first().values, (QVector<quint16>{13, 10, 11, 12, 14}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "Модуль VE-12ZU" on a module whose channel 1 cannot be read: the read of
// all channels stops there, the frame's status line names the register,
// and what the read should have filled shows unread. "Установить  ID" to
// another module then forgets everything read from the first.
void tst_special_e2e::chainPanelFailureAndAddress()
{
    // The fault hits the input read at 0x100, the temperatures of channel 1. The count of that
    // channel is in holding 0x100, a different table, so the search still finds both channels.
    const QJsonObject unit{{"name", "VE-12ZU"},
                           {"holding", QJsonObject{{"0x100", 3}, {"0x110", 2}}},
                           {"input", QJsonObject{{"0x0", words({235, 240, 245})}, {"0x100", words({300, 301})}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 4}, {"address", 0x100}, {"exception", 2}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"1", unit}, {"2", QJsonObject{{"name", "VE-12ZU"}}}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString status, shown0, shown1, afterId;
    int listed = -1;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        auto *panel = frame->findChild<ZI30RU *>();
        // The frame reads something of its own after opening. Waiting for that keeps it from
        // mixing with the requests and the status text of this test.
        if (!panel || !waitFrameRead(frame))
            return;
        auto *list = child<QListWidget>(panel, "ch_list");
        child<QPushButton>(panel, "btFindChanels")->click();
        if (!waitFor([&] { return list->count() == 2; }))
            return;
        child<QPushButton>(panel, "btReadAll")->click();
        waitFor([&] { return frameStatus(frame).contains(QLatin1String("0x0100")); });
        status = frameStatus(frame);
        waitFor([&] { return child<QLabel>(panel, "lbMap0_0")->text() == QLatin1String("23.5"); });
        shown0 = child<QLabel>(panel, "lbMap0_0")->text();
        // Taken after channel 0 has shown its value, so a "-" here means that the read failed and
        // not that it has yet to come.
        shown1 = child<QLabel>(panel, "lbMap1_0")->text();

        child<QLineEdit>(frame, "edAltID")->setText(QStringLiteral("2"));
        child<QPushButton>(frame, "btID")->click();
        // Another module: the tab is made afresh.
        panel = frame->findChild<ZI30RU *>();
        if (!panel)
            return;
        afterId = child<QLabel>(panel, "lbMap0_0")->text();
        listed = child<QListWidget>(panel, "ch_list")->count();
    }));
    action(*w, QStringLiteral("Модуль VE-12ZU"))->trigger();
    QVERIFY(dialogs.waitAnswered(1, 60000));

    QVERIFY2(status.startsWith(QStringLiteral("Ошибка: ")), qPrintable(status));
    QCOMPARE(shown0, QStringLiteral("23.5"));
    QCOMPARE(shown1, QStringLiteral("-"));
    QCOMPARE(afterId, QStringLiteral("-"));
    QCOMPARE(listed, 0);
    // The read of all stopped at channel 1's temperatures.
    QStringList inputReads;
    for (const QString &read : simReads(sim, 1)) {
        // The entries begin with the function code, so this keeps the input reads and drops the
        // count search on function 3.
        if (read.startsWith(QLatin1String("4 ")))
            inputReads << read;
    }
    // No read after 0x100 means that the walk neither went on to channel 2 nor to the numbers from
    // 0x1000.
    QCOMPARE(inputReads, (QStringList{simRead(4, 0, 30), simRead(4, 0x100, 30)}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "RA-1Z485OV": the address prompt, the dialog on the lent client reading
// the converter's settings by itself, and a settings write.
void tst_special_e2e::dsConverter()
{
    // 0x200 holds the module's address and 0x201 its speed as a code: 6 is shown as 9600. The
    // dialog reads these two and 0x205 in one go.
    const QJsonObject unit{{"name", "1Z485OV"}, {"holding", QJsonObject{{"0x200", 5}, {"0x201", 6}, {"0x205", 1}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"5", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString title, state, read;
    int shownId = 0;
    QString speed;
    bool written = false;
    auto status = [](DSWire_Modul *d) { return child<QLabel>(d, "lbStatus")->text(); };
    dialogs.answerInputInt(5);
    dialogs.answerWith([&](QWidget *widget) {
        auto *d = qobject_cast<DSWire_Modul *>(widget);
        if (!d) {
            widget->close();
            return;
        }
        title = d->windowTitle();
        // Read before the event loop runs again, so it is the text from opening, not yet replaced
        // by the result of the first read.
        state = status(d);
        shownId = child<QSpinBox>(d, "edCURID")->value();
        // The success text ends with the last register read, so this ending shows that all three
        // have been answered.
        waitFor([&] { return status(d).endsWith(QLatin1String("0x205")); });
        read = status(d);
        speed = child<QComboBox>(d, "cbSpeed")->currentText();
        // Enters 10 as the new address and leaves the current one at 5. The requests must still go
        // to unit 5, as the log check below demands, with 10 as the value of the first write.
        child<QSpinBox>(d, "edRegID")->setValue(10);
        child<QPushButton>(d, "btWriteParams")->click();
        written = waitFor([&] { return sim.requests({6}).size() == 3; });
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("RA-1Z485OV"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    QCOMPARE(dialogs.titles().value(0), QStringLiteral("Текущий адрес модуля"));
    QCOMPARE(title, QStringLiteral("Конфигурация RA-1Z485OV"));
    QCOMPARE(state, QStringLiteral("Статус: State: 2"));
    QCOMPARE(shownId, 5);
    QCOMPARE(read, QStringLiteral("Статус: Считано: ID:5 регистры 0x200, 0x201, 0x205"));
    QCOMPARE(speed, QStringLiteral("9600"));
    QVERIFY(written);
    QVERIFY(w->runLog().contains(QStringLiteral("Текущий ID: 5")));

    QList<QPair<int, int>> sent;
    for (const SimRequest &r : sim.requests()) {
        QCOMPARE(r.unit, 5);
        sent << qMakePair(r.function, r.address);
    }
    // Three reads on opening, then three writes in the same order, and nothing else: the writes
    // are confirmed, so no register is read back.
    const QList<QPair<int, int>> expected = {{3, 0x200}, {3, 0x201}, {3, 0x205},
                                             {6, 0x200}, {6, 0x201}, {6, 0x205}};
    QCOMPARE(sent, expected);
    QCOMPARE(sim.requests({6}).first().values, QVector<quint16>{10});
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_special_e2e::dsConverterReadFailuresTold_data()
{
    QTest::addColumn<int>("refused");     // the register whose read the module refuses, or 0
    QTest::addColumn<int>("address");     // set in "ID" once the dialog has read, or 0
    QTest::addColumn<QString>("button");  // pressed then, or ""
    QTest::addColumn<QString>("failure");

    // This row presses no button: the read that fails is the one the dialog starts by itself.
    QTest::newRow("address at opening") << 0x200 << 0 << QString() << "Ошибка чтения: ID:5 регистр 0x200 - ";
    // No module at 7: the simulator answers with an exception.
    QTest::newRow("Считать, no module") << 0 << 7 << "btReadParams" << "Ошибка чтения: ID:7 регистр 0x200 - ";
    // The write that starts the search is accepted, as the fault is for function 3. What fails is
    // the reading of the count that follows it.
    QTest::newRow("count after the search") << 0x100 << 0 << "btFind" << "Ошибка чтения: ID:5 регистр 0x100 - ";
}

// "RA-1Z485OV": a read that fails, one the dialog makes by itself or one
// of a button, is told on the dialog's status line and, as its writes
// are, on the status bar and in the run log.
void tst_special_e2e::dsConverterReadFailuresTold()
{
    QFETCH(int, refused);
    QFETCH(int, address);
    QFETCH(QString, button);
    QFETCH(QString, failure);

    QJsonObject unit{{"name", "1Z485OV"}, {"holding", QJsonObject{{"0x200", 5}, {"0x201", 6}, {"0x205", 1}}}};
    if (refused)
        unit.insert("faults", QJsonArray{QJsonObject{{"function", 3}, {"address", refused}, {"exception", 2}}});
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"5", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString shown, bar;
    inDialog<DSWire_Modul>(dialogs, 5, [&](DSWire_Modul *d) {
        auto *line = child<QLabel>(d, "lbStatus");
        if (!button.isEmpty()) {
            // Lets the opening read succeed first, so the failure seen afterwards belongs to the
            // button.
            waitFor([&] { return line->text().endsWith(QLatin1String("0x205")); });
            if (address)
                child<QSpinBox>(d, "edCURID")->setValue(address);
            child<QPushButton>(d, button)->click();
        }
        waitFor([&] { return line->text().startsWith(QStringLiteral("Статус: ") + failure); });
        shown = line->text();
        // Taken while the dialog is still open, since a status bar message may be replaced after
        // it closes.
        bar = w->statusBar()->currentMessage();
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("RA-1Z485OV"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    QVERIFY2(shown.startsWith(QStringLiteral("Статус: ") + failure), qPrintable(shown));
    // The dialog puts "Статус: " in front of the text, while the status bar and the run log carry
    // it bare.
    const QString told = shown.mid(QStringLiteral("Статус: ").size());
    QCOMPARE(bar, told);
    QVERIFY2(w->runLog().contains(told), qPrintable(w->runLog().join(QLatin1Char('\n'))));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_special_e2e::dsConverterReadEndTold_data()
{
    QTest::addColumn<QString>("button");   // pressed once the dialog has read, or ""
    QTest::addColumn<QString>("told");

    const QString settings = QStringLiteral("Считано: ID:5 регистры 0x200, 0x201, 0x205");
    QTest::newRow("at opening") << QString() << settings;
    QTest::newRow("Считать") << "btReadParams" << settings;
    // The search writes 1 to 0x100: one sensor, then its temperature.
    QTest::newRow("Поиск датчиков") << "btFind" << "Считано: ID:5 регистр 0x1 - температуры датчиков: 1";
}

// "RA-1Z485OV": a read that ended well says so, where its failure would
// be told: on the dialog's status line, the status bar and in the run log;
// the line does not stay at "Читаем регистер(ы)".
void tst_special_e2e::dsConverterReadEndTold()
{
    QFETCH(QString, button);
    QFETCH(QString, told);

    // Register 0x100 starts at 3, but the search writes 1 there and the simulator keeps it. The
    // dialog then finds one sensor and reads one of the three temperatures.
    const QJsonObject unit{{"name", "1Z485OV"},
                           {"holding", QJsonObject{{"0x200", 5}, {"0x201", 6}, {"0x205", 1}, {"0x100", 3},
                                                   {"1", words({215, 220, 230})}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"5", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString shown, bar;
    QStringList listed;
    inDialog<DSWire_Modul>(dialogs, 5, [&](DSWire_Modul *d) {
        auto *line = child<QLabel>(d, "lbStatus");
        const QString settings = QStringLiteral("Статус: Считано: ID:5 регистры 0x200, 0x201, 0x205");
        waitFor([&] { return line->text() == settings; });
        if (!button.isEmpty()) {
            // For "Считать" the text before and after the click is the same, so the text alone
            // cannot show that the new read has ended. With an empty log, three requests prove it.
            sim.clearLog();
            child<QPushButton>(d, button)->click();
        }
        // What the last of the click's three requests says.
        waitFor([&] {
            return (button.isEmpty() || sim.requests().size() >= 3) && line->text() == QStringLiteral("Статус: ") + told;
        });
        shown = line->text();
        bar = w->statusBar()->currentMessage();
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("RA-1Z485OV"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    QCOMPARE(shown, QStringLiteral("Статус: ") + told);
    QCOMPARE(bar, told);
    QVERIFY2(w->runLog().contains(told), qPrintable(w->runLog().join(QLatin1Char('\n'))));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_special_e2e::dsConverterOutcomeWhole_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");   // the dialog's font size; 0: its own
    // The rows depend on the fonts the helper names, so a run may have more or fewer of them.
    for (const QString &family : testFontFamilies()) {
        QTest::addRow("%s, its own size", qPrintable(family)) << family << 0;
        QTest::addRow("%s, 14 pt", qPrintable(family)) << family << 14;
    }
}

// "RA-1Z485OV": the settings written to a module that answers no write.
// The status line shows the click's outcome whole at the dialog's size in
// its own font, and in a larger one still shows why it ended: "Модуль
// ID:5 не отвечает" is never cut.
void tst_special_e2e::dsConverterOutcomeWhole()
{
    QFETCH(QString, family);
    QFETCH(int, points);
    // The helper returns a reason when the font cannot be used. The row is then skipped instead of
    // failing on a layout made with another font.
    const QString failed = useTestFont(family);
    if (!failed.isEmpty())
        QSKIP(qPrintable(failed));

    // The settings are written one register at a time with function 6, so each of the three needs
    // its own fault.
    QJsonArray silent;
    for (int address : {0x200, 0x201, 0x205})
        silent << QJsonObject{{"function", 6}, {"address", address}, {"silent", true}};
    const QJsonObject unit{{"name", "1Z485OV"},
                           {"holding", QJsonObject{{"0x200", 5}, {"0x201", 6}, {"0x205", 1}}},
                           {"faults", silent}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"5", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString whole, drawn;
    bool elided = false;
    inDialog<DSWire_Modul>(dialogs, 5, [&](DSWire_Modul *d) {
        // The font is changed before anything is written, so the outcome is laid out at the larger
        // size from the start.
        if (points) {
            QFont font = d->font();
            font.setPointSize(points);
            d->setFont(font);
        }
        auto *line = child<StatusLine>(d, "lbStatus");
        waitFor([&] { return line->text().endsWith(QLatin1String("0x205")); });
        child<QPushButton>(d, "btWriteParams")->click();
        waitFor([&] { return line->text().contains(QStringLiteral("не отвечает")); });
        whole = line->text();
        // text() is the full message, while drawnText tells what was actually painted. The
        // comparison of the two shows a cut text.
        drawn = drawnText(line);
        elided = line->isElided();
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("RA-1Z485OV"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    // The first write went out and got no reply, so it counts as unconfirmed. The other two were
    // not sent after the silence and are reported as not written.
    QCOMPARE(whole, QStringLiteral("Статус: Не подтверждено: ID:5 регистр 0x0200 - Write response error: запись не "
                                   "подтверждена, ответ не пришел за таймаут (Modbus-Ошибка таймаута). Не записано: "
                                   "ID:5 регистры 0x0201, 0x0205 - Модуль ID:5 не отвечает"));
    // At the dialog's own size nothing may be cut. In the larger font the middle may go, but the
    // two checks below still require both ends.
    if (!points) {
        QVERIFY2(!elided, qPrintable(drawn));
        QCOMPARE(drawn, whole);
    }
    QVERIFY2(drawn.startsWith(QStringLiteral("Статус: Не подтверждено: ID:5")), qPrintable(drawn));
    QVERIFY2(drawn.endsWith(QStringLiteral("Модуль ID:5 не отвечает")), qPrintable(drawn));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "RA-1Z485OV": a search that finds five sensors and then one that finds
// three; the new order written holds the three read after the second.
void tst_special_e2e::dsConverterNextSearch()
{
    // Holds five temperatures but no search result. The simulator does not search, so the test
    // puts the result into 0x100 and up by itself.
    const QJsonObject unit{{"name", "1Z485OV"},
                           {"holding", QJsonObject{{"0x200", 5}, {"0x201", 6}, {"0x205", 1}, {"1", words({100, 101, 102, 103, 104})}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"5", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QStringList firstOrder, secondOrder, written;
    dialogs.answerInputInt(5);
    dialogs.answerWith([&](QWidget *widget) {
        auto *d = qobject_cast<DSWire_Modul *>(widget);
        if (!d) {
            widget->close();
            return;
        }
        auto *current = child<QListWidget>(d, "dList");
        auto *fresh = child<QListWidget>(d, "newList");
        auto listed = [](QListWidget *list) {
            QStringList texts;
            for (int i = 0; i < list->count(); ++i)
                texts << list->item(i)->text();
            return texts;
        };
        // The first argument is the number of writes since the test began, as the log is not
        // cleared. In the second the count comes first and then the numbers: {3, 3, 1, 2} means
        // three sensors, 3, 1 and 2. It is set once the search write has arrived, because that
        // write would overwrite 0x100.
        auto search = [&](int writes, const QVector<int> &found) {
            child<QPushButton>(d, "btFind")->click();
            return waitFor([&] { return simWrites(sim, 5).size() == writes; })
                   && sim.setRegisters(5, "holding", 0x100, found)
                   && waitFor([&] { return current->count() == found.first(); });
        };
        // Waits until the list has as many "Sensor" entries as were found, so entries that have
        // not been filled in yet are not copied.
        auto order = [&](int count) {
            child<QPushButton>(d, "pushButton_3")->click();
            return waitFor([&] { return listed(current).filter(QStringLiteral("Sensor")).size() == count; });
        };
        if (!search(1, {5, 5, 4, 3, 2, 1}) || !order(5))
            return;
        child<QPushButton>(d, "pushButton")->click();
        firstOrder = listed(fresh);
        // Fewer sensors than before: the interesting case, since two entries of the first search
        // could stay behind in the new list.
        if (!search(2, {3, 3, 1, 2}) || !order(3))
            return;
        child<QPushButton>(d, "pushButton")->click();
        secondOrder = listed(fresh);
        child<QPushButton>(d, "btSave")->click();
        waitSimWrites(sim, 5, 3, &written);
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("RA-1Z485OV"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    QCOMPARE(firstOrder.size(), 5);
    QCOMPARE(secondOrder, (QStringList{"NewSensor 3", "NewSensor 1", "NewSensor 2"}));
    // Two writes of 1 start the two searches. The last one holds exactly three numbers from 0x101;
    // leftovers of the first search would make it longer.
    QCOMPARE(written, (QStringList{simWrite(6, 0x100, {1}), simWrite(6, 0x100, {1}), simWrite(16, 0x101, {3, 1, 2})}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "Подвеска ZI30RU": the dialog on the entered unit reads the name, starts
// the search, reads the count found and the sensor table.
void tst_special_e2e::singleChain()
{
    // The version is text packed two characters to a word, high byte first: 0x312E is "1." and
    // 0x3030 is "00", which together read 1.00. The zero word ends it.
    const QJsonObject unit{{"name", "ZI30RU"},
                           {"holding", QJsonObject{{"212", words({0x312E, 0x3030, 0})}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"6", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString title, address, name, version, count;
    QStringList row;
    bool searched = false;
    dialogs.answerInputInt(6);
    dialogs.answerWith([&](QWidget *widget) {
        auto *d = qobject_cast<kxChain *>(widget);
        if (!d) {
            widget->close();
            return;
        }
        title = d->windowTitle();
        address = child<QLineEdit>(d, "edAddr")->text();
        auto *edName = child<QLineEdit>(d, "edName");
        // The version is the second of the two opening reads, so once it shows, the name has
        // arrived as well.
        waitFor([&] { return child<QLineEdit>(d, "edVersion")->text() == QLatin1String("1.00"); });
        name = edName->text();
        version = child<QLineEdit>(d, "edVersion")->text();

        child<QPushButton>(d, "btFind")->click();
        // The search starts with a write to 256. The registers are changed after it, or it would
        // overwrite the count set below.
        searched = waitFor([&] { return !sim.requests({6}).isEmpty(); });
        // The module's search finds three sensors.
        if (!sim.setRegisters(6, "holding", 256, {3, 5, 6, 7}) || !sim.setRegisters(6, "holding", 1, {235, -100, 1000}))
            return;
        child<QPushButton>(d, "btGetCount")->click();
        waitFor([&] { return child<QLineEdit>(d, "edCount")->text() == QLatin1String("3"); });
        count = child<QLineEdit>(d, "edCount")->text();
        child<QPushButton>(d, "btReadAll")->click();
        auto *table = child<QTableWidget>(d, "table");
        // Checks that the cell exists before it reads its text, as rows can be there before their
        // items are.
        waitFor([&] { return table->rowCount() == 3 && table->item(1, 3) && table->item(1, 3)->text() == "-10"; });
        // The condition on the row count keeps the loop from touching items of a table that did
        // not fill in time; the comparison below then fails cleanly.
        for (int c = 0; table->rowCount() == 3 && c < 4; ++c)
            row << table->item(1, c)->text();
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("Подвеска ZI30RU"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    QCOMPARE(title, QStringLiteral("Модуль подвески ZI30RU"));
    QCOMPARE(address, QStringLiteral("6"));
    QCOMPARE(name, QStringLiteral("ZI30RU"));
    QCOMPARE(version, QStringLiteral("1.00"));
    QVERIFY(searched);
    QCOMPARE(count, QStringLiteral("3"));
    // The second sensor: its number in decimal, hex and 16-bit binary, and -100 tenths as -10.
    QCOMPARE(row, (QStringList{"6", "0x0006", "0b0000000000000110", "-10"}));

    QStringList sent;
    for (const SimRequest &r : sim.requests()) {
        QCOMPARE(r.unit, 6);
        sent << QStringLiteral("%1 %2 x%3").arg(r.function).arg(r.address).arg(r.count);
    }
    // The order matters: name, version, start of the search, count, and then for the table the
    // temperatures, the count again and the numbers. The count is asked twice because the module
    // may have changed it in between.
    QCOMPARE(sent, (QStringList{"3 200 x4", "3 212 x3", "6 256 x1", "3 256 x1", "3 1 x3", "3 256 x1", "3 257 x3"}));
    QCOMPARE(sim.requests({6}).first().values, QVector<quint16>{0xFFFF});
    // The main window must have dropped the closed dialog from its receivers, or later replies
    // would go to a window that is gone.
    QVERIFY(!w->receiverFor(kxChain::PanelCode));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "Подвеска ZI30RU": the count grows while the data are read; the rows
// never read show unread. A failed read of the numbers shows them unread
// and names the address on the dialog's status line.
void tst_special_e2e::singleChainCountGrows()
{
    // The fault sits at 260. A read of two numbers from 257 covers 257 and 258 and passes, while a
    // read of five covers 257 to 261 and fails. That way the first table read succeeds and the
    // second does not, with no change of faults in between.
    const QJsonObject unit{{"name", "ZI30RU"},
                           {"holding", QJsonObject{{"1", words({235, 236, 237, 238, 239})}, {"256", 2},
                                                   {"257", words({10, 11, 12, 13, 14})}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 260}, {"exception", 2}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"6", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QStringList grown, failed;
    QString status;
    dialogs.answerInputInt(6);
    dialogs.answerWith([&](QWidget *widget) {
        auto *d = qobject_cast<kxChain *>(widget);
        if (!d) {
            widget->close();
            return;
        }
        auto *table = child<QTableWidget>(d, "table");
        // One text per row, number and temperature with a slash between. A missing item gives an
        // empty part, which differs from the "-" of an unread value.
        auto rows = [&] {
            QStringList texts;
            for (int r = 0; r < table->rowCount(); ++r)
                texts << (table->item(r, 0) ? table->item(r, 0)->text() : QString()) + QLatin1Char('/')
                             + (table->item(r, 3) ? table->item(r, 3)->text() : QString());
            return texts;
        };
        // After the name read of the opening.
        if (!waitFor([&] { return simReads(sim, 6).size() == 2; }))
            return;
        child<QPushButton>(d, "btGetCount")->click();
        // The dialog now believes in two sensors while the module has five, which is the growth
        // the next read has to discover.
        if (!waitFor([&] { return child<QLineEdit>(d, "edCount")->text() == QLatin1String("2"); })
            || !sim.setRegisters(6, "holding", 256, {5}))
            return;
        // Reads two temperatures, then learns that the count is five, then reads two numbers. The
        // table gets five rows and the last three have no data yet.
        child<QPushButton>(d, "btReadAll")->click();
        waitFor([&] { return table->rowCount() == 5; });
        grown = rows();
        child<QPushButton>(d, "btReadAll")->click();
        // The line is empty as long as nothing has failed, so any text marks the end of the second
        // read.
        waitFor([&] { return !child<QLabel>(d, "lbStatus")->text().isEmpty(); });
        status = child<QLabel>(d, "lbStatus")->text();
        failed = rows();
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("Подвеска ZI30RU"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    QCOMPARE(grown, (QStringList{"10/23.5", "11/23.6", "-/-", "-/-", "-/-"}));
    // The five temperatures came before the failure and are shown. The numbers 10 and 11 were
    // known from the read before, but must not stay next to the new values.
    QCOMPARE(failed, (QStringList{"-/23.5", "-/23.6", "-/23.7", "-/23.8", "-/23.9"}));
    // 0x0101 is 257, the start of the block that was asked for, and not the 260 that the fault
    // names.
    QCOMPARE(status, QStringLiteral("ID 6: ошибка чтения, регистр 0x0101, чтение остановлено"));
    // Skips the two opening reads. The lengths show the growth: two temperatures and two numbers
    // at first, then five of each.
    QCOMPARE(simReads(sim, 6).mid(2), (QStringList{simRead(3, 256, 1), simRead(3, 1, 2), simRead(3, 256, 1),
                                                   simRead(3, 257, 2), simRead(3, 1, 5), simRead(3, 256, 1),
                                                   simRead(3, 257, 5)}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_special_e2e::singleChainSearchEnds_data()
{
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QString>("told");
    QTest::addColumn<int>("tries");

    const QJsonObject search{{"function", 6}, {"address", 256}};
    // Takes the fault by value and returns the changed copy, so the shared base stays as it is and
    // calls can be nested.
    auto with = [](QJsonObject fault, const char *key, const QJsonValue &value) {
        fault.insert(QLatin1String(key), value);
        return fault;
    };
    QTest::newRow("accepted") << QJsonArray() << "Записано: ID:6 регистр 0x0100" << 1;
    QTest::newRow("refused") << QJsonArray{with(search, "exception", 3)} << "Не записано: ID:6 регистр 0x0100 - " << 1;
    // The fault applies once, so the first write gets no answer and the repeated one is taken: two
    // writes in the log and a plain success on the line.
    QTest::newRow("first try lost, retry taken") << QJsonArray{with(with(search, "silent", true), "times", 1)}
                                                 << "Записано: ID:6 регистр 0x0100" << 2;
    // No answer at all: the first write and three retries make the four expected in the log.
    QTest::newRow("unconfirmed") << QJsonArray{with(search, "silent", true)}
                                 << "Не подтверждено: ID:6 регистр 0x0100 - " << 4;
}

// "Подвеска ZI30RU" over Modbus TCP with the default retries: "Поиск" ends
// on the dialog. Its line tells the search as it ended, in the words the
// run log has, and the count field no longer says "поиск...": the count
// the module had is unknown until read.
void tst_special_e2e::singleChainSearchEnds()
{
    QFETCH(QJsonArray, faults);
    QFETCH(QString, told);
    QFETCH(int, tries);

    QJsonObject unit{{"name", "ZI30RU"}, {"holding", QJsonObject{{"256", 3}}}};
    if (!faults.isEmpty())
        unit.insert("faults", faults);
    SimProcess sim;
    // Built without connectedWindow, because that one sets the retries to 0. The short timeout
    // keeps four unanswered tries near two seconds.
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"6", unit}}}},
                                              {{"Port/TimeOut", 500}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString line, count, searching;
    inDialog<kxChain>(dialogs, 6, [&](kxChain *d) {
        auto *status = child<QLabel>(d, "lbStatus");
        auto *edCount = child<QLineEdit>(d, "edCount");
        child<QPushButton>(d, "btFind")->click();
        // Read right after the click, before a reply can be handled, so it shows the text of a
        // search under way.
        searching = edCount->text();
        waitFor([&] { return status->text().startsWith(told); }, 30000);
        line = status->text();
        count = edCount->text();
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("Подвеска ZI30RU"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    QCOMPARE(searching, QStringLiteral("поиск..."));
    QVERIFY2(line.startsWith(told), qPrintable(line));
    // contains() on a string list looks for a whole entry, so the log must hold the very words of
    // the dialog's line.
    QVERIFY2(w->runLog().contains(line), qPrintable(w->runLog().join(QLatin1Char('\n'))));
    QCOMPARE(count, QStringLiteral("-"));
    // One click, one write, and the client's retries of it.
    QStringList written;
    // The tries are the same write repeated, so the expected log is one entry as often as the row
    // says. A second search sent by the dialog would show as a surplus.
    while (written.size() < tries)
        written << simWrite(6, 256, {0xFFFF});
    QCOMPARE(simWrites(sim, 6), written);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "ZO-6024" from the module list, its output off: Enter writes nothing,
// neither in the frame nor on the focused "I"; a click on "I" writes the
// output on (16 = 1), and the read that follows shows it.
void tst_special_e2e::powerSupplyEnter()
{
    // Battery layout: 240 in register 1 is the 24 checked below, register 16 is the switch, off
    // here, and 1024 is the last register of the walk.
    const QJsonObject unit{{"name", "ZO-6024"},
                           {"holding", QJsonObject{{"0", 0}, {"1", 240}, {"2", 1500}, {"3", 87}, {"4", 251},
                                                   {"16", 0}, {"1024", 0}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"4", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    bool unreadFirst = false, offShown = false, nothingOnEnter = false;
    QStringList written;
    QString voltage;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        auto *panel = frame->findChild<PowerModul *>();
        if (!panel)
            return;
        unreadFirst = !lcdShowsValue(child<QLCDNumber>(panel, "lcdVolum"))
                      && child<QLineEdit>(panel, "edStInput")->text() == QLatin1String("-");
        auto *on = child<QPushButton>(panel, "btOn");
        // The panel reads by itself a while after opening.
        offShown = waitFor([&] { return on->isEnabled() && !child<QPushButton>(panel, "btOff")->isEnabled()
                                        && simReads(sim, 4).contains(simRead(3, 1024, 1)); });
        voltage = QString::number(child<QLCDNumber>(panel, "lcdVolum")->value());
        on->setFocus();
        // The casts are needed because the braces must hold one type for the loop. The three
        // targets are the button itself, the frame and a plain field of the panel.
        for (QWidget *target : {static_cast<QWidget *>(on), static_cast<QWidget *>(frame),
                                static_cast<QWidget *>(child<QLineEdit>(panel, "edStInput"))}) {
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter);
        }
        // A read after the keys: anything they sent is in the log before it.
        const int reads = simReads(sim, 4).size();
        child<QPushButton>(panel, "btRead")->click();
        // A walk of this series reads seven registers. Once they are in the log, a write caused by
        // the keys would be in it too, which makes the empty list meaningful.
        nothingOnEnter = waitFor([&] { return simReads(sim, 4).size() >= reads + 7; }) && simWrites(sim, 4).isEmpty();
        on->click();
        waitSimWrites(sim, 4, 1, &written);
        // Keeps the frame open until the buttons have followed the switch.
        waitFor([&] { return child<QPushButton>(panel, "btOff")->isEnabled() && !on->isEnabled(); });
    }));
    openListedModule(*w, QStringLiteral("ZO-6024 ID:4"));
    QVERIFY(dialogs.waitAnswered(1, 60000));

    QVERIFY(unreadFirst);
    QVERIFY(offShown);
    QCOMPARE(voltage, QStringLiteral("24"));
    QVERIFY(nothingOnEnter);
    QCOMPARE(written, QStringList{simWrite(6, 16, {1})});
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "RI-ZIR": nothing of the module shows before "Считать"; a read that
// fails at the protocol shows what it read, "-" for the rest, and names
// the address on the dialog's status line; the settings it did not read
// are not written back, and the generator's program is written whole.
void tst_special_e2e::pulseGeneratorFailure()
{
    // The read goes 0x200, 0x201, 0x205, so the fault stops it at the third register with the
    // address and the speed already known.
    const QJsonObject unit{{"name", "RI-ZIR"},
                           {"holding", QJsonObject{{"0x200", 6}, {"0x201", 9}, {"0x205", 1}, {"0x206", 2}, {"0x209", 17}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x205}, {"exception", 2}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"6", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString before, after, status;
    QStringList written;
    dialogs.answerInputInt(6);
    dialogs.answerWith([&](QWidget *widget) {
        auto *d = qobject_cast<GenModul *>(widget);
        if (!d) {
            widget->close();
            return;
        }
        // An index of -1 means that nothing is selected in the box, so no default looks like a
        // setting of the module.
        before = failedCheck(d, {"edID.text=-", "edSR.text=-", "edAnsw.text=-", "cbSpeed.currentIndex=-1",
                                 "cbProtocol.currentIndex=-1"});
        child<QPushButton>(d, "btRead")->click();
        auto *line = child<QLabel>(d, "lbStatus");
        waitFor([&] { return !line->text().isEmpty(); });
        status = line->text();
        after = failedCheck(d, {"edID.value=6", "cbSpeed.currentText=56700", "cbProtocol.currentIndex=-1",
                                "edSR.text=-", "edAnsw.text=-", "brWriteMain.enabled=false"});
        // A click on a disabled button does nothing, so this must not add a write. The five
        // entries waited for below are those of the generator's program.
        child<QPushButton>(d, "brWriteMain")->click();
        child<QLineEdit>(d, "edNumPulse")->setText(QStringLiteral("12"));
        child<QPushButton>(d, "btWrite")->click();
        waitSimWrites(sim, 6, 5, &written);
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("RI-ZIR"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    QCOMPARE(before, QString());
    QCOMPARE(after, QString());
    QCOMPARE(status, QStringLiteral("ID 6: ошибка чтения, регистр 0x0205, чтение остановлено"));
    QCOMPARE(simReads(sim, 6), (QStringList{simRead(3, 0x200, 1), simRead(3, 0x201, 1), simRead(3, 0x205, 1)}));
    // Durations and the pulse count share one format: the number times 16 plus the power of ten.
    // 160 is 10 * 16 + 0, so 10 x 10^0, and the typed 12 becomes 12 * 16 + 1, so 12 x 10^1.
    QCOMPARE(written, (QStringList{simWrite(6, 0x700, {0}), simWrite(6, 0x701, {10000}), simWrite(6, 0x800, {160}),
                                   simWrite(6, 0x801, {160}), simWrite(6, 0x900, {12 * 16 + 1})}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_special_e2e::pulseGeneratorProgram_data()
{
    QTest::addColumn<bool>("read");             // "Считать" first
    QTest::addColumn<QString>("typed");         // "field=text" typed before the write, or ""
    QTest::addColumn<int>("refused");           // a register the module refuses, or 0
    QTest::addColumn<bool>("silent");           // the module answers no write of it, nor is asked the rest
    QTest::addColumn<QVector<int>>("values");   // what reaches 0x0700, 0x0701, 0x0800, 0x0801, 0x0900
    QTest::addColumn<QString>("outcome");

    const QString written = QStringLiteral("Записано: ID:6 регистры 0x0700, 0x0701, 0x0800, 0x0801, 0x0900");
    // The form's program: 0 and 10000, 10 x 10^0 twice, 999 x 10^1 pulses.
    QTest::newRow("fresh, nothing typed") << false << QString() << 0 << false
                                          << QVector<int>{0, 10000, 160, 160, 15985} << written;
    QTest::newRow("read, one field typed") << true << "edValueOne=5000" << 0 << false
                                           << QVector<int>{0, 5000, 160, 160, 15985} << written;
    // The labels' ranges ("0-10000") are not the register's: not checked.
    QTest::newRow("beyond its label's range") << false << "edValueOne=20000" << 0 << false
                                              << QVector<int>{0, 20000, 160, 160, 15985} << written;
    // An exception is an answer: the rest of the program goes.
    QTest::newRow("a duration refused")
        << false << "edLenOne=25" << 0x800 << false << QVector<int>{0, 10000, 160, 400, 15985}
        << QStringLiteral("Не записано: ID:6 регистр 0x0800 - Write response error: Modbus-Ошибка протокола "
                          "(Mobus exception: 0x2)");
    // The module may have taken the write it did not answer.
    QTest::newRow("silent from the second") << false << QString() << 0x701 << true << QVector<int>{0, 10000}
                                            << QStringLiteral("Не подтверждено: ID:6 регистр 0x0701 - Write response "
                                                              "error: запись не подтверждена, ответ не пришел за "
                                                              "таймаут (Modbus-Ошибка таймаута). Не записано: ID:6 "
                                                              "регистры 0x0800, 0x0801, 0x0900 - Модуль ID:6 не отвечает");
}

// "Записать параметры  и запустить генератор" writes the generator's
// program as the grid shows it, all five registers whatever was typed, as
// one click: the dialog says how far it is and how the click ended, and the
// status bar and the run log tell that end once.
void tst_special_e2e::pulseGeneratorProgram()
{
    QFETCH(bool, read);
    QFETCH(QString, typed);
    QFETCH(int, refused);
    QFETCH(bool, silent);
    QFETCH(QVector<int>, values);
    QFETCH(QString, outcome);

    QJsonObject unit{{"name", "RI-ZIR"},
                     {"holding", QJsonObject{{"0x200", 6}, {"0x201", 9}, {"0x205", 1}, {"0x206", 2}, {"0x209", 17}}}};
    // The same register is used for both kinds of fault: no reply at all, or an exception as the
    // reply.
    if (silent)
        unit.insert("faults", QJsonArray{QJsonObject{{"function", 6}, {"address", refused}, {"silent", true}}});
    else if (refused)
        unit.insert("faults", QJsonArray{QJsonObject{{"function", 6}, {"address", refused}, {"exception", 2}}});
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"6", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString progress, shown, bar;
    QStringList written;
    // Remembers where the log stands, so the count at the end covers just the lines of this
    // dialog.
    const int logFrom = w->runLog().size();
    inDialog<GenModul>(dialogs, 6, [&](GenModul *d) {
        auto *line = child<QLabel>(d, "lbStatus");
        if (read) {
            child<QPushButton>(d, "btRead")->click();
            // This button is enabled once the settings have been read whole, which makes it a sign
            // that the read has ended.
            waitFor([&] { return child<QPushButton>(d, "brWriteMain")->isEnabled(); });
        }
        if (!typed.isEmpty()) {
            auto *field = child<QLineEdit>(d, typed.section(QLatin1Char('='), 0, 0));
            field->setFocus();
            // Selects the old text so the typing replaces it. Real key events are used, as setText
            // would not act as user input.
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, typed.section(QLatin1Char('='), 1));
        }
        // Drops what opening and reading have sent, so the log begins with the program.
        sim.clearLog();
        child<QPushButton>(d, "btWrite")->click();
        // The line already names the first of the five writes when click() returns, before an
        // answer has come.
        progress = line->text();
        waitSimWrites(sim, 6, values.size(), &written);
        // The progress text begins with "Запись" and the final one with "Записано" or a negated
        // form, which differ in the sixth letter, so the prefix is enough to tell them apart.
        waitFor([&] { return !line->text().startsWith(QStringLiteral("Запись")); });
        shown = line->text();
        bar = w->statusBar()->currentMessage();
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("RI-ZIR"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    const int registers[] = {0x700, 0x701, 0x800, 0x801, 0x900};
    QStringList expected;
    // Stops at the number of values in the row, so the silent case expects two writes and the
    // others five.
    for (int i = 0; i < values.size(); ++i)
        expected << simWrite(6, registers[i], {quint16(values.at(i))});
    QCOMPARE(written, expected);
    QCOMPARE(progress, QStringLiteral("Запись 1 из 5: ID:6 регистр 0x0700"));
    QCOMPARE(shown, outcome);
    QCOMPARE(bar, outcome);
    // Exactly one: a line per register or a repeated outcome would fail here.
    QCOMPARE(w->runLog().mid(logFrom).count(outcome), 1);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_special_e2e::pulseGeneratorFieldNamed_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");

    // The power of ten takes four bits of the word, so twelve are left for the number and 4095 is
    // the limit. The levels use the whole word and go up to 65535.
    QTest::newRow("a duration's mantissa") << "edLenOne" << "5000"
                                           << "Длительность лог. единицы: Значение вне диапазона 0..4095";
    QTest::newRow("the pulse count") << "edNumPulse" << "4096" << "Количество импульсов: Значение вне диапазона 0..4095";
    QTest::newRow("a level") << "edValueNul" << "65536" << "Значение лог. нуля: Значение вне диапазона 0..65535";
    // A comma is not accepted as a decimal sign, so the field counts as no number at all.
    QTest::newRow("no number") << "edLenNul" << "1,5" << "Длительность лог. нуля: Данные не число";
}

// A field that does not fit its register is refused naming the field, and
// nothing of the program is written.
void tst_special_e2e::pulseGeneratorFieldNamed()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);

    const QJsonObject unit{{"name", "RI-ZIR"},
                           {"holding", QJsonObject{{"0x200", 6}, {"0x201", 9}, {"0x205", 1}, {"0x206", 2}, {"0x209", 17}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"6", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    inDialog<GenModul>(dialogs, 6, [&](GenModul *d) {
        auto *edit = child<QLineEdit>(d, field);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
        sim.clearLog();
        // Queued before the click because the message box blocks inside it: the click returns when
        // the box has been answered.
        dialogs.answerMessageBox(QMessageBox::Ok);
        child<QPushButton>(d, "btWrite")->click();
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("RI-ZIR"))->trigger();
    // Three answers: the address prompt, the dialog and the message box.
    QVERIFY(dialogs.waitAnswered(3, 60000));

    QVERIFY2(dialogs.texts().contains(refusal), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
    // The other fields were valid, and still none of them may be written: the whole form is
    // checked before the first write.
    QCOMPARE(simWrites(sim, 6), QStringList());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_special_e2e::pulseGeneratorOutcomeWhole_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");   // the dialog's font size; 0: its own
    for (const QString &family : testFontFamilies()) {
        QTest::addRow("%s, its own size", qPrintable(family)) << family << 0;
        QTest::addRow("%s, 14 pt", qPrintable(family)) << family << 14;
    }
}

// "RI-ZIR": the program written to a module silent from its second write.
// The dialog's line shows the click's outcome whole at the dialog's size,
// in either font; in a larger one it still shows why it ended.
void tst_special_e2e::pulseGeneratorOutcomeWhole()
{
    QFETCH(QString, family);
    QFETCH(int, points);
    const QString failed = useTestFont(family);
    if (!failed.isEmpty())
        QSKIP(qPrintable(failed));

    // The silence begins at the second register, which gives the longest kind of outcome: one part
    // unconfirmed and three registers not written, with the reason at the end.
    const QJsonObject unit{{"name", "RI-ZIR"},
                           {"holding", QJsonObject{{"0x200", 6}, {"0x201", 9}, {"0x205", 1}, {"0x206", 2}, {"0x209", 17}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 6}, {"address", 0x701}, {"silent", true}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"6", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    // The main window as a user has it, its status bar narrower than the
    // outcome.
    w->resize(1000, 700);
    w->show();
    // The status bar can be judged as drawn only once the window is really on screen with its
    // final size.
    QVERIFY(QTest::qWaitForWindowExposed(w.data()));
    QString whole, drawn, bar, barDrawn, barTip;
    bool elided = false;
    bool barFits = false;
    inDialog<GenModul>(dialogs, 6, [&](GenModul *d) {
        if (points) {
            QFont font = d->font();
            font.setPointSize(points);
            d->setFont(font);
        }
        auto *line = child<StatusLine>(d, "lbStatus");
        child<QPushButton>(d, "btWrite")->click();
        waitFor([&] { return line->text().contains(QStringLiteral("не отвечает")); });
        whole = line->text();
        drawn = drawnText(line);
        elided = line->isElided();
        QStatusBar *status = w->statusBar();
        bar = status->currentMessage();
        barDrawn = drawnText(status);
        // Measures the painted text with the bar's own font: a text that runs past the edge would
        // be cut there even if it looks complete as a string.
        barFits = status->fontMetrics().horizontalAdvance(barDrawn) <= status->width();
        // A tool tip normally needs a mouse at rest. The event is sent by hand to the middle of
        // the bar and is handled before sendEvent returns.
        QHelpEvent help(QEvent::ToolTip, QPoint(status->width() / 2, status->height() / 2),
                        status->mapToGlobal(QPoint(status->width() / 2, status->height() / 2)));
        QApplication::sendEvent(status, &help);
        // QToolTip::text() is global to the application, so it counts only while a tip is visible.
        // The tip is then hidden, so that it does not stay for the next row.
        barTip = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        child<QPushButton>(d, "btExit")->click();
    });
    action(*w, QStringLiteral("RI-ZIR"))->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    QCOMPARE(whole, QStringLiteral("Не подтверждено: ID:6 регистр 0x0701 - Write response error: запись не "
                                   "подтверждена, ответ не пришел за таймаут (Modbus-Ошибка таймаута). Не записано: "
                                   "ID:6 регистры 0x0800, 0x0801, 0x0900 - Модуль ID:6 не отвечает"));
    if (!points) {
        QVERIFY2(!elided, qPrintable(drawn));
        QCOMPARE(drawn, whole);
    }
    QVERIFY2(drawn.startsWith(QStringLiteral("Не подтверждено: ID:6")), qPrintable(drawn));
    QVERIFY2(drawn.endsWith(QStringLiteral("Модуль ID:6 не отвечает")), qPrintable(drawn));
    // The status bar keeps both ends in view, and the whole in its tool tip.
    QCOMPARE(bar, whole);
    QVERIFY2(barFits, qPrintable(barDrawn));
    QVERIFY2(barDrawn.startsWith(QStringLiteral("Не подтверждено: ID:6")), qPrintable(barDrawn));
    QVERIFY2(barDrawn.endsWith(QStringLiteral("Модуль ID:6 не отвечает")), qPrintable(barDrawn));
    // A tip is required only when the bar could not show the whole text.
    if (barDrawn != whole)
        QCOMPARE(barTip, whole);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_special_e2e::settingsShowModuleAfterWrite_data()
{
    QTest::addColumn<QString>("dialog");        // the action that opens it
    QTest::addColumn<QJsonObject>("fault");     // of the write of the speed, 0x0201
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("held");          // the speed the module holds after the write

    const QJsonObject refused{{"function", 6}, {"address", 0x201}, {"exception", 2}};
    const QJsonObject silent{{"function", 6}, {"address", 0x201}, {"silent", true}};
    // The simulator stores the value and still answers with an exception. The dialog cannot know
    // the result from the reply, so just reading the register back shows the 19200.
    const QJsonObject taken{{"function", 6}, {"address", 0x201}, {"exception", 4}, {"take", true}};
    for (const char *dialog : {"RA-1Z485OV", "RI-ZIR"}) {
        QTest::addRow("%s, refused", dialog) << dialog << refused << "Не записано" << "9600";
        QTest::addRow("%s, not answered", dialog) << dialog << silent << "Не подтверждено" << "9600";
        QTest::addRow("%s, taken, 0x04", dialog) << dialog << taken << "Не подтверждено" << "19200";
        QTest::addRow("%s, confirmed", dialog) << dialog << QJsonObject() << "Записано" << "19200";
    }
}

// The settings dialogs of the DS converter and the pulse generator: 9600
// read, 19200 picked by the arrow key and written. Once the click has
// ended the dialog's own line says how, and the speed box shows what the
// module holds: read back after a write of it that was not confirmed.
void tst_special_e2e::settingsShowModuleAfterWrite()
{
    QFETCH(QString, dialog);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, headline);
    QFETCH(QString, held);

    const bool converter = dialog == QLatin1String("RA-1Z485OV");
    const int id = converter ? 5 : 6;
    const QJsonObject unit{{"name", converter ? "1Z485OV" : "RI-ZIR"},
                           {"holding", QJsonObject{{"0x200", id}, {"0x201", 6}, {"0x205", 1}, {"0x206", 2}, {"0x209", 17}}},
                           {"faults", fault.isEmpty() ? QJsonArray() : QJsonArray{fault}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{QString::number(id), unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QString read, picked, shown, line;
    bool ended = false;
    dialogs.answerInputInt(id);
    dialogs.answerWith([&](QWidget *widget) {
        if (!qobject_cast<DSWire_Modul *>(widget) && !qobject_cast<GenModul *>(widget)) {
            widget->close();
            return;
        }
        auto *speed = child<QComboBox>(widget, "cbSpeed");
        auto *status = child<QLabel>(widget, "lbStatus");
        // The converter reads its settings by itself.
        if (!converter)
            child<QPushButton>(widget, "btRead")->click();
        // A speed in the box is not enough: the walk has further registers to read, and its late
        // requests would land in the log that is cleared below.
        waitFor([&] { return speed->currentIndex() >= 0 && walksIdle(widget) && roadIdle(*w); });
        read = speed->currentText();
        speed->setFocus();
        // On a closed box the Down key picks the next entry, which changes 9600 to 19200 the way a
        // user would.
        QTest::keyClick(speed, Qt::Key_Down);
        picked = speed->currentText();

        sim.clearLog();
        child<QPushButton>(widget, converter ? "btWriteParams" : "brWriteMain")->click();
        // A confirmed write reads nothing back.
        ended = waitFor([&] {
            return simWrites(sim, id).size() >= (fault.isEmpty() ? 3 : 2)
                   && (fault.isEmpty() || readAfterWrite(sim, id, 0x201))
                   && walksIdle(widget) && roadIdle(*w) && !status->text().contains(QStringLiteral("Запись"));
        });
        // The box must show what the module holds, so a refused 19200 goes back to 9600 even
        // though the user picked it.
        shown = speed->currentText();
        line = status->text();
        child<QPushButton>(widget, "btExit")->click();
    });
    action(*w, dialog)->trigger();
    QVERIFY(dialogs.waitAnswered(2, 60000));

    QCOMPARE(read, QStringLiteral("9600"));
    QCOMPARE(picked, QStringLiteral("19200"));
    QVERIFY(ended);
    QCOMPARE(shown, held);
    const QString named = fault.isEmpty()
                              ? QStringLiteral("Записано: ID:%1 регистры 0x0200, 0x0201, 0x0205").arg(id)
                              : QStringLiteral("%1: ID:%2 регистр 0x0201").arg(headline).arg(id);
    // The converter's line has a "Статус: " prefix and may carry more text, so the outcome is
    // searched for within it.
    QVERIFY2(line.contains(named), qPrintable(line));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_special_e2e::chainChooser_data()
{
    QTest::addColumn<QString>("button");   // empty: Escape
    QTest::addColumn<int>("prompt");       // -1: cancelled, 0: none
    QTest::addColumn<QString>("opened");   // the window title that comes up, or ""

    QTest::newRow("Escape") << QString() << 0 << QString();
    // This choice asks for an address, so three windows are expected: the chooser, the prompt and
    // the dialog. The row after it cancels the prompt and nothing more may open.
    QTest::newRow("ZI-30RU") << "pushButton_2" << 6 << "Модуль подвески ZI30RU";
    QTest::newRow("ZI-30RU cancelled") << "pushButton_2" << -1 << QString();
    // Opens without a prompt, unlike the other two choices.
    QTest::newRow("VE-12ZU") << "pushButton" << 0 << "Конфигурация модуля";
    QTest::newRow("RA-1Z485OV") << "pushButton_3" << -1 << QString();
}

// A scanned chain module: the chooser, then the window of the choice.
void tst_special_e2e::chainChooser()
{
    QFETCH(QString, button);
    QFETCH(int, prompt);
    QFETCH(QString, opened);

    const QJsonObject unit{{"name", "ZI30RU"}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(connectedWindow(sim, QJsonObject{{"2", unit}, {"6", unit}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    auto *list = child<QListWidget>(w.data(), "modulList");
    // Adds the entry by hand instead of scanning for it. Its address is 2, while the prompt is
    // answered with 6, so the two can be told apart later.
    list->addItem(QStringLiteral("ZI30RU ID:2"));
    QListWidgetItem *item = list->item(list->count() - 1);

    QString shown;
    dialogs.answerWith([&](QWidget *chooser) {
        auto *dialog = qobject_cast<QDialog *>(chooser);
        // The chooser is recognised by one of its buttons. Another window is closed, so that the
        // test fails on its checks and does not hang.
        if (!dialog || !dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))) {
            chooser->close();
            return;
        }
        if (button.isEmpty())
            dialog->reject();
        else
            child<QPushButton>(dialog, button)->click();
    });
    // Queued in the order the windows come up: the chooser, then the prompt if there is one, then
    // the window that opens.
    if (prompt > 0)
        dialogs.answerInputInt(prompt);
    else if (prompt < 0)
        dialogs.cancel();
    if (!opened.isEmpty()) {
        dialogs.answerWith([&](QWidget *window) {
            shown = window->windowTitle();
            // This dialog reads the module on opening, so it is kept open until its first request
            // is logged. Other windows are closed straight away.
            if (auto *chain = qobject_cast<kxChain *>(window))
                waitFor([&] { return !sim.requests().isEmpty(); });
            window->close();
        });
    }
    emit list->itemDoubleClicked(item);
    // One for the chooser, one more if the prompt appears, answered or cancelled, and one more if
    // a window opens: Escape gives 1, the cancelled choice 2 and ZI-30RU 3.
    const int expected = 1 + (prompt != 0 ? 1 : 0) + (opened.isEmpty() ? 0 : 1);
    QVERIFY(dialogs.waitAnswered(expected, 30000));

    QCOMPARE(dialogs.titles().value(0), QStringLiteral("Модули ЗЕЛИКС"));
    if (prompt != 0)
        QCOMPARE(dialogs.titles().value(1), QStringLiteral("Текущий адрес модуля"));
    QCOMPARE(shown, opened);
    if (opened == QLatin1String("Модуль подвески ZI30RU")) {
        // The request goes to the address typed in the prompt and not to the ID:2 of the list
        // entry. Register 200 begins the first of the dialog's opening reads.
        QCOMPARE(sim.requests().first().unit, 6);
        QCOMPARE(sim.requests().first().address, 200);
    }
    // Without a dialog nothing may reach the module, so neither the chooser nor a cancelled prompt
    // sends a request.
    if (opened.isEmpty())
        QVERIFY(sim.requests().isEmpty());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_special_e2e)
#include "tst_special_e2e.moc"
