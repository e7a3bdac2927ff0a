#include <QtTest>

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
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "dialogfixture.h"
#include "dswire_modul.h"
#include "kxchain.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "registerpoll.h"
#include "simprocess.h"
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
    void dsConverter();
    void singleChain();
    void chainChooser_data();
    void chainChooser();

private:
    MainWindow *connectedWindow(SimProcess &sim, const QJsonObject &units);

    QTemporaryDir m_dir;
};

namespace {

// Runs the event loop until `done` holds, letting the 1 ms step timers run.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    return done();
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
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_special_e2e::init()
{
    clearSettingsStore();
}

MainWindow *tst_special_e2e::connectedWindow(SimProcess &sim, const QJsonObject &units)
{
    return newTcpWindow(sim, m_dir.path(), QJsonObject{{"unknown_unit", "exception"}, {"units", units}},
                        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}});
}

// "Модуль VE-12ZU": the frame, the channel search, a read of all channels,
// the poll seeing a changed temperature, and a new sensor order written.
void tst_special_e2e::chainPanel()
{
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
    QString receiver;
    QStringList searchItems;
    QString mapFirst, mapPolled;
    bool written = false;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        inside = true;
        caption = child<QLabel>(frame, "lbCaption")->text();
        auto *tabWidget = child<QTabWidget>(frame, "tabWidget");
        for (int i = 0; i < tabWidget->count(); ++i)
            tabs << tabWidget->tabText(i);
        minimum = frame->minimumSize();
        maximum = frame->maximumSize();
        if (QObject *r = w->receiverFor(300))
            receiver = QString::fromLatin1(r->metaObject()->className());
        auto *panel = frame->findChild<ZI30RU *>();
        if (!panel)
            return;

        auto *list = child<QListWidget>(panel, "ch_list");
        child<QPushButton>(panel, "btFindChanels")->click();
        waitFor([&] { return list->count() == 2; });
        for (int i = 0; i < list->count(); ++i)
            searchItems << list->item(i)->text();

        QLabel *cell = child<QLabel>(panel, "lbMap0_0");
        child<QPushButton>(panel, "btReadAll")->click();
        waitFor([&] { return cell->text() != QLatin1String("*") && cell->text() != QLatin1String("-"); });
        mapFirst = cell->text();

        // The poll reads the changed temperature at its first tick.
        if (!sim.setRegisters(1, "input", 0, {456}))
            return;
        waitFor([&] { return !panel->findChild<RegisterPoll *>()->pending().isValid(); });
        child<QCheckBox>(panel, "checkBox")->setChecked(true);
        panel->findChild<RegisterPoll *>()->tick();
        waitFor([&] { return cell->text() == QLatin1String("45.6"); });
        mapPolled = cell->text();
        child<QCheckBox>(panel, "checkBox")->setChecked(false);

        // Sensor 13 to the beginning of channel 0, then saved.
        // The numbers are read from the module for the list.
        auto *numbers = child<QListWidget>(panel, "listNumber");
        child<QPushButton>(panel, "btReadNumbers")->click();
        if (!waitFor([&] { return numbers->count() == 5; }))
            return;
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
    QVERIFY(minimum.width() >= 900);
    QVERIFY(maximum.height() <= 550);
    QCOMPARE(receiver, QStringLiteral("ZI30RU"));
    QCOMPARE(searchItems, (QStringList{"Канал *0* датчиков 5", "Канал *1* датчиков 2"}));
    QCOMPARE(mapFirst, QStringLiteral("23.5"));
    QCOMPARE(mapPolled, QStringLiteral("45.6"));
    QVERIFY(written);

    // Searched, read and written on unit 1, the reads in the panel's order.
    QList<int> searched;
    QList<int> readAll;
    for (const SimRequest &r : sim.requests({3, 4})) {
        QCOMPARE(r.unit, 1);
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
    for (int ch = 0; ch < 12; ++ch)
        expectedRead << 0x1000 + 0x100 * ch;
    expectedRead << 0;   // the poll
    expectedRead << 0x1000;   // "Считать номера датчиков"
    QCOMPARE(searched, expectedSearch);
    QCOMPARE(readAll.mid(0, 26), expectedRead);
    const QList<SimRequest> writes = sim.requests({16});
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().address, 0x1000);
    QCOMPARE(writes.first().values, (QVector<quint16>{13, 10, 11, 12, 14}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "RA-1Z485OV": the address prompt, the dialog on the lent client reading
// the converter's settings by itself, and a settings write.
void tst_special_e2e::dsConverter()
{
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
        state = status(d);
        shownId = child<QSpinBox>(d, "edCURID")->value();
        waitFor([&] { return status(d).endsWith(QLatin1String("0x205")); });
        read = status(d);
        speed = child<QComboBox>(d, "cbSpeed")->currentText();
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
    QCOMPARE(read, QStringLiteral("Статус: ID:5 Читаем регистер(ы) 0x205"));
    QCOMPARE(speed, QStringLiteral("9600"));
    QVERIFY(written);
    QVERIFY(w->runLog().contains(QStringLiteral("Текущий ID: 5")));

    QList<QPair<int, int>> sent;
    for (const SimRequest &r : sim.requests()) {
        QCOMPARE(r.unit, 5);
        sent << qMakePair(r.function, r.address);
    }
    const QList<QPair<int, int>> expected = {{3, 0x200}, {3, 0x201}, {3, 0x205},
                                             {6, 0x200}, {6, 0x201}, {6, 0x205}};
    QCOMPARE(sent, expected);
    QCOMPARE(sim.requests({6}).first().values, QVector<quint16>{10});
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// "Подвеска ZI30RU": the dialog on the entered unit reads the name, starts
// the search, reads the count found and the sensor table.
void tst_special_e2e::singleChain()
{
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
        waitFor([&] { return child<QLineEdit>(d, "edVersion")->text() == QLatin1String("1.00"); });
        name = edName->text();
        version = child<QLineEdit>(d, "edVersion")->text();

        child<QPushButton>(d, "btFind")->click();
        searched = waitFor([&] { return !sim.requests({6}).isEmpty(); });
        // The module's search finds three sensors.
        if (!sim.setRegisters(6, "holding", 256, {3, 5, 6, 7}) || !sim.setRegisters(6, "holding", 1, {235, -100, 1000}))
            return;
        child<QPushButton>(d, "btGetCount")->click();
        waitFor([&] { return child<QLineEdit>(d, "edCount")->text() == QLatin1String("3"); });
        count = child<QLineEdit>(d, "edCount")->text();
        child<QPushButton>(d, "btReadAll")->click();
        auto *table = child<QTableWidget>(d, "table");
        waitFor([&] { return table->rowCount() == 3 && table->item(1, 3) && table->item(1, 3)->text() == "-10"; });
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
    QCOMPARE(row, (QStringList{"6", "0x0006", "0b0000000000000110", "-10"}));

    QStringList sent;
    for (const SimRequest &r : sim.requests()) {
        QCOMPARE(r.unit, 6);
        sent << QStringLiteral("%1 %2 x%3").arg(r.function).arg(r.address).arg(r.count);
    }
    QCOMPARE(sent, (QStringList{"3 200 x4", "3 212 x3", "6 256 x1", "3 256 x1", "3 1 x3", "3 256 x1", "3 257 x3"}));
    QCOMPARE(sim.requests({6}).first().values, QVector<quint16>{0xFFFF});
    QVERIFY(!w->receiverFor(kxChain::PanelCode));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_special_e2e::chainChooser_data()
{
    QTest::addColumn<QString>("button");   // empty: Escape
    QTest::addColumn<int>("prompt");       // -1: cancelled, 0: none
    QTest::addColumn<QString>("opened");   // the window title that comes up, or ""

    QTest::newRow("Escape") << QString() << 0 << QString();
    QTest::newRow("ZI-30RU") << "pushButton_2" << 6 << "Модуль подвески ZI30RU";
    QTest::newRow("ZI-30RU cancelled") << "pushButton_2" << -1 << QString();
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
    list->addItem(QStringLiteral("ZI30RU ID:2"));
    QListWidgetItem *item = list->item(list->count() - 1);

    QString shown;
    dialogs.answerWith([&](QWidget *chooser) {
        auto *dialog = qobject_cast<QDialog *>(chooser);
        if (!dialog || !dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))) {
            chooser->close();
            return;
        }
        if (button.isEmpty())
            dialog->reject();
        else
            child<QPushButton>(dialog, button)->click();
    });
    if (prompt > 0)
        dialogs.answerInputInt(prompt);
    else if (prompt < 0)
        dialogs.cancel();
    if (!opened.isEmpty()) {
        dialogs.answerWith([&](QWidget *window) {
            shown = window->windowTitle();
            if (auto *chain = qobject_cast<kxChain *>(window))
                waitFor([&] { return !sim.requests().isEmpty(); });
            window->close();
        });
    }
    emit list->itemDoubleClicked(item);
    const int expected = 1 + (prompt != 0 ? 1 : 0) + (opened.isEmpty() ? 0 : 1);
    QVERIFY(dialogs.waitAnswered(expected, 30000));

    QCOMPARE(dialogs.titles().value(0), QStringLiteral("Модули ЗЕЛИКС"));
    if (prompt != 0)
        QCOMPARE(dialogs.titles().value(1), QStringLiteral("Текущий адрес модуля"));
    QCOMPARE(shown, opened);
    if (opened == QLatin1String("Модуль подвески ZI30RU")) {
        QCOMPARE(sim.requests().first().unit, 6);
        QCOMPARE(sim.requests().first().address, 200);
    }
    if (opened.isEmpty())
        QVERIFY(sim.requests().isEmpty());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_special_e2e)
#include "tst_special_e2e.moc"
