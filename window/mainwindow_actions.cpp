// The main window's actions, tool bars and menus (see mainwindow.cpp).

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "lazyiconengine.h"

namespace {

// A tool or file action of the main window and its slot.
struct ToolActionRow
{
    // A pointer to the MainWindow field that receives the created action. One loop can then fill
    // every named action without a separate assignment for each.
    QAction *MainWindow::*action;
    // A bare file name, which actionIcon turns into a full resource path.
    const char *icon;
    const char *text;
    // Null means no shortcut is set on the action.
    const char *shortcut;
    const char *statusTip;
    // The slot takes no arguments, so the checked flag that QAction::triggered carries is dropped.
    // A slot with parameters does not fit this column, even if they have default values.
    void (MainWindow::*slot)();
};

// A module-type action: it opens the module's window through the opener
// table under its code. A direct one calls the opener itself, without the
// dispatcher's client check.
struct ModulActionRow
{
    const char *text;
    const char *icon;
    const char *statusTip;
    // The key that ties the row together: it is stored as the action's data, indexes modulActions
    // for the menus, and for a direct row picks the opener. It has to be unique and not negative,
    // because createMenus reads negative numbers as separators.
    int code;
    bool direct;
};

// The order of rows does not set the order on screen. A new row shows up in a menu only once its
// code is also listed in one of the addModuls calls of createMenus.
const ModulActionRow ModulActionRows[] = {
    {"Универсальный модуль", "CV_rtu.png", "Универсальный модуль", 15, false},
    {"ZO-1VI", "CV_rtu.png", "Модуль тензодатчика", 200, false},
    {"DI-1Z111", "CV_rtu.png", "Модуль датчика температуры", 201, false},
    {"KX-3THP", "CV_rtu.png", "Модуль датчика температуры и давления", 204, false},
    {"RA-1Z485OV", "CV_rtu.png", "Модуль датчиков температуры 1W", 202, false},
    {"VE-1D485O", "CV_rtu.png", "Модуль датчиков температуры 1W", 203, false},
    {"RI-ZIR", "CV_rtu.png", "Модуль датчика температуры", 152, false},
    {"ZRT-8DIN-M", "Ex.png", "Модуль датчиков NAMUR", 133, true},
    {"ZRT-4AI-M", "Ex.png", "Модуль ", 131, false},
    {"ZRT-4TI-M", "Ex.png", "Модуль ", 132, false},
    {"ZRT-2RTD-M", "Ex.png", "Модуль ", 130, false},
    {"KXS-16DO", "CV_rtu.png", "Модуль ", 100, false},
    {"KXS-8R", "CV_rtu.png", "Модуль ", 104, false},
    {"KXS-16DI", "CV_rtu.png", "Модуль ", 102, false},
    {"KXS-16HV", "CV_rtu.png", "Модуль ", 110, false},
    {"KXS-18HV", "CV_rtu.png", "Модуль ", 111, false},
    {"KXS-20HV2", "CV_rtu.png", "Модуль ", 112, false},
    {"KXS-8AI(I)", "CV_rtu.png", "Модуль ", 120, false},
    {"KXS-8TI", "CV_rtu.png", "Модуль ", 123, false},
    {"KXS-4RTD", "CV_rtu.png", "Модуль ", 124, false},
    {"KXS-4AO", "CV_rtu.png", "Модуль ", 125, false},
    {"Серия KXSXX12,KXSXX24", "CV_rtu.png", "Модули источников питания с аккумуляторами", 141, false},
    {"Мощная серия", "CV_rtu.png", "Модули источников питания", 140, false},
    {"ZO-2Z", "CV_rtu.png", "Модули счетчиков", 150, false},
    {"KXS-4C", "CV_rtu.png", "Модули счетчиков", 151, false},
    {"Подвеска ZI30RU", "CV_rtu.png", "Модуль подвески", 301, false},
    {"Модуль VE-12ZU", "CV_rtu.png", "Модуль 12 подвесок", 300, false},
    {"Модуль VA8VIv3", "plot.png", "Модуль 8-ми аналоговых входов с PID регулятором", 520, false},
    {"Модуль RE8DId2", "plot.png", "Модуль 8-ми термопар с PID регулятором", 523, false},
    {"Модуль DA4DUDa3", "plot.png", "Модуль 4-х термосопротивлений с PID регулятором", 524, false},
};

// Read when first drawn: most actions show their icon only in a menu.
QIcon actionIcon(const char *file)
{
    // The QIcon takes ownership of the engine, so nothing here deletes it. The name is read as
    // Latin-1, so resource names should stay plain ASCII: "print.png" becomes
    // ":/image/images/print.png".
    return QIcon(new LazyIconEngine(QStringLiteral(":/image/images/") + QLatin1String(file)));
}

} // namespace

// Builds the actions from the two tables and connects each to its slot or opener. It has to run
// after modulOpeners is filled, because a direct row copies its opener here, and before
// createToolBars and createMenus, which place the finished actions.
void MainWindow::createActions()
{
    // The table is local to this member function because its rows take the addresses of private
    // action fields, which code at namespace scope may not name.
    const ToolActionRow toolRows[] = {
        {&MainWindow::openAct, "openfile.png", "&Открыть...", "Ctrl+O",
         "Открыть файл списка сканированных модулей", &MainWindow::onOpenFileList},
        {&MainWindow::saveAct, "savefile.png", "&Сохранить", "Ctrl+S", "Сохранить список модулей",
         &MainWindow::onSaveFile},
        {&MainWindow::saveAsAct, "savefile.png", "&Сохранить как...", nullptr, "Сохранить список модулей как ....",
         &MainWindow::onSaveAsFile},
        {&MainWindow::logerAct, "note_write.png", "&Файл логирования...", nullptr, "Просмотр файла логов",
         &MainWindow::onShowLoger},
        {&MainWindow::printAct, "print.png", "&Печать", nullptr, "Печать отчета", &MainWindow::filePrint},
        {&MainWindow::printPreviewAct, "print_preview.png", "&Предварительный просмотр", "Ctrl+P", "Печать отчета",
         &MainWindow::filePrintPreview},
        {&MainWindow::optionAct, "options.png", "&Параметры", nullptr, "Общие параметры", &MainWindow::onOptionShow},
        {&MainWindow::modbusEditorAct, "mb2.png", "&Modbus редактор (тестер)", nullptr,
         "Открыть Modbus редактор (тестер)", &MainWindow::onModbusEditorShow},
        {&MainWindow::terminalAct, "terminal.png", "&COM терминал", "Ctrl+T", "COM порт терминал",
         &MainWindow::onTerminalShow},
        {&MainWindow::scaneDconAct, "dcon1.png", "&Сканировать в DCONe", nullptr, "Сканирование модулей  в DCONе",
         &MainWindow::onScaneDCON},
        {&MainWindow::calibratorAct, "calibrator.png", "&Калибратор", nullptr, "Калибровка модулей в DCONе",
         &MainWindow::onCalibration},
        {&MainWindow::aboutAct, "about.png", "&О программе...", "--------", "Информация о программе",
         &MainWindow::onAbout},
        {&MainWindow::helpAct, "help-icon.png", "&Помощь", nullptr, "Помощь (перейти на сайт производителя)",
         &MainWindow::onHelp},
        {&MainWindow::updateAct, "update.png", "&Обновление программы", nullptr, "Обновление программы",
         &MainWindow::onUpDate},
        {&MainWindow::setupPortAct, "settings.png", "&Настройка портов", "--------", "Настройка соединения",
         &MainWindow::onSetupPort},
        {&MainWindow::connectAct, "connect.png", "&Открыть порт Modbus", nullptr, "Открыть порт Modbus",
         &MainWindow::on_Connect},
        {&MainWindow::disconnectAct, "disconnect.png", "&Закрыть порт Modbus", "--------", "Закрыт порт Modbus",
         &MainWindow::on_Disconnect},
        {&MainWindow::exitAct, "application-exit.png", "&Выход", nullptr, "Закрыть программу", &MainWindow::onExit},
        {&MainWindow::scaneAct, "media_play_green.png", "&Старт поиска Modbus", nullptr, "Запуск сканирования Modbus",
         &MainWindow::onScaneName},
        {&MainWindow::canConfigAct, "CANOpen.png", "CAN Конфигуратор", nullptr, "CAN конфигуратор",
         &MainWindow::onCanConfigurator},
        {&MainWindow::rtuConfigAct, "RTUMB.png", "RTU Конфигуратор", nullptr, "RTU конфигуратор",
         &MainWindow::onRtuConfigurator},
        {&MainWindow::plotterAct, "plot.png", "Плоттер...", nullptr, "Открыть плоттер",
         &MainWindow::onShowPlotter},
        {&MainWindow::testerAct, "voltmetr-64.png", "Тестер (Вольтметр)...", nullptr, "Открыть тестер",
         &MainWindow::onTesterDialog},
        {&MainWindow::multiAct, "multimeter-64.png", "Мультиметр...", nullptr,
         "Просмотр нескольких аналоговых каналов", &MainWindow::onMultiDialog},
    };

    for (const ToolActionRow &row : toolRows) {
        // The window is the parent and so owns the action; the fields and maps that refer to it
        // hold plain pointers. The table's text is UTF-8, and an "&" in it marks the mnemonic
        // letter.
        auto *action = new QAction(actionIcon(row.icon), QString::fromUtf8(row.text), this);
        if (row.shortcut)
            action->setShortcut(QKeySequence(QString::fromUtf8(row.shortcut)));
        // Hovering over the menu entry or button sends this text to the window as a status tip,
        // which covers the kept status bar message only for that time.
        action->setStatusTip(QString::fromUtf8(row.statusTip));
        connect(action, &QAction::triggered, this, row.slot);
        // Stores the pointer in the field the row names: the first row sets openAct, the second
        // saveAct. Until this has run the field is null.
        this->*row.action = action;
    }

    // Drops only the pointers in the map; the actions themselves stay children of the window.
    modulActions.clear();
    for (const ModulActionRow &row : ModulActionRows) {
        auto *action = new QAction(actionIcon(row.icon), QString::fromUtf8(row.text), this);
        action->setStatusTip(QString::fromUtf8(row.statusTip));
        // onModulAction is shared by many actions and takes no argument, so each action has to
        // carry its own code.
        action->setData(row.code);
        // The direct branch, used by the row with code 133, connects a copy of the opener as it is
        // now, so a later change to modulOpeners does not reach this action. If the code had no
        // opener yet, the copy would be an empty std::function, and calling that throws
        // std::bad_function_call.
        if (row.direct)
            connect(action, &QAction::triggered, this, modulOpeners.value(row.code));
        else
            connect(action, &QAction::triggered, this, &MainWindow::onModulAction);
        // A second row with the same code would replace the first one here, and the menus could
        // then no longer find the first action.
        modulActions.insert(row.code, action);
    }
}

// Places the same QAction objects that the menus use, so a button and its menu entry share their
// enabled state, text and slot. Needs createActions to have run and the form to be set up, since
// ui->toolBar is filled as well.
void MainWindow::createToolBars()
{
    connectToolBar = addToolBar(QStringLiteral("&Connection"));
    connectToolBar->addAction(setupPortAct);
    connectToolBar->addAction(connectAct);
    connectToolBar->addSeparator();
    connectToolBar->addAction(disconnectAct);

    // createMenus adds no entry for scaneAct, so this button is where the user starts the Modbus
    // scan.
    scaneToolBar = addToolBar(QStringLiteral("&ScaneModul"));
    scaneToolBar->addAction(scaneAct);

    serviceToolBar = addToolBar(QStringLiteral("&Service"));
    serviceToolBar->addAction(scaneDconAct);
    serviceToolBar->addAction(terminalAct);

    modulToolBar = addToolBar(QStringLiteral("&Moduls"));
    modulToolBar->addAction(canConfigAct);
    modulToolBar->addAction(rtuConfigAct);
    modulToolBar->addAction(modbusEditorAct);

    ui->toolBar->addAction(openAct);
    ui->toolBar->addAction(saveAct);
    ui->toolBar->addAction(saveAsAct);
    ui->toolBar->addAction(printAct);
    ui->toolBar->addAction(printPreviewAct);
    ui->toolBar->addAction(optionAct);
    // The form's own tool bar is filled but starts hidden. Nothing is lost by that, as each of its
    // six actions is also in the file menu.
    ui->toolBar->hide();
}

// Builds the menu bar from top to bottom; the order of the calls is the order on screen.
// createActions has to run first, because both the action fields and modulActions are read here.
void MainWindow::createMenus()
{
    // The menus below are created as children of the menu bar, or of a menu in it, so they inherit
    // this style and draw their icons at 32 by 32 pixels.
    menuBar()->setStyleSheet(QStringLiteral("QMenu::icon{height:32px;width:32px;}"));

    fileMenu = menuBar()->addMenu(QStringLiteral("&Файл"));
    fileMenu->addAction(openAct);
    fileMenu->addSeparator();
    fileMenu->addAction(saveAct);
    fileMenu->addAction(saveAsAct);
    fileMenu->addSeparator();
    fileMenu->addAction(logerAct);
    fileMenu->addSeparator();
    fileMenu->addAction(printAct);
    fileMenu->addAction(printPreviewAct);
    fileMenu->addSeparator();
    fileMenu->addAction(optionAct);
    fileMenu->addSeparator();
    fileMenu->addAction(exitAct);

    connectMenu = menuBar()->addMenu(QStringLiteral("&Настройка соединения"));
    connectMenu->addAction(setupPortAct);
    connectMenu->addSeparator();
    connectMenu->addSeparator();
    connectMenu->addAction(connectAct);
    connectMenu->addAction(disconnectAct);

    // Appends module actions to a menu by code, in the order given. A code with no row in
    // ModulActionRows yields a null action from value(), so each code listed below needs its row.
    auto addModuls = [this](QMenu *menu, std::initializer_list<int> codes) {
        for (int code : codes) {
            // The test is on the sign alone, so any negative number gives a separator.
            if (code < 0)
                menu->addSeparator();
            else
                menu->addAction(modulActions.value(code));
        }
    };
    // Only makes the lists below readable; the lambda does not refer to it.
    const int separator = -1;

    modulMenu = menuBar()->addMenu(QStringLiteral("&Модули"));
    modulMenu->addAction(rtuConfigAct);
    modulMenu->addAction(canConfigAct);
    modulMenu->addSeparator();
    // "Диcкретные" is written with a Latin "c".
    discreteMenu = modulMenu->addMenu(QStringLiteral("&Диcкретные входы(выходы)"));
    // Gives KXS-16DO and KXS-8R, a line, then KXS-16DI, KXS-16HV, KXS-18HV and KXS-20HV2.
    addModuls(discreteMenu, {100, 104, separator, 102, 110, 111, 112});
    analogMenu = modulMenu->addMenu(QStringLiteral("&Аналоговые входы(выходы)"));
    addModuls(analogMenu, {120, 123, 124, 125});
    exMenu = modulMenu->addMenu(QStringLiteral("&Модули с искробарьерами"));
    addModuls(exMenu, {133, 131, 132, 130});
    converterMenu = modulMenu->addMenu(QStringLiteral("&Конвертеры интерфейсов"));
    addModuls(converterMenu, {202, 203});
    counterMenu = modulMenu->addMenu(QStringLiteral("&Счетчики Генераторы"));
    addModuls(counterMenu, {150, 151, separator, 152});
    sensorMenu = modulMenu->addMenu(QStringLiteral("&Измерительные датчики"));
    addModuls(sensorMenu, {200, separator, 201, 204});
    powerMenu = modulMenu->addMenu(QStringLiteral("&Источники питания"));
    addModuls(powerMenu, {141, 140});
    modulMenu->addSeparator();
    pidMenu = modulMenu->addMenu(QStringLiteral("&PID регулирование"));
    addModuls(pidMenu, {520, 523, 524});
    // These entries go straight into the modules menu, not a submenu. The leading separator sets
    // them off from the PID submenu: a line, codes 301 and 300, another line, then the universal
    // module, 15.
    addModuls(modulMenu, {separator, 301, 300, separator, 15});

    toolsMenu = menuBar()->addMenu(QStringLiteral("&Инструменты"));
    // The same action objects as on the service tool bar, so disabling one greys out both places.
    toolsMenu->addAction(scaneDconAct);
    toolsMenu->addAction(terminalAct);
    toolsMenu->addSeparator();
    toolsMenu->addAction(modbusEditorAct);
    toolsMenu->addSeparator();
    toolsMenu->addAction(calibratorAct);
    toolsMenu->addSeparator();
    toolsMenu->addAction(testerAct);
    toolsMenu->addAction(multiAct);

    helpMenu = menuBar()->addMenu(QStringLiteral("&Помощь"));
    helpMenu->addAction(helpAct);
    helpMenu->addAction(updateAct);
    helpMenu->addSeparator();
    helpMenu->addAction(aboutAct);
}

// Switches the action everywhere it is shown, menu and tool bar alike, and a disabled action
// ignores its shortcut too. The pointer is used unchecked, so createActions must have run before.
void MainWindow::enableAction(QAction *action, bool on)
{
    action->setEnabled(on);
}
