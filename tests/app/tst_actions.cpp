/*
 * Tests the main window from outside: its actions, menus and tool bars are compared with tables,
 * and the rest is triggered and watched through message boxes, the status bar, the run log and a
 * simulated device. Modal dialogs block the call that opens them, so a test that expects one first
 * tells a ModalDialogHelper how to answer, then triggers, then reads what was answered. The two
 * panel classes exist to send the signals that connectPanel() wires and to count their receivers.
 * The settings are pointed at a temporary folder once and cleared before each test, so a window
 * starts from what its own test wrote.
 */
#include <QtTest>

#include <QAction>
#include <QInputDialog>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QModbusDataUnit>
#include <QModbusTcpClient>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>

#include <QToolButton>

#include "kxresources.h"
#include "mainwindow.h"
#include "userwrite.h"
#include "modaldialoghelper.h"
#include "ptypair.h"
#include "roadprobe.h"
#include "serialports.h"
#include "simprocess.h"
#include "windowfixture.h"

// A panel with every request signal of the road.
class FullPanel : public QObject
{
    Q_OBJECT
public:
    // receivers() is protected in QObject, so the panel has to pass its count on to the test.
    int receiverCount(const char *signal) const { return receivers(signal); }
signals:
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentID(int id);
    void setCurrentModul(int code);
    void writePackets(QList<QModbusDataUnit> list);
    void sendStatus(QString text);
};

// A panel that only reads, writes and names its code.
class PartialPanel : public QObject
{
    Q_OBJECT
public:
    int receiverCount(const char *signal) const { return receivers(signal); }
signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int code);
};

// The main window's commands: every action with its text, shortcut, status
// tip, icon, code and state; the menus and tool bars they sit in; the
// module-type dispatcher, the address prompt and the panel wiring.
class tst_actions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyAction_data();
    void everyAction();
    void menus_data();
    void menus();
    void toolBars();
    void modulActionWithoutClient();
    void modulActionWithClosedClient();
    void connectPanel_data();
    void connectPanel();
    void addressPrompt_data();
    void addressPrompt();
    void addressPromptStartsAtGivenAddress();
    void serialToolsAndTheLink_data();
    void serialToolsAndTheLink();

private:
    // Shared by the tests: it holds the settings folder, the simulator's files and the CANopen
    // file, and is removed with the test object.
    QTemporaryDir m_dir;
};

namespace {

const QString Separator = QStringLiteral("|");

// The commands of the window: its own actions, not those that menus and
// tool bars make for themselves (separators, menu titles, view toggles).
QList<QAction *> commandActions(MainWindow &w)
{
    // A null name matches any name. Direct children are enough since the window owns its commands
    // itself; a recursive search would also find the actions owned by its menus and tool bars.
    return w.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
}

// A menu or tool bar as the list of its entries: action texts, "|" for a
// separator, ">" and the title for a sub-menu.
QStringList entries(const QList<QAction *> &actions)
{
    QStringList result;
    for (QAction *a : actions) {
        if (a->isSeparator())
            result << Separator;
        else if (a->menu())
            result << QStringLiteral(">") + a->text();
        else
            result << a->text();
    }
    return result;
}

// Walks down from the menu bar, one title for each part of the path. Titles are compared with
// their & marks, as in "&Модули/&Источники питания", and a title must not contain a slash itself.
// A part that matches no menu ends the search with null.
QMenu *menuByPath(MainWindow &w, const QString &path)
{
    QList<QAction *> level = w.menuBar()->actions();
    QMenu *menu = nullptr;
    for (const QString &title : path.split(QLatin1Char('/'))) {
        // Reset for each level, so a menu found one level up is not taken for this one.
        menu = nullptr;
        for (QAction *a : level) {
            if (a->menu() && a->text() == title)
                menu = a->menu();
        }
        if (!menu)
            return nullptr;
        level = menu->actions();
    }
    return menu;
}

// QIcon has no comparison, so icons are compared as pictures of one size and one pixel format.
QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Runs once, before the first test and its window. The directory is checked before a path in it is
// given to the settings.
void tst_actions::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

// QtTest runs init() before each test function and each table row, and cleanup() after it even
// when it failed, so settings written and ports added by one row do not reach the next.
void tst_actions::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

void tst_actions::cleanup()
{
    useSystemSerialPorts();
}

void tst_actions::everyAction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("shortcut");   // "" none, "--------" a shortcut that names no key
    QTest::addColumn<QString>("statusTip");
    QTest::addColumn<int>("code");           // -1: a tool action, without data

    struct Row
    {
        const char *text, *icon, *shortcut, *tip;
        int code;
    };
    // Tool and file actions.
    const Row rows[] = {
        {"&Открыть...", "openfile.png", "Ctrl+O", "Открыть файл списка сканированных модулей", -1},
        {"&Сохранить", "savefile.png", "Ctrl+S", "Сохранить список модулей", -1},
        {"&Сохранить как...", "savefile.png", "", "Сохранить список модулей как ....", -1},
        {"&Файл логирования...", "note_write.png", "", "Просмотр файла логов", -1},
        {"&Печать", "print.png", "", "Печать отчета", -1},
        {"&Предварительный просмотр", "print_preview.png", "Ctrl+P", "Печать отчета", -1},
        {"&Параметры", "options.png", "", "Общие параметры", -1},
        {"&Modbus редактор (тестер)", "mb2.png", "", "Открыть Modbus редактор (тестер)", -1},
        {"&COM терминал", "terminal.png", "Ctrl+T", "COM порт терминал", -1},
        {"&Сканировать в DCONe", "dcon1.png", "", "Сканирование модулей  в DCONе", -1},
        {"&Калибратор", "calibrator.png", "", "Калибровка модулей в DCONе", -1},
        {"&О программе...", "about.png", "--------", "Информация о программе", -1},
        {"&Помощь", "help-icon.png", "", "Помощь (перейти на сайт производителя)", -1},
        {"&Обновление программы", "update.png", "", "Обновление программы", -1},
        {"&Настройка портов", "settings.png", "--------", "Настройка соединения", -1},
        {"&Открыть порт Modbus", "connect.png", "", "Открыть порт Modbus", -1},
        {"&Закрыть порт Modbus", "disconnect.png", "--------", "Закрыт порт Modbus", -1},
        {"&Выход", "application-exit.png", "", "Закрыть программу", -1},
        {"&Старт поиска Modbus", "media_play_green.png", "", "Запуск сканирования Modbus", -1},
        {"CAN Конфигуратор", "CANOpen.png", "", "CAN конфигуратор", -1},
        {"RTU Конфигуратор", "RTUMB.png", "", "RTU конфигуратор", -1},
        {"Плоттер...", "plot.png", "", "Открыть плоттер", -1},
        {"Тестер (Вольтметр)...", "voltmetr-64.png", "", "Открыть тестер", -1},
        {"Мультиметр...", "multimeter-64.png", "", "Просмотр нескольких аналоговых каналов", -1},
        // Module-type actions.
        {"Универсальный модуль", "CV_rtu.png", "", "Универсальный модуль", 15},
        {"ZO-1VI", "CV_rtu.png", "", "Модуль тензодатчика", 200},
        {"DI-1Z111", "CV_rtu.png", "", "Модуль датчика температуры", 201},
        {"KX-3THP", "CV_rtu.png", "", "Модуль датчика температуры и давления", 204},
        {"RA-1Z485OV", "CV_rtu.png", "", "Модуль датчиков температуры 1W", 202},
        {"VE-1D485O", "CV_rtu.png", "", "Модуль датчиков температуры 1W", 203},
        {"RI-ZIR", "CV_rtu.png", "", "Модуль датчика температуры", 152},
        {"ZRT-8DIN-M", "Ex.png", "", "Модуль датчиков NAMUR", 133},
        {"ZRT-4AI-M", "Ex.png", "", "Модуль ", 131},
        {"ZRT-4TI-M", "Ex.png", "", "Модуль ", 132},
        {"ZRT-2RTD-M", "Ex.png", "", "Модуль ", 130},
        {"KXS-16DO", "CV_rtu.png", "", "Модуль ", 100},
        {"KXS-8R", "CV_rtu.png", "", "Модуль ", 104},
        {"KXS-16DI", "CV_rtu.png", "", "Модуль ", 102},
        {"KXS-16HV", "CV_rtu.png", "", "Модуль ", 110},
        {"KXS-18HV", "CV_rtu.png", "", "Модуль ", 111},
        {"KXS-20HV2", "CV_rtu.png", "", "Модуль ", 112},
        {"KXS-8AI(I)", "CV_rtu.png", "", "Модуль ", 120},
        {"KXS-8TI", "CV_rtu.png", "", "Модуль ", 123},
        {"KXS-4RTD", "CV_rtu.png", "", "Модуль ", 124},
        {"KXS-4AO", "CV_rtu.png", "", "Модуль ", 125},
        {"Серия KXSXX12,KXSXX24", "CV_rtu.png", "", "Модули источников питания с аккумуляторами", 141},
        {"Мощная серия", "CV_rtu.png", "", "Модули источников питания", 140},
        {"ZO-2Z", "CV_rtu.png", "", "Модули счетчиков", 150},
        {"KXS-4C", "CV_rtu.png", "", "Модули счетчиков", 151},
        {"Подвеска ZI30RU", "CV_rtu.png", "", "Модуль подвески", 301},
        {"Модуль VE-12ZU", "CV_rtu.png", "", "Модуль 12 подвесок", 300},
        {"Модуль VA8VIv3", "plot.png", "", "Модуль 8-ми аналоговых входов с PID регулятором", 520},
        {"Модуль RE8DId2", "plot.png", "", "Модуль 8-ми термопар с PID регулятором", 523},
        {"Модуль DA4DUDa3", "plot.png", "", "Модуль 4-х термосопротивлений с PID регулятором", 524},
    };
    // The text doubles as the row's name and as the key by which everyAction() finds the action,
    // so it must be unique. A new action needs a row here and a higher count there.
    for (const Row &r : rows) {
        QTest::newRow(r.text) << QString::fromUtf8(r.text) << QString::fromUtf8(r.icon)
                              << QString::fromUtf8(r.shortcut) << QString::fromUtf8(r.tip) << r.code;
    }
}

void tst_actions::everyAction()
{
    QFETCH(QString, text);
    QFETCH(QString, icon);
    QFETCH(QString, shortcut);
    QFETCH(QString, statusTip);
    QFETCH(int, code);

    MainWindow w;
    // 24 tool actions and 30 module-type actions, each text once.
    QCOMPARE(commandActions(w).size(), 54);
    QAction *a = action(w, text);
    QVERIFY(a);

    QCOMPARE(a->statusTip(), statusTip);
    // Every action has its slot and is enabled in a fresh window.
    QVERIFY(a->isEnabled());

    // The file is checked first: with a missing one both icons could give empty pictures, which
    // compare equal and would hide the mistake.
    const QString iconPath = QStringLiteral(":/image/images/") + icon;
    QVERIFY2(QFile::exists(iconPath), qPrintable(iconPath));
    QVERIFY(!a->icon().isNull());
    QCOMPARE(iconImage(a->icon()), iconImage(QIcon(iconPath)));

    if (shortcut.isEmpty()) {
        QVERIFY(a->shortcut().isEmpty());
    } else if (shortcut == QLatin1String("--------")) {
        // Set, but naming no key that can be pressed.
        QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), QString());
        QCOMPARE(a->shortcut().toString(QKeySequence::NativeText), QString());
    } else {
        // The expected keys are built from key codes and not parsed from the row's text. The
        // lookup is checked because value() gives an empty sequence for a text that is not in the
        // table.
        const QHash<QString, QKeySequence> keys = {
            {"Ctrl+O", QKeySequence(Qt::CTRL | Qt::Key_O)},
            {"Ctrl+S", QKeySequence(Qt::CTRL | Qt::Key_S)},
            {"Ctrl+P", QKeySequence(Qt::CTRL | Qt::Key_P)},
            {"Ctrl+T", QKeySequence(Qt::CTRL | Qt::Key_T)},
        };
        QVERIFY(keys.contains(shortcut));
        QCOMPARE(a->shortcut(), keys.value(shortcut));
    }

    if (code < 0) {
        QVERIFY(!a->data().isValid());
    } else {
        // The type is checked too, as toInt() would also turn a string such as "110" into 110.
        QCOMPARE(a->data().userType(), int(QMetaType::Int));
        QCOMPARE(a->data().toInt(), code);
    }
}

// The expected lists use the notation of entries(): "|" for a separator and ">" before a sub-menu.
// A sub-menu gets a row of its own, with its path through the parent's title.
void tst_actions::menus_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("file") << QStringLiteral("&Файл")
        << QStringList{"&Открыть...", "|", "&Сохранить", "&Сохранить как...", "|", "&Файл логирования...", "|",
                       "&Печать", "&Предварительный просмотр", "|", "&Параметры", "|", "&Выход"};
    QTest::newRow("connection") << QStringLiteral("&Настройка соединения")
        << QStringList{"&Настройка портов", "|", "|", "&Открыть порт Modbus", "&Закрыть порт Modbus"};
    // "Диcкретные" is written with a Latin "c".
    const QString discrete = QStringLiteral("&Ди") + QLatin1Char('c') + QStringLiteral("кретные входы(выходы)");
    QTest::newRow("modules") << QStringLiteral("&Модули")
        << QStringList{"RTU Конфигуратор", "CAN Конфигуратор", "|",
                       ">" + discrete, ">&Аналоговые входы(выходы)", ">&Модули с искробарьерами",
                       ">&Конвертеры интерфейсов", ">&Счетчики Генераторы", ">&Измерительные датчики",
                       ">&Источники питания", "|", ">&PID регулирование",
                       "|", "Подвеска ZI30RU", "Модуль VE-12ZU", "|", "Универсальный модуль"};
    QTest::newRow("discrete") << QStringLiteral("&Модули/") + discrete
        << QStringList{"KXS-16DO", "KXS-8R", "|", "KXS-16DI", "KXS-16HV", "KXS-18HV", "KXS-20HV2"};
    QTest::newRow("analog") << QStringLiteral("&Модули/&Аналоговые входы(выходы)")
        << QStringList{"KXS-8AI(I)", "KXS-8TI", "KXS-4RTD", "KXS-4AO"};
    QTest::newRow("intrinsically safe") << QStringLiteral("&Модули/&Модули с искробарьерами")
        << QStringList{"ZRT-8DIN-M", "ZRT-4AI-M", "ZRT-4TI-M", "ZRT-2RTD-M"};
    QTest::newRow("converters") << QStringLiteral("&Модули/&Конвертеры интерфейсов")
        << QStringList{"RA-1Z485OV", "VE-1D485O"};
    QTest::newRow("counters") << QStringLiteral("&Модули/&Счетчики Генераторы")
        << QStringList{"ZO-2Z", "KXS-4C", "|", "RI-ZIR"};
    QTest::newRow("sensors") << QStringLiteral("&Модули/&Измерительные датчики")
        << QStringList{"ZO-1VI", "|", "DI-1Z111", "KX-3THP"};
    QTest::newRow("power") << QStringLiteral("&Модули/&Источники питания")
        << QStringList{"Серия KXSXX12,KXSXX24", "Мощная серия"};
    QTest::newRow("pid") << QStringLiteral("&Модули/&PID регулирование")
        << QStringList{"Модуль VA8VIv3", "Модуль RE8DId2", "Модуль DA4DUDa3"};
    QTest::newRow("tools") << QStringLiteral("&Инструменты")
        << QStringList{"&Сканировать в DCONe", "&COM терминал", "|", "&Modbus редактор (тестер)", "|",
                       "&Калибратор", "|", "Тестер (Вольтметр)...", "Мультиметр..."};
    QTest::newRow("help") << QStringLiteral("&Помощь")
        << QStringList{"&Помощь", "&Обновление программы", "|", "&О программе..."};
}

void tst_actions::menus()
{
    QFETCH(QString, path);
    QFETCH(QStringList, expected);

    MainWindow w;
    // The top level is checked in each row before the path is followed. The extra parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(entries(w.menuBar()->actions()),
             (QStringList{">&Файл", ">&Настройка соединения", ">&Модули", ">&Инструменты", ">&Помощь"}));
    QMenu *menu = menuByPath(w, path);
    QVERIFY(menu);
    QCOMPARE(entries(menu->actions()), expected);
}

void tst_actions::toolBars()
{
    MainWindow w;
    // isVisible() is false for a child until its window is shown, so the window is shown before
    // the bars are asked.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QStringList titles;
    QList<QStringList> contents;
    QList<bool> visible;
    const auto bars = w.findChildren<QToolBar *>();
    for (QToolBar *bar : bars) {
        titles << bar->windowTitle();
        contents << entries(bar->actions());
        visible << bar->isVisible();
    }
    // The order of the titles fixes which index below belongs to which bar; a failed comparison
    // returns here, before the contents are looked at.
    QCOMPARE(titles, (QStringList{"toolBar", "&Connection", "&ScaneModul", "&Service", "&Moduls"}));
    QCOMPARE(contents.value(0), (QStringList{"&Открыть...", "&Сохранить", "&Сохранить как...", "&Печать",
                                             "&Предварительный просмотр", "&Параметры"}));
    QCOMPARE(contents.value(1),
             (QStringList{"&Настройка портов", "&Открыть порт Modbus", "|", "&Закрыть порт Modbus"}));
    QCOMPARE(contents.value(2), QStringList{"&Старт поиска Modbus"});
    QCOMPARE(contents.value(3), (QStringList{"&Сканировать в DCONe", "&COM терминал"}));
    QCOMPARE(contents.value(4), (QStringList{"CAN Конфигуратор", "RTU Конфигуратор", "&Modbus редактор (тестер)"}));
    // The form's own tool bar is hidden although it holds six actions.
    QCOMPARE(visible, (QList<bool>{false, true, true, true, true}));
    QCOMPARE(w.iconSize(), QSize(48, 48));
}

void tst_actions::modulActionWithoutClient()
{
    MainWindow w;
    // The premise of the test: a new window has no client until a connection is made.
    QVERIFY(!w.modbusDevice());

    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    QAction *a = action(w, QStringLiteral("KXS-16HV"));
    QVERIFY(a);
    a->setEnabled(true);   // whether or not its window can be opened yet
    a->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Выбор модуля"});
    QCOMPARE(dialogs.texts(), QStringList{"Порт не активен! Установите соединение"});
    QVERIFY(!w.currentModulForm());
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_actions::modulActionWithClosedClient()
{
    // The dispatcher asks only for a client object: a closed connection
    // passes its check and the module's frame opens.
    SimProcess sim;
    // A simulator without units will do, as the link is closed again before the module is opened.
    QVERIFY(startTcpSim(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{}}}));
    writeTcpStore(sim.port());
    ModalDialogHelper dialogs;
    MainWindow w;
    // Connecting and then disconnecting leaves a client object that is not connected, which a
    // fresh window does not have.
    QVERIFY(connectAndWait(w));
    QVERIFY(disconnectAndWait(w));

    QAction *a = action(w, QStringLiteral("KXS-16HV"));
    QVERIFY(a);
    QVERIFY(a->isEnabled());
    bool opened = false;
    dialogs.answerWith(inFrame([&](ModulForm *) { opened = true; }));
    a->trigger();
    QVERIFY(dialogs.waitAnswered());
    // Once trigger() returns the frame is closed and currentModulForm() is null, just as after a
    // refusal, so the flag set from within the frame is the proof that it opened.
    QVERIFY(opened);
    QVERIFY(!w.currentModulForm());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

namespace {

// Globals, since a Qt message handler is a plain function pointer and cannot carry any state.
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

// Records all but debug messages and hands each one on to the handler installed before, so QtTest
// still sees them.
void collectMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg)
        g_messages << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

void tst_actions::connectPanel_data()
{
    QTest::addColumn<bool>("partial");
    QTest::newRow("all six signals") << false;
    QTest::newRow("read, write and code only") << true;
}

void tst_actions::connectPanel()
{
    QFETCH(bool, partial);

    ModalDialogHelper dialogs;
    MainWindow w;
    FullPanel full;
    PartialPanel part;
    // The cast gives both branches of the ?: one type, QObject *; two unrelated panel pointers
    // would not compile.
    QObject *panel = partial ? static_cast<QObject *>(&part) : &full;
    // Signals the panel lacks are left out without a word from Qt.
    g_messages.clear();
    // Qt warns when a string-based connect() names a signal that does not exist. The collector is
    // in place just for this one call, so a message it holds comes from the wiring, and the old
    // handler is back before the checks.
    g_previousHandler = qInstallMessageHandler(collectMessages);
    w.connectPanel(panel);
    qInstallMessageHandler(g_previousHandler);
    QCOMPARE(g_messages, QStringList());

    // Exactly one connection for each signal the panel declares.
    auto count = [&](const char *signal) {
        return partial ? part.receiverCount(signal) : full.receiverCount(signal);
    };
    // A count of 2 would send each request twice, 0 would lose it.
    QCOMPARE(count(SIGNAL(writeDataUnit(QModbusDataUnit))), 1);
    QCOMPARE(count(SIGNAL(readDataUnit(QModbusDataUnit))), 1);
    QCOMPARE(count(SIGNAL(setCurrentModul(int))), 1);
    if (!partial) {
        QCOMPARE(count(SIGNAL(setCurrentID(int))), 1);
        QCOMPARE(count(SIGNAL(writePackets(QList<QModbusDataUnit>))), 1);
        QCOMPARE(count(SIGNAL(sendStatus(QString))), 1);
    }

    // Each signal reaches its own slot of the road.
    const QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, 512, 1);
    // Called by name, since panel is a plain QObject * here and the same lines serve both classes.
    // Invoking a signal emits it.
    QMetaObject::invokeMethod(panel, "setCurrentModul", Q_ARG(int, 131));
    QCOMPARE(w.currentModul(), 131);
    // Two answers, one for the refused read and one for the refused write below.
    dialogs.answerMessageBox(QMessageBox::Ok);
    dialogs.answerMessageBox(QMessageBox::Ok);
    QMetaObject::invokeMethod(panel, "readDataUnit", Q_ARG(QModbusDataUnit, unit));
    {
        // A panel outside any window has read nothing: only what the user
        // set goes out from there.
        UserWrite typed;
        QMetaObject::invokeMethod(panel, "writeDataUnit", Q_ARG(QModbusDataUnit, unit));
    }
    // The two texts differ in their exclamation marks, one for the read and three for the write,
    // so their order shows that each signal went down its own road.
    QVERIFY(dialogs.waitAnswered(2));
    // Without a client the read and the write road refuse in their own words.
    QCOMPARE(dialogs.texts(), (QStringList{"Порт не активен!", "Порт не активен!!!"}));

    if (!partial) {
        QMetaObject::invokeMethod(panel, "setCurrentID", Q_ARG(int, 7));
        QCOMPARE(w.currentID(), 7);
        QMetaObject::invokeMethod(panel, "sendStatus", Q_ARG(QString, QStringLiteral("панель")));
        QCOMPARE(w.runLog().constLast(), QStringLiteral("панель"));
        {
            // Two units of one register each. With no client this road raises no message box: the
            // status bar reports 2 registers, and the check for unexpected dialogs below has to
            // hold.
            UserWrite typed;
            QMetaObject::invokeMethod(panel, "writePackets", Q_ARG(QList<QModbusDataUnit>, (QList<QModbusDataUnit>{unit, unit})));
        }
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Запись 2 регистра(ов)"));
    }
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_actions::addressPrompt_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("result");

    // 1 to 247 are the addresses a single Modbus device may have. What lies outside is moved to
    // the nearest end, and a cancelled prompt gives -1, which is no address.
    QTest::newRow("5") << true << 5 << 5;
    QTest::newRow("lowest") << true << 1 << 1;
    QTest::newRow("highest") << true << 247 << 247;
    QTest::newRow("0 is raised to 1") << true << 0 << 1;
    QTest::newRow("248 is cut to 247") << true << 248 << 247;
    QTest::newRow("cancel") << false << 12 << -1;
}

void tst_actions::addressPrompt()
{
    QFETCH(bool, accept);
    QFETCH(int, typed);
    QFETCH(int, result);

    ModalDialogHelper dialogs;
    if (accept) {
        dialogs.answerInputInt(typed);
    } else {
        // A number is entered before the prompt is rejected, so -1 shows that a cancel throws the
        // entered 12 away.
        dialogs.answerWith([typed](QWidget *w) {
            auto *input = qobject_cast<QInputDialog *>(w);
            QVERIFY(input);
            input->setIntValue(typed);
            input->reject();
        });
    }
    QCOMPARE(getModulID(1), result);
    QCOMPARE(dialogs.titles(), QStringList{"Текущий адрес модуля"});
    QCOMPARE(dialogs.texts(), QStringList{"Введите ID модуля:"});
    QVERIFY(dialogs.unexpected().isEmpty());
}

// The prompt starts at the address it is given (a scanned line's), and
// keeps to 1..247.
void tst_actions::addressPromptStartsAtGivenAddress()
{
    ModalDialogHelper dialogs;
    // -1 differs from each expected number, so a value left unset cannot pass for a right one.
    int shown = -1, lowest = -1, highest = -1;
    dialogs.answerWith([&](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        QVERIFY(input);
        shown = input->intValue();
        lowest = input->intMinimum();
        highest = input->intMaximum();
        // Accepted without a change, so the returned 23 is the number the prompt started with.
        input->accept();
    });
    QCOMPARE(getModulID(23), 23);
    QCOMPARE(shown, 23);
    QCOMPARE(lowest, 1);
    QCOMPARE(highest, 247);
}

namespace {

// The button a tool bar of `w` shows for `a`, or null.
QToolButton *toolButtonFor(MainWindow &w, QAction *a)
{
    const auto bars = w.findChildren<QToolBar *>();
    for (QToolBar *bar : bars) {
        // An action can sit on several bars, and a button on a hidden one cannot be clicked, so
        // the first visible bar counts. The cast gives null for a widget that is no tool button.
        if (bar->isVisible() && bar->actions().contains(a))
            return qobject_cast<QToolButton *>(bar->widgetForAction(a));
    }
    return nullptr;
}

// A client object alone is not a link: it is missing before the first connection and stays,
// unconnected, after a disconnect. Both cases count as down.
bool linkUp(MainWindow &w)
{
    return w.modbusDevice() && w.modbusDevice()->state() == QModbusDevice::ConnectedState;
}

} // namespace

// The tools that open a serial port of their own, from the menu or from
// the tool bar (the pointer over the button, a click, the pointer away):
// a serial link is closed and that is told on the status bar until the next
// message, a TCP link stays up and answers; a tool that cannot open leaves
// the link alone.
void tst_actions::serialToolsAndTheLink_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("canFile");     // the CANopen dictionary is set
    QTest::addColumn<bool>("toolBar");     // opened by its tool bar button
    QTest::addColumn<QString>("warning");  // "" when the tool opens
    QTest::addColumn<QString>("told");     // "" when the link stays up

    const QString dcon = QStringLiteral("&Сканировать в DCONe");
    const QString calibrator = QStringLiteral("&Калибратор");
    const QString terminal = QStringLiteral("&COM терминал");
    const QString can = QStringLiteral("CAN Конфигуратор");
    const QString noFile = QStringLiteral("Ненайден файл CANopen,\r настройте путь к файлу (Меню-Файл-Параметры)");
    // The end of the message that is common to the tools; a row puts the tool's name in front.
    const QString tail = QStringLiteral(" занял порт, соединение разорвано: установите соединение заново");

    // TCP rows leave the last column empty, since a tool that opens a serial port does not touch a
    // TCP link.
    QTest::newRow("TCP, DCON scanner") << dcon << false << false << false << "" << "";
    QTest::newRow("TCP, DCON scanner, tool bar") << dcon << false << false << true << "" << "";
    QTest::newRow("TCP, calibrator") << calibrator << false << false << false << "" << "";
    QTest::newRow("TCP, terminal, tool bar") << terminal << false << false << true << "" << "";
    QTest::newRow("TCP, CAN, tool bar") << can << false << true << true << "" << "";
    // The tool refuses for want of its file, so even a serial link stays up: a warning comes
    // together with an empty last column.
    QTest::newRow("serial, CAN without its file") << can << true << false << false << noFile << "";
    QTest::newRow("serial, CAN without its file, tool bar") << can << true << false << true << noFile << "";
    QTest::newRow("serial, DCON scanner") << dcon << true << false << false << ""
                                          << QStringLiteral("Сканер DCON") + tail;
    QTest::newRow("serial, DCON scanner, tool bar") << dcon << true << false << true << ""
                                                    << QStringLiteral("Сканер DCON") + tail;
    QTest::newRow("serial, calibrator") << calibrator << true << false << false << ""
                                        << QStringLiteral("Калибратор") + tail;
    QTest::newRow("serial, terminal, tool bar") << terminal << true << false << true << ""
                                                << QStringLiteral("Терминал") + tail;
    QTest::newRow("serial, CAN, tool bar") << can << true << true << true << ""
                                           << QStringLiteral("CAN конфигуратор") + tail;
}

void tst_actions::serialToolsAndTheLink()
{
    QFETCH(QString, tool);
    QFETCH(bool, serial);
    QFETCH(bool, canFile);
    QFETCH(bool, toolBar);
    QFETCH(QString, warning);
    QFETCH(QString, told);

    // Unit 1 holds 7 in holding register 512. The read near the end of the test looks for this 7
    // to show that the link still answers.
    const QJsonObject profile{{"units", QJsonObject{{"1", QJsonObject{{"holding", QJsonObject{{"512", 7}}}}}}}};
    StoreValues more;
    if (canFile) {
        const QString path = m_dir.filePath(QStringLiteral("canopen.xml"));
        // The file object goes out of scope with this block, which closes the file and writes it
        // out before the window is made.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<Dictionary/>");
        more << qMakePair(QStringLiteral("Main/PathCanFile"), QVariant(path));
    }
    // Declared before the window and so destroyed after it: the window goes while its simulator
    // and serial pair are still there.
    SimProcess sim;
    PtyPair pty;
    QScopedPointer<MainWindow> w(serial ? newRtuWindow(sim, pty, m_dir.path(), profile, more)
                                        : newTcpWindow(sim, m_dir.path(), profile, more));
    QVERIFY(w);
    QVERIFY(linkUp(*w));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.data()));
    // Lines logged so far, while connecting or otherwise, are left out of the checks.
    const int logged = w->runLog().size();

    bool upWhileOpen = false;
    QString shownWhileOpen, warned;
    ModalDialogHelper dialogs;
    // Runs while the tool is open, so the link and the status bar are seen at that moment and not
    // just afterwards. It serves both outcomes: a message box has its text kept and is answered
    // with Ok, a tool's own window is closed.
    dialogs.answerWith([&](QWidget *widget) {
        upWhileOpen = linkUp(*w);
        shownWhileOpen = w->statusBar()->currentMessage();
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            warned = box->text();
            box->button(QMessageBox::Ok)->click();
        } else {
            widget->close();
        }
    });
    QAction *a = action(*w, tool);
    QVERIFY(a);
    if (toolBar) {
        QToolButton *button = toolButtonFor(*w, a);
        QVERIFY(button);
        // Hovering puts the action's status tip on the status bar; the wait makes sure it is there
        // before the click, so the message about the port has to replace it.
        QTest::mouseMove(button);
        QTRY_COMPARE(w->statusBar()->currentMessage(), a->statusTip());
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        a->trigger();
    }
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.unexpected(), QStringList());
    if (toolBar) {
        // The pointer goes on to the module list.
        QTest::mouseMove(w->centralWidget(), QPoint(5, 5));
        QCoreApplication::processEvents();
    }

    QCOMPARE(warned, warning);
    // No message expected means that the link stays up. It is checked twice, while the tool was
    // open and now, so a link that was closed must not come back by itself.
    QCOMPARE(upWhileOpen, told.isEmpty());
    QCOMPARE(linkUp(*w), told.isEmpty());
    const QStringList log = w->runLog().mid(logged);
    if (told.isEmpty()) {
        // The search uses the part of the message common to the tools, so a notice under another
        // tool's name is found too.
        QVERIFY2(log.filter(QStringLiteral("занял порт")).isEmpty(), qPrintable(log.join('\n')));
        // The link answers as before.
        sim.clearLog();
        RoadProbe probe(77);
        probe.wire(*w);
        probe.read(512);
        QTRY_COMPARE_WITH_TIMEOUT(probe.replies.size(), 1, 10000);
        QCOMPARE(probe.replies.first().values(), QVector<quint16>{7});
        // Nothing but that read went out (a loaded machine may have it
        // tried again: a retry repeats its transaction).
        const QList<SimRequest> requests = sim.requests();
        QVERIFY(!requests.isEmpty());
        // The number of entries is left open because of retries; unit, register and transaction
        // must match in each.
        for (const SimRequest &r : requests) {
            QCOMPARE(r.unit, 1);
            QCOMPARE(r.address, 512);
            QCOMPARE(r.transaction, requests.first().transaction);
        }
    } else {
        QCOMPARE(shownWhileOpen, told);
        // The text seen while the tool was open must still be there after it closed and after the
        // pointer moved away, and it is logged once, not again on closing.
        QCOMPARE(w->statusBar()->currentMessage(), told);
        QCOMPARE(log.count(told), 1);
    }
}

QTEST_MAIN(tst_actions)
#include "tst_actions.moc"
