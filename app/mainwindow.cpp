/*
 * Runs the main window of a Modbus module configurator and carries the requests of its module
 * panels to the client. A menu action or a double-clicked list line picks an opener, which builds
 * a modal frame, registers a panel under a module code and connects its signals. A read passes
 * through sendRead and watchRead to onReadReadyUnit, which hands the data to the receiver of the
 * current panelCode; a write only reports its failure. All requests share one client, one slave
 * address and one panel code, so these must be set before a request goes out.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHeaderView>
#include <QInputDialog>
#include <QListWidget>
#include <QListWidgetItem>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QModbusPdu>
#include <QModbusReply>
#include <QModbusRtuSerialMaster>
#include <QModbusTcpClient>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSettings>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidgetItem>
#include <QTextStream>
#include <QTimer>
#include <QToolBar>
#include <QVariant>

#include "ai4_modul.h"
#include "convert.h"
#include "findmoduldialog.h"
#include "modulform.h"
#include "optiondialog.h"
#include "portdefs.h"
#include "scanermodulname.h"
#include "serialports.h"
#include "setupport.h"
#include "sg_modul.h"

namespace {

const QString ProgramVersion = QStringLiteral("2.3.1.2");
// A relative name, so the log lands in the working directory of the process. The destructor
// overwrites it on each run.
const QString LogFileName = QStringLiteral("logfile.txt");
const QString LogoPath = QStringLiteral(":/image/images/logo.png");
const QString ModulPicturePath = QStringLiteral(":/image/images/Moduls/");
const QString NoModulsFound = QStringLiteral("Модули не найдены");
const QString StyleSheetPath = QStringLiteral(":/image/Combinear/Combinear.qss");
// Resolution of the positions on the printed report.
const int ReportDotsPerInch = 600;

// Module pictures: the first text found in the list line decides.
struct ModulPicture
{
    const char *text;
    const char *file;
};

// The rows are tried from the top with a case-sensitive search, so their order counts when a line
// holds more than one of the texts. "KXS-16DO" stops at the first row and gives JT16DO.jpg;
// "KXS-4RTD" passes the first five rows and stops at RTD.
const ModulPicture ModulPictures[] = {
    {"DO", "JT16DO.jpg"}, {"DI", "JT16DI.jpg"}, {"AI", "JT8AI.jpg"},   {"4C", "DA4R.jpg"},
    {"2C", "DA4R.jpg"},   {"RTD", "JT4RTD.jpg"}, {"8R", "JT8R.jpg"},   {"TI", "JT8TI.jpg"},
    {"AO", "JT4AO.jpg"},  {"HV", "KX16HV.png"},  {"6024", "KXS6024.jpg"},
};

// The module name of a list line: the text before its first blank.
QString lineName(const QString &line)
{
    // split() gives at least one part even for an empty line, so first() has something to return.
    // A line that starts with a blank gives an empty name.
    return line.split(QLatin1Char(' ')).first();
}

// The slave address of a list line, when the line holds exactly one ":";
// text after it that is not a number gives 0.
bool lineAddress(const QString &line, int *address)
{
    // "7016 ID:5" splits into two parts and gives 5. With no colon, or with two, the function
    // returns false and leaves *address as the caller had it; onLoadFileList uses this to carry an
    // address over to the next line.
    const QStringList parts = line.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return false;
    *address = parts.at(1).toInt();
    return true;
}

// The name of a register type in the reply line; `invalidName` for a unit
// without a type, an empty name for any other value.
QString regTypeName(QModbusDataUnit::RegisterType type, const QString &invalidName)
{
    switch (type) {
    case QModbusDataUnit::DiscreteInputs: return QStringLiteral("DI_INP");
    case QModbusDataUnit::Coils: return QStringLiteral("Coils");
    case QModbusDataUnit::InputRegisters: return QStringLiteral("INP_REG");
    case QModbusDataUnit::HoldingRegisters: return QStringLiteral("HL_REG");
    case QModbusDataUnit::Invalid: return invalidName;
    }
    return QString();
}

// The status line of a read reply that `code` asked `id` for.
QString replyLine(int code, int id, const QModbusDataUnit &unit, const QString &invalidName)
{
    // Each arg() fills the lowest place marker still open, so the calls have to follow the order
    // of %1 to %5.
    return QStringLiteral("Ответ модуля MID: %1 SlaveID: %2 REG: %3 ADDR: 0x%4 LEN: %5")
        .arg(code)
        .arg(id)
        .arg(regTypeName(unit.registerType(), invalidName))
        .arg(toHex(unit.startAddress(), 4))
        .arg(unit.valueCount());
}

// A serial device name the program will try to open: Windows COM ports
// and the Linux serial, USB-serial and USB-modem devices.
bool knownPortName(const QString &name)
{
    // These are substring tests, so a full path such as /dev/ttyUSB0 passes as well as ttyUSB0. A
    // name of another kind, such as ttyAMA0, makes on_Connect stop before it creates a client.
    return name.contains(QLatin1String("COM")) || name.contains(QLatin1String("ttyS"))
        || name.contains(QLatin1String("ttyUSB")) || name.contains(QLatin1String("ttyACM"));
}

bool portBusy(const QString &name)
{
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (info.portName() == name)
            return info.isBusy();
    }
    // A port the system does not list counts as not busy; whether it can be used shows when it is
    // opened.
    return false;
}

} // namespace

// The order of the steps matters. The settings come first, because the theme, the list file, the
// table and the timers take their values from them. The actions come before the bars and menus
// that hold them, and the timers before the automatic connect, which starts one of them.
MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    setWindowTitle(QStringLiteral("Программа конфигурации KXConfig V%1").arg(ProgramVersion));
    setWindowIcon(QIcon(QStringLiteral(":/image/images/Corvane.ico")));

    settings = new QSettings(QStringLiteral("Corvane"), QStringLiteral("KXConfigV22"), this);
    readSettings(settings, &connectSettings);

    setIconSize(QSize(48, 48));
    // createActions looks up each module code in the opener table to decide whether its action is
    // enabled, so an opener added after that call would leave its action gray.
    createModulOpeners();
    createActions();
    createToolBars();
    createMenus();

    if (connectSettings.MainTeam) {
        QFile file(StyleSheetPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // Only the bytes before the first zero byte are used as the style sheet. indexOf()
            // gives -1 when there is none, and then the whole file is taken.
            const int end = bytes.indexOf('\0');
            qApp->setStyleSheet(QString::fromUtf8(end < 0 ? bytes : bytes.left(end)));
        }
    }

    // With no list file chosen there is nothing to load, and skipping the call avoids a read error
    // in the status line.
    if (!connectSettings.PathListModul.isEmpty())
        onLoadFileList(connectSettings.PathListModul);

    // showModulPicture works on tabWidget, so the widget has to exist before the first picture is
    // shown.
    tabWidget = new QTabWidget(this);
    ui->layMain->addWidget(tabWidget);
    showModulPicture(QStringLiteral("Corvane"));

    logList.clear();

    showPortStatus();
    // true builds the model with its labels; later refreshes pass false and replace only the
    // values.
    fillParamTable(true);
    createTimers();

    if (connectSettings.ConnectSerial) {
        portList.clear();
        if (connectSettings.AutoConnect) {
            const QStringList ports = serialPortNames();
            if (ports.isEmpty()) {
                QMessageBox::information(this, QStringLiteral("Авто коннект"),
                                         QStringLiteral("Не доступных портов"), QMessageBox::Ok);
            } else {
                portList = ports;
                // The saved port has to be present right now. If other ports exist but not this
                // one, the program starts unconnected without a message.
                if (portList.contains(connectSettings.NamePort))
                    on_Connect();
            }
        }
    }

    ui->modulList->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The connection is closed first, while the timers and actions that on_Disconnect touches still
// exist. After a normal close, closeEvent has already done this, and the call returns at once
// because the client is no longer connected.
MainWindow::~MainWindow()
{
    on_Disconnect();
    writeTimer->deleteLater();

    QFile file(LogFileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const QString &line : qAsConst(logList)) {
            // The log is UTF-8 whatever the locale, unlike the module list file, which uses the
            // locale's encoding.
            file.write(line.toUtf8());
            file.write("\n");
        }
        file.close();
    }

    // This frees only the Ui structure; the widgets are children of the window and go with it.
    // paramModel was created without a parent, so it has to be deleted by hand.
    delete ui;
    delete paramModel;
}

// ---------------------------------------------------------------------------
// Accessors

QObject *MainWindow::receiverFor(int code) const
{
    // A code without an entry gives null, so a caller has to test the result.
    const auto it = receivers.constFind(code);
    return it == receivers.constEnd() ? nullptr : it->object.data();
}

// The frame is registered as a receiver as well, under ModulForm::PanelCode, so replies go to the
// frame itself while that code is the current one. runFrame passes null once the frame is deleted.
void MainWindow::setModulForm(ModulForm *form)
{
    modulForm = form;
    setReceiver(ModulForm::PanelCode, form);
}

// Null while no frame is open, which is why the reply and error code tests modulForm before it
// uses it.
ModulForm *MainWindow::currentModulForm() const
{
    return modulForm.data();
}

// Null until on_Connect has built a client. A client alone does not mean an open line; that takes
// a look at its state() too.
QModbusClient *MainWindow::modbusDevice() const
{
    return modbusClient;
}

// A reference to the live settings: what the dialogs store later shows through it. Copy it to keep
// a fixed state.
const ConnectSettings &MainWindow::currentSettings() const
{
    return connectSettings;
}

int MainWindow::currentModul() const
{
    return panelCode;
}

// Holds -1 after a cancelled address prompt, see askModulID.
int MainWindow::currentID() const
{
    return slaveId;
}

QStringList MainWindow::runLog() const
{
    return logList;
}

// Maps slave address to module name. The map is sorted by its key, so the printed report lists the
// modules by ascending address.
const QMap<int, QString> &MainWindow::modulNameMap() const
{
    return modulNames;
}

void MainWindow::setModulNameMap(const QMap<int, QString> &names)
{
    modulNames = names;
}

QStringList MainWindow::scanList() const
{
    return scaneList;
}

// ---------------------------------------------------------------------------
// Window, actions, shutdown

namespace {

// A tool or file action of the main window. An action without a slot
// belongs to a tool the program does not have yet; it stays disabled.
struct ToolActionRow
{
    // Points at the member that receives the new action, so that one loop in createActions can
    // fill them all.
    QAction *MainWindow::*action;
    const char *icon;
    const char *text;
    // Null for an action without a shortcut.
    const char *shortcut;
    const char *statusTip;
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
    // The same number is the key of the action in modulActions and of its window in modulOpeners,
    // and createMenus places the action by it.
    int code;
    bool direct;
};

// Each code may stand here once: modulActions keeps one action per code, so a second row with the
// same code would push the first out of the map and thus out of the menus.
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

QIcon actionIcon(const char *file)
{
    return QIcon(QStringLiteral(":/image/images/") + QLatin1String(file));
}

} // namespace

// The openers of the module windows, by module-type code, each with the
// arguments of its type, e.g.
//     modulOpeners.insert(110, [this] { openHV(16); });
// A code without an opener opens nothing, and the actions that carry it
// stay disabled.
//
// The second table picks the window of a scanned module from its name;
// its rows get their openers as the module windows are built, e.g.
//     {"16HV", {}, [this] { openHV(16); }, {}},
void MainWindow::createModulOpeners()
{
    modulOpeners.clear();
    modulOpeners.insert(131, [this] { openZRT4AI(); });
    // true makes the opener ask for the slave address, since a menu entry, unlike a line of the
    // module list, carries none.
    modulOpeners.insert(200, [this] { open1SG(true); });

    // openModulByName takes the first row whose text occurs in the name. A narrower text therefore
    // has to stand above a wider one that it contains, and the row with the empty text has to stay
    // last, because an empty text occurs in every name.
    nameOpeners = {
        {QStringLiteral("2C"), QString(), {}, {}},
        {QStringLiteral("4C"), QString(), {}, {}},
        {QStringLiteral("8D2R2O"), QString(), {}, {}},
        {QStringLiteral("16HV"), QString(), {}, {}},
        {QStringLiteral("18HV"), QString(), {}, {}},
        {QStringLiteral("20HV2"), QString(), {}, {}},
        {QStringLiteral("16DI"), QStringLiteral("16DI2"), {}, {}},
        {QStringLiteral("16DO"), QStringLiteral("16DO3"), {}, {}},
        {QStringLiteral("4AO"), QString(), {}, {}},
        {QStringLiteral("8R"), QString(), {}, {}},
        {QStringLiteral("8AI"), QStringLiteral("8AIn3"), {}, {}},
        {QStringLiteral("8TI"), QStringLiteral("8TIn2"), {}, {}},
        {QStringLiteral("4RTD"), QStringLiteral("4RTDn3"), {}, {}},
        {QStringLiteral("7016"), QString(), [this] { open1SG(false); }, {}},
        {QStringLiteral("ZR2RTD"), QString(), {}, {}},
        {QStringLiteral("ZRT4AI"), QString(), [this] { openZRT4AI(); }, {}},
        {QStringLiteral("ZRT4TI"), QString(), {}, {}},
        {QStringLiteral("ZRT8DIN"), QString(), {}, {}},
        {QStringLiteral("GZB-300"), QString(), {}, {}},
        {QStringLiteral("ZO-6024"), QString(), {}, {}},
        {QStringLiteral("ZI30RU"), QString(), {}, {}},
        // Any other name: the universal module.
        {QString(), QString(), {}, {}},
    };
}

void MainWindow::createActions()
{
    const ToolActionRow toolRows[] = {
        {&MainWindow::openAct, "openfile.png", "&Открыть...", "Ctrl+O",
         "Открыть файл списка сканированных модулей", &MainWindow::onOpenFileList},
        {&MainWindow::saveAct, "savefile.png", "&Сохранить", "Ctrl+S", "Сохранить список модулей",
         &MainWindow::onSaveFile},
        {&MainWindow::saveAsAct, "savefile.png", "&Сохранить как...", nullptr, "Сохранить список модулей как ....",
         &MainWindow::onSaveAsFile},
        {&MainWindow::logerAct, "note_write.png", "&Файл логирования...", nullptr, "Просмотр файла логов", nullptr},
        {&MainWindow::printAct, "print.png", "&Печать", nullptr, "Печать отчета", &MainWindow::filePrint},
        {&MainWindow::printPreviewAct, "print_preview.png", "&Предварительный просмотр", "Ctrl+P", "Печать отчета",
         &MainWindow::filePrintPreview},
        {&MainWindow::optionAct, "options.png", "&Параметры", nullptr, "Общие параметры", &MainWindow::onOptionShow},
        {&MainWindow::modbusEditorAct, "mb2.png", "&Modbus редактор (тестер)", nullptr,
         "Открыть Modbus редактор (тестер)", nullptr},
        {&MainWindow::terminalAct, "terminal.png", "&COM терминал", "Ctrl+T", "COM порт терминал", nullptr},
        {&MainWindow::scaneDconAct, "dcon1.png", "&Сканировать в DCONe", nullptr, "Сканирование модулей  в DCONе",
         nullptr},
        {&MainWindow::calibratorAct, "calibrator.png", "&Калибратор", nullptr, "Калибровка модулей в DCONе", nullptr},
        {&MainWindow::aboutAct, "about.png", "&О программе...", "--------", "Информация о программе", nullptr},
        {&MainWindow::helpAct, "help-icon.png", "&Помощь", nullptr, "Помощь (перейти на сайт производителя)", nullptr},
        {&MainWindow::updateAct, "update.png", "&Обновление программы", nullptr, "Обновление программы", nullptr},
        {&MainWindow::setupPortAct, "settings.png", "&Настройка портов", "--------", "Настройка соединения",
         &MainWindow::onSetupPort},
        {&MainWindow::connectAct, "connect.png", "&Открыть порт Modbus", nullptr, "Открыть порт Modbus",
         &MainWindow::on_Connect},
        {&MainWindow::disconnectAct, "disconnect.png", "&Закрыть порт Modbus", "--------", "Закрыт порт Modbus",
         &MainWindow::on_Disconnect},
        {&MainWindow::exitAct, "application-exit.png", "&Выход", nullptr, "Закрыть программу", &MainWindow::onExit},
        {&MainWindow::scaneAct, "media_play_green.png", "&Старт поиска Modbus", nullptr, "Запуск сканирования Modbus",
         &MainWindow::onScaneName},
        {&MainWindow::canConfigAct, "CANOpen.png", "CAN Конфигуратор", nullptr, "CAN конфигуратор", nullptr},
        {&MainWindow::rtuConfigAct, "RTUMB.png", "RTU Конфигуратор", nullptr, "RTU конфигуратор", nullptr},
        {&MainWindow::plotterAct, "plot.png", "Плоттер...", nullptr, "Открыть плоттер", nullptr},
        {&MainWindow::testerAct, "voltmetr-64.png", "Тестер (Вольтметр)...", nullptr, "Открыть тестер", nullptr},
        {&MainWindow::multiAct, "multimeter-64.png", "Мультиметр...", nullptr,
         "Просмотр нескольких аналоговых каналов", nullptr},
    };

    // enableAction reads this list, so that an action with nothing behind it cannot be switched on
    // later when the connection changes.
    idleActions.clear();
    for (const ToolActionRow &row : toolRows) {
        auto *action = new QAction(actionIcon(row.icon), QString::fromUtf8(row.text), this);
        if (row.shortcut)
            action->setShortcut(QKeySequence(QString::fromUtf8(row.shortcut)));
        action->setStatusTip(QString::fromUtf8(row.statusTip));
        if (row.slot) {
            connect(action, &QAction::triggered, this, row.slot);
        } else {
            action->setEnabled(false);
            idleActions.append(action);
        }
        // Stores the action in the member that the row names. The tool bars and menus are built
        // from these members, so this loop has to run before them.
        this->*row.action = action;
    }

    modulActions.clear();
    for (const ModulActionRow &row : ModulActionRows) {
        auto *action = new QAction(actionIcon(row.icon), QString::fromUtf8(row.text), this);
        action->setStatusTip(QString::fromUtf8(row.statusTip));
        // The dispatcher reads the code back from data(); this line is what ties the action to its
        // window.
        action->setData(row.code);
        const auto opener = modulOpeners.constFind(row.code);
        // An ordinary row goes through onModulAction, which looks up the opener at each click. A
        // direct row is connected to a copy of the opener, so a later change of the table would
        // not change what it calls.
        if (!row.direct)
            connect(action, &QAction::triggered, this, &MainWindow::onModulAction);
        else if (opener != modulOpeners.constEnd())
            connect(action, &QAction::triggered, this, *opener);
        // With the table as filled above, the actions of 131 and 200 stay enabled and the other
        // module actions turn gray.
        if (opener == modulOpeners.constEnd()) {
            action->setEnabled(false);
            idleActions.append(action);
        }
        modulActions.insert(row.code, action);
    }
}

void MainWindow::createToolBars()
{
    connectToolBar = addToolBar(QStringLiteral("&Connection"));
    connectToolBar->addAction(setupPortAct);
    connectToolBar->addAction(connectAct);
    connectToolBar->addSeparator();
    connectToolBar->addAction(disconnectAct);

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
    // The six actions on this bar are all in the file menu as well, so hiding it takes no command
    // away.
    ui->toolBar->hide();
}

void MainWindow::createMenus()
{
    menuBar()->setStyleSheet(QStringLiteral("QMenu::icon{height:32px;width:32px});"));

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

    // A negative number stands for a separator: {100, 104, separator, 102} gives two entries, a
    // line and a third entry. Every code listed has to have a row in ModulActionRows, because
    // value() gives a null action for an unknown one.
    auto addModuls = [this](QMenu *menu, std::initializer_list<int> codes) {
        for (int code : codes) {
            if (code < 0)
                menu->addSeparator();
            else
                menu->addAction(modulActions.value(code));
        }
    };
    const int separator = -1;

    modulMenu = menuBar()->addMenu(QStringLiteral("&Модули"));
    modulMenu->addAction(rtuConfigAct);
    modulMenu->addAction(canConfigAct);
    modulMenu->addSeparator();
    // "Диcкретные" is written with a Latin "c".
    discreteMenu = modulMenu->addMenu(QStringLiteral("&Диcкретные входы(выходы)"));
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
    addModuls(modulMenu, {separator, 301, 300, separator, 15});

    toolsMenu = menuBar()->addMenu(QStringLiteral("&Инструменты"));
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

// An action in idleActions stays disabled whatever the caller asks. For example,
// setConnectionActions(true) asks for rtuConfigAct, which has no slot and so is on the list, and
// it stays gray.
void MainWindow::enableAction(QAction *action, bool on)
{
    action->setEnabled(on && !idleActions.contains(action));
}

// Replaces all tabs by a single one that shows the picture for the text and carries the text as
// its title. "Corvane" matches no row of ModulPictures, which makes it the way to show the logo.
void MainWindow::showModulPicture(QString text)
{
    while (tabWidget->count() > 0) {
        // removeTab() takes a page out without deleting it, so the page is fetched first and
        // released afterwards. Index 0 serves every time, because the remaining tabs move down.
        QWidget *page = tabWidget->widget(0);
        tabWidget->removeTab(0);
        page->deleteLater();
    }

    QPixmap picture;
    for (const ModulPicture &row : ModulPictures) {
        if (text.contains(QLatin1String(row.text))) {
            picture.load(ModulPicturePath + QLatin1String(row.file));
            break;
        }
    }
    // Covers both cases: no row matched the text, or the picture could not be loaded.
    if (picture.isNull())
        picture.load(LogoPath);

    auto *view = new QGraphicsView(this);
    // The scene is a child of the view, so it goes when the tab is replaced.
    auto *scene = new QGraphicsScene(view);
    scene->addPixmap(picture);
    scene->setSceneRect(picture.rect());
    view->setScene(scene);
    tabWidget->addTab(view, text);
}

// Saves the settings first, so that changes made since the last save, such as a new scan range or
// list path, are kept. The event is accepted in every case, so the window closes without a
// question.
void MainWindow::closeEvent(QCloseEvent *event)
{
    ConnectSettings copy = connectSettings;
    writeSettings(settings, &copy);
    if (modbusClient)
        on_Disconnect();
    event->accept();
}

void MainWindow::onExit()
{
    close();
}

void MainWindow::onEditModuls()
{
}

// ---------------------------------------------------------------------------
// Module-type dispatcher and panel wiring

int getModulID()
{
    bool ok = false;
    // The start value 0 lies below the minimum of 1, so the box opens at 1. The range 1 to 247 is
    // that of single Modbus slaves. A cancel is known only by ok and comes back as -1.
    const int id = QInputDialog::getInt(nullptr, QStringLiteral("Текущий адрес модуля"),
                                        QStringLiteral("Введите ID модуля:"), 0, 1, 247, 1, &ok,
                                        Qt::Dialog | Qt::WindowTitleHint);
    return ok ? id : -1;
}

void MainWindow::onModulAction()
{
    // Any client will do, connected or not: the panels report a closed line.
    if (!modbusClient) {
        QMessageBox::warning(this, QStringLiteral("Выбор модуля"),
                             QStringLiteral("Порт не активен! Установите соединение"), QMessageBox::Ok);
        return;
    }
    // sender() tells which action fired, so this slot works only when a signal calls it; on a
    // direct call there is no action and it returns.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const auto opener = modulOpeners.constFind(action->data().toInt());
    if (opener != modulOpeners.constEnd())
        (*opener)();
}

// Joins a panel to the request code of the window. The signals are named as strings and looked up
// at run time, so a renamed signal or a changed argument type gives no compile error, only a
// warning when the panel opens and a request that goes nowhere.
void MainWindow::connectPanel(QObject *panel)
{
    connectThree(panel);
    connect(panel, SIGNAL(setCurrentID(int)), this, SLOT(onSetCurrentID(int)));
    connect(panel, SIGNAL(writePackets(QList<QModbusDataUnit>)), this, SLOT(onWritePackets(QList<QModbusDataUnit>)));
    connect(panel, SIGNAL(sendStatus(QString)), this, SLOT(onStatusShow(QString)));
}

// ---------------------------------------------------------------------------
// Panel openers

// The notice of the openers that need a client object.
bool MainWindow::hasClient(const QString &title)
{
    // Only the object is asked for, not its state: a client whose line is closed passes too.
    if (modbusClient)
        return true;
    QMessageBox::information(nullptr, title, QStringLiteral("Порт не активен!"));
    return false;
}

// The address prompt; a cancel leaves -1 as the current slave address.
bool MainWindow::askModulID()
{
    slaveId = getModulID();
    // getModulID gives 1 to 247 or -1, so the sign is enough to tell a cancel.
    return slaveId >= 0;
}

void MainWindow::showCurrentID()
{
    onStatusShow(QStringLiteral("Текущий ID: ") + QString::number(slaveId), 5000);
}

// The frame of an opener: the open frame, wired to the request road, with
// its reconnect button on on_Connect.
ModulForm *MainWindow::createFrame(const QString &name, bool autoRead)
{
    auto *frame = new ModulForm(name, autoRead, this);
    // From here on modulForm is set, so status lines and read errors reach the frame too, even
    // before its panel is added.
    setModulForm(frame);
    connectPanel(frame);
    connect(frame, &ModulForm::reConnect, this, &MainWindow::on_Connect);
    return frame;
}

// Runs the frame modally; its panels go with it when it closes.
void MainWindow::runFrame(ModulForm *frame)
{
    frame->setModal(true);
    // exec() returns only when the frame has closed. Until then the opener that called this is
    // still running, and replies, timers and signals are handled inside this inner event loop.
    frame->exec();
    // The parent of the frame is the main window, which lives on, so without this line closed
    // frames and their panels would pile up until the program ends.
    delete frame;
    setModulForm(nullptr);
}

// Reads, writes and the panel code of a panel, without the other signals.
// By signature, so that any object takes part with the signals it has.
void MainWindow::connectThree(QObject *panel)
{
    connect(panel, SIGNAL(writeDataUnit(QModbusDataUnit)), this, SLOT(onWriteDataUnit(QModbusDataUnit)));
    connect(panel, SIGNAL(readDataUnit(QModbusDataUnit)), this, SLOT(onReadDataUnit(QModbusDataUnit)));
    connect(panel, SIGNAL(setCurrentModul(int)), this, SLOT(onSetCurrentModul(int)));
}

// Everything has to be in place before runFrame, which blocks until the frame closes. The panel is
// registered under 131, so replies reach it while panelCode is 131.
void MainWindow::openZRT4AI()
{
    ModulForm *frame = createFrame(QStringLiteral("Конфигурация модуля ZRT4AI"), true);
    frame->setTitle(QStringLiteral("Измерительного преобразователя ZRT-4AI-M"), true, true);

    auto *panel = new AI4_Modul(frame);
    setReceiver(131, panel);
    connectPanel(panel);
    frame->addPanel(panel, QStringLiteral("Входы ZRT_AI"));

    runFrame(frame);
}

// askId is true from the menu, where the user has to name a slave, and false from the module list,
// where the double click has already dealt with the address.
void MainWindow::open1SG(bool askId)
{
    if (!hasClient(QStringLiteral("Модуль ZO-1VI")))
        return;
    // The prompt comes after the client check, so that nobody is asked for an address that cannot
    // be used. A cancel ends the opener before a frame exists.
    if (askId && !askModulID())
        return;
    showCurrentID();

    ModulForm *frame = createFrame(QStringLiteral("Конфигурация модуля KX1SG"), true);
    frame->setTitle(QStringLiteral("Модуль ввода сигналов тензодатчиков"), false, false);

    auto *panel = new SG_Modul(frame);
    setReceiver(200, panel);
    // connectThree leaves out setCurrentID, writePackets and sendStatus, so this panel itself does
    // not change the slave address or send lists of writes. createFrame has connected those three
    // for the frame.
    connectThree(panel);
    frame->addPanel(panel, QStringLiteral("KX1SG"));

    runFrame(frame);
}

// ---------------------------------------------------------------------------
// Module list

QStringList MainWindow::modulListTexts() const
{
    QStringList texts;
    for (int i = 0; i < ui->modulList->count(); ++i)
        texts << ui->modulList->item(i)->text();
    return texts;
}

void MainWindow::clearModulList()
{
    ui->modulList->clear();
    // clear() deletes the items, so a pointer to the one clicked last would no longer be valid.
    selectedItem = nullptr;
}

// The name has the form that setupUi connects by itself, from the object's name and its signal.
// Renaming this slot or the list widget would cut the link without a compile error.
void MainWindow::on_modulList_itemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    showModulPicture(item->text());
    selectedItem = item;
    selectedModul = item->text();
}

void MainWindow::on_modulList_itemDoubleClicked(QListWidgetItem *item)
{
    if (!item) {
        QMessageBox::warning(this, QStringLiteral("Модули и устройства"), QStringLiteral("Неверно выбран модуль!"));
        return;
    }

    const QString text = item->text();
    const QString name = lineName(text);
    // A line with an address sets slaveId; one without leaves the current address in force. "7016
    // ID:5" gives the name "7016" and the address 5, and openModulByName then runs open1SG(false)
    // for that slave.
    int address = 0;
    if (lineAddress(text, &address)) {
        // 0 would reach every module on the line at once, and addresses
        // above 247 are reserved: such a line opens nothing.
        if (address < ScanerModulName::MinAddress || address > ScanerModulName::MaxAddress) {
            QMessageBox::warning(this, QStringLiteral("Модули и устройства"),
                                 QStringLiteral("Неверный адрес модуля: ") + text);
            return;
        }
        slaveId = address;
    }

    // A double click asks for an open line, while the menu actions are content with a client
    // object.
    if (modbusClient && modbusClient->state() == QModbusDevice::ConnectedState) {
        onStatusShow(QStringLiteral(" Модуль ") + name, 5000);
        openModulByName(name);
    } else {
        QMessageBox::warning(this, QStringLiteral("Modbus устройства"),
                             QStringLiteral("Необходимо установить ModBus соединение!"));
    }
}

void MainWindow::openModulByName(QString name)
{
    if (!modbusClient)
        return;
    if (name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Открытие формы модулей"), QStringLiteral("Модуль не выбран!"));
        return;
    }

    // The first row whose text occurs in the name decides, and its refined text then chooses
    // between its two openers. "16DI2" is taken by the 16DI row and its refined opener. If the
    // chosen opener is empty, showNoPanel says so; neither the row's other opener nor a later row
    // is tried.
    for (const NameOpener &row : qAsConst(nameOpeners)) {
        if (!name.contains(row.text))
            continue;
        const bool refined = !row.refined.isEmpty() && name.contains(row.refined);
        const std::function<void()> &open = refined ? row.openRefined : row.open;
        if (open)
            open();
        else
            showNoPanel(name);
        return;
    }
}

void MainWindow::showNoPanel(const QString &name)
{
    const QString text = QStringLiteral("Форма модуля %1 пока не доступна").arg(name);
    onStatusShow(text, 5000);
    QMessageBox::information(this, QStringLiteral("Открытие формы модулей"), text);
}

void MainWindow::onTabClose(int index)
{
    QWidget *page = tabWidget->widget(index);
    if (!page)
        return;
    tabWidget->removeTab(index);
    page->deleteLater();
    // Keeps the tab area from being empty: closing the last tab brings the logo back.
    if (tabWidget->count() == 0)
        showModulPicture(QStringLiteral("Corvane"));
}

// ---------------------------------------------------------------------------
// Scan-list file and bus scan

void MainWindow::onSaveFile()
{
    const QString path = connectSettings.PathListModul;
    if (path.isEmpty()) {
        QMessageBox::information(nullptr, QStringLiteral("Сохранить файл сканирования"),
                                 QStringLiteral("Путь к файлу не задан"), QMessageBox::Ok);
        return;
    }

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        onStatusShow(QStringLiteral("Ошибка записи файла!!!"), 5000);
        return;
    }
    // The locale's encoding, as the loader reads it.
    QTextStream out(&file);
    for (int i = 0; i < ui->modulList->count(); ++i)
        out << ui->modulList->item(i)->text() << '\n';
    // The text is buffered and reaches the disk only with the flush and the close, so the errors
    // can be judged only after both.
    out.flush();
    file.close();
    // A write that failed on the way (a full disk) is no saved list.
    if (out.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        onStatusShow(QStringLiteral("Ошибка записи файла!!!"), 5000);
        return;
    }

    statusBar()->showMessage(QStringLiteral("Список сканирования %1 сохранен").arg(path));
}

void MainWindow::onSaveAsFile()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить файл как..."),
                                                      connectSettings.PathListModul, QStringLiteral("*.txt"));
    // Cancelled: nothing is written and the list keeps its file.
    if (name.isEmpty())
        return;
    // The new path is only in memory for now. It reaches the stored settings with the next
    // writeSettings, at the latest from closeEvent.
    connectSettings.PathListModul = name;
    onSaveFile();
}

void MainWindow::onOpenFileList()
{
    // PathListModul stays: saves and scans keep writing to it.
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть файл..."),
                                                      connectSettings.PathListModul, QStringLiteral("*.txt"));
    onLoadFileList(name);
}

void MainWindow::onLoadFileList(QString fname)
{
    QFile file(fname);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        onStatusShow(QStringLiteral("Ошибка чтения файла!!!"), 5000);
        return;
    }

    // Nothing is cleared before the file is open, so a file that cannot be read leaves the list
    // and the names as they were.
    clearModulList();
    ui->modulList->repaint();
    scaneList.clear();
    modulNames.clear();

    // A line without an address names the module of the line before.
    int address = 0;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ui->modulList->addItem(line);
        scaneList.append(line);
        // "7016 ID:3" followed by "KXS-8R" gives two list lines but one entry in the map: the
        // second line has no colon, so address stays 3 and insert() replaces "7016" by "KXS-8R".
        // Lines before the first address go under 0.
        lineAddress(line, &address);
        modulNames.insert(address, lineName(line));
    }
    if (in.status() != QTextStream::Ok)
        qDebug().noquote() << QStringLiteral("Ошибка чтения файла списка модулей");
    file.close();
}

void MainWindow::onScaneName()
{
    const QString title = QStringLiteral("Сканирование модулей");
    // Both checks come before the list is cleared, so a scan that cannot start leaves the list
    // alone.
    if (!modbusClient) {
        QMessageBox::warning(this, title, QStringLiteral("Modbus устройство не выбрано"));
        return;
    }
    if (modbusClient->state() != QModbusDevice::ConnectedState) {
        QMessageBox::warning(this, title, QStringLiteral("Соединение не установлено"));
        return;
    }

    showModulPicture(QStringLiteral("Corvane"));
    // Kept for a scan that the user closes before its end.
    const QStringList before = modulListTexts();
    clearModulList();

    auto *dialog = new FindModulDialog(modbusClient, this);
    dialog->setInterval(10);
    dialog->setRange(connectSettings.ScaneBegin, connectSettings.ScaneEnd);
    // Kept so that the link can be cut after the scan. The dialog itself lives until the event
    // loop deletes it, and no message of it should reach the status line after that point.
    const QMetaObject::Connection status =
        connect(dialog, &FindModulDialog::sendStatus, this, [this](QString text) { onStatusShow(text); });

    // There are three outcomes. A result of 1 takes over the modules found and saves them. Any
    // other result after a complete scan puts the "not found" line into the list and saves that. A
    // scan that was broken off brings the old lines back and writes nothing.
    if (dialog->exec() == 1) {
        ui->modulList->addItems(dialog->getScaner()->getFoundList());
        onSaveFile();
    } else if (dialog->isScaneComplete()) {
        ui->modulList->addItem(NoModulsFound);
        onSaveFile();
    } else {
        // Closed before the end: nothing is known about the line, so the
        // list and its file stay as they were.
        ui->modulList->addItems(before);
    }

    // The range is taken back in all three outcomes, so the next scan starts with the one used
    // last; closeEvent stores it.
    connectSettings.ScaneBegin = dialog->getStart();
    connectSettings.ScaneEnd = dialog->getRange();
    disconnect(status);
    dialog->deleteLater();
}

// ---------------------------------------------------------------------------
// Connection set-up and options

void MainWindow::onSetupPort()
{
    // The dialog changes the line the client uses: close it first.
    on_Disconnect();

    auto *dialog = new SetupPort(this);
    dialog->setSettings(connectSettings);
    // The changed settings are taken over only when the dialog was accepted. They are then stored,
    // and the table and the status line are brought up to date; the user has to connect again.
    if (dialog->exec() == 1) {
        connectSettings = dialog->connectSettings;
        writeSettings(settings, &connectSettings);
        fillParamTable(false);
        showPortStatus();
    }
    dialog->close();
    dialog->deleteLater();
}

void MainWindow::onOptionShow()
{
    auto *dialog = new OptionDialog(this);
    dialog->setSettings(connectSettings);
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    if (dialog->exec() == 1) {
        // New values count from where they are next read: the write interval from the next list of
        // writes, the client's time-out and number of retries from the next on_Connect.
        connectSettings = dialog->connectSettings;
        writeSettings(settings, &connectSettings);
    }
    dialog->deleteLater();
}

// ---------------------------------------------------------------------------
// Report of the known modules

void MainWindow::filePrint()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        print(&printer);
}

void MainWindow::filePrintPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer);
    // The preview asks for the page each time it has to lay it out again, for instance after a
    // change of orientation, so print() may run many times and must not change any state.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, &MainWindow::print);
    preview.setWindowFlag(Qt::WindowMinMaxButtonsHint);
    preview.exec();
}

void MainWindow::printPreviewNeeds(QPrinter *printer)
{
    print(printer);
}

void MainWindow::print(QPrinter *printer)
{
    // The painter finishes the print job when it goes out of scope, which covers the early return
    // below as well as the normal end.
    QPainter painter(printer);

    // The page is laid out in dots of a 600 dpi printer and scaled to the
    // printer's own resolution, so that it looks the same on every printer
    // and in PDF files (at 1200 dpi unscaled, the lines would overlap).
    const qreal scale = printer->resolution() / qreal(ReportDotsPerInch);
    // At 1200 dpi the scale is 2, so a line step of 120 units takes 240 dots, which is 0.2 inch
    // just as at 600 dpi.
    painter.scale(scale, scale);

    const QRect page = printer->pageLayout().paintRectPixels(printer->resolution());
    // The printable area is measured in the printer's dots, so it is divided by the scale to get
    // layout units: 9600 dots at 1200 dpi become 4800.
    const int w = qRound(page.width() / scale);
    const int h = qRound(page.height() / scale);
    const QRect area(0, 0, w, h);

    QFont font(QStringLiteral("times"), 14);
    // The pixel size replaces the 14 points given above. A4 without margins has 4961 by 7016
    // units, which gives 119, just under the 120 between two lines.
    font.setPixelSize((w + h) / 100);
    painter.setFont(font);

    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("KXConfig_V") + ProgramVersion);
    painter.drawText(area, Qt::AlignRight | Qt::AlignBottom,
                     QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    painter.drawText(150, 250, QStringLiteral("Список модулей (результат сканирования)"));

    // y0 carries the end of the list over to the next section. Three modules are printed at 400,
    // 520 and 640 and leave y0 at 760, so the heading of the connection data comes at 910 and its
    // first line at 1060. With an empty list y0 stays at 400, where the notice stands.
    int y0 = 400;
    if (modulNames.isEmpty()) {
        // The first letter is a Latin "C".
        painter.drawText(200, y0, QStringLiteral("Cписок сканирования пуст..."));
    } else {
        int n = 1;
        for (auto it = modulNames.constBegin(); it != modulNames.constEnd(); ++it, ++n) {
            painter.drawText(200, 400 + 120 * (n - 1),
                             QStringLiteral("%1  ID: %2  NAME: %3").arg(n).arg(it.key()).arg(it.value()));
        }
        y0 = 400 + 120 * modulNames.size();
    }

    if (!connectSettings.PrintPortData)
        return;

    const ConnectSettings &cs = connectSettings;
    painter.drawText(150, y0 + 150, QStringLiteral("Параметры соединения"));
    const QString lines[] = {
        QStringLiteral("--- Modbus RTU -----"),
        QStringLiteral("Порт: ") + cs.NamePort,
        QStringLiteral("Скорорсть: ") + cs.BaudRate.toString(),
        QStringLiteral("Дата биты: ") + cs.DataBits.toString(),
        QStringLiteral("Четность: ") + cs.Parity.toString(),
        QStringLiteral("Стоп биты: ") + cs.Stop.toString(),
        QStringLiteral("--- Modbus TCP -----"),
        QStringLiteral("IP порт: ") + cs.TcpPort.toString(),
        QStringLiteral("IP адрес: ") + cs.TcpAddress,
        QStringLiteral("--- Общие ------"),
        QStringLiteral("Количество запросов: ") + QString::number(cs.Retries),
        QStringLiteral("Таймаут(mS): ") + QString::number(cs.TimeOut),
    };
    int y = y0 + 300;
    for (const QString &line : lines) {
        painter.drawText(200, y, line);
        y += 120;
    }
}

// ---------------------------------------------------------------------------
// Connection

void MainWindow::createTimers()
{
    // Both timers are only prepared here: onWritePackets starts this one and on_Connect the other.
    // Neither is a single-shot timer, so each has to be stopped by its slot.
    writeTimer = new QTimer(this);
    writeTimer->setInterval(connectSettings.TimeWrite);
    connect(writeTimer, &QTimer::timeout, this, &MainWindow::onRtuTimer);

    connectTimer = new QTimer(this);
    connectTimer->setInterval(connectSettings.TimeWait);
    connect(connectTimer, &QTimer::timeout, this, &MainWindow::onConnectTimer);
}

void MainWindow::showPortStatus()
{
    const ConnectSettings &cs = connectSettings;
    QString text;
    if (cs.ConnectSerial) {
        text = QStringLiteral("Modbus port: %1   BaudRate: %2   Format: %3/%4/%5")
                   .arg(cs.NamePort, cs.BaudRate.toString(), cs.DataBits.toString(),
                        cs.Parity.toString(), cs.Stop.toString());
    } else {
        text = QStringLiteral("TCP RTU Addr: %1   Port: %2").arg(cs.TcpAddress, cs.TcpPort.toString());
    }
    statusBar()->showMessage(text, 5000);
}

// Port set-up is blocked while a connection is in use or on its way. on_Connect passes true before
// the link is up, so onConnectTimer and onClientError have to pass false when it fails to come up.
void MainWindow::setConnectionActions(bool connected)
{
    enableAction(connectAct, !connected);
    enableAction(disconnectAct, connected);
    enableAction(rtuConfigAct, connected);
    enableAction(setupPortAct, !connected);
}

// All checks come before anything is created, so an early return leaves the client and the buttons
// as they were. After them the order is fixed: parameters, signals, then connectDevice(), because
// an error raised while the port opens is noticed only if the signals are already connected.
void MainWindow::on_Connect()
{
    const QString title = QStringLiteral("Открытие порта Modbus");
    if (modbusClient && modbusClient->state() == QModbusDevice::ConnectedState) {
        QMessageBox::information(this, title, QStringLiteral("Соединение уже установленно!!!"),
                                 QMessageBox::Ok);
        return;
    }

    const ConnectSettings &cs = connectSettings;
    QModbusClient *client = nullptr;
    if (cs.ConnectSerial) {
        const QStringList ports = serialPortNames();
        if (ports.isEmpty()) {
            QMessageBox::information(this, title, QStringLiteral("Не доступных портов"), QMessageBox::Ok);
            return;
        }
        if (ports.contains(cs.NamePort) && portBusy(cs.NamePort)) {
            QMessageBox::information(this, title, QStringLiteral("Порт уже используется"), QMessageBox::Ok);
            return;
        }
        if (!knownPortName(cs.NamePort)) {
            QString text = QStringLiteral("Неизвесное имя порта!");
            if (cs.AutoConnect)
                text += QStringLiteral("\r\n или нет соединения");
            QMessageBox::warning(this, QStringLiteral("Modbus устройства"), text);
            return;
        }

        client = new QModbusRtuSerialMaster(this);
        client->setConnectionParameter(QModbusDevice::SerialPortNameParameter, cs.NamePort);
        client->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, cs.BaudRate);
        client->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, cs.DataBits);
        QSerialPort::Parity parity = QSerialPort::NoParity;
        // The stored codes are not Qt's: here 1 is odd and 2 is even, while QSerialPort has 2 for
        // even and 3 for odd. Any other code means no parity. fillParamTable reads the same codes.
        switch (cs.Parity.toInt()) {
        case 1: parity = QSerialPort::OddParity; break;
        case 2: parity = QSerialPort::EvenParity; break;
        default: break;
        }
        client->setConnectionParameter(QModbusDevice::SerialParityParameter, parity);
        int stopBits = QSerialPort::OneStop;
        // A stored 1, like any code not listed, keeps one stop bit; 3 is one and a half. 0 is
        // passed on as -1, QSerialPort's value for an unknown setting.
        switch (cs.Stop.toInt()) {
        case 0: stopBits = -1; break;
        case 2: stopBits = QSerialPort::TwoStop; break;
        case 3: stopBits = QSerialPort::OneAndHalfStop; break;
        default: break;
        }
        client->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, stopBits);
    } else {
        client = new QModbusTcpClient(this);
        client->setConnectionParameter(QModbusDevice::NetworkAddressParameter, cs.TcpAddress);
        client->setConnectionParameter(QModbusDevice::NetworkPortParameter, cs.TcpPort.toInt());
    }
    // Set before the line is opened, because onClientError compares the client that failed with
    // this member and ignores any other.
    modbusClient = client;

    client->setTimeout(cs.TimeOut);
    client->setNumberOfRetries(cs.Retries);

    onShowError(QModbusDevice::NoError);

    connect(client, &QModbusDevice::errorOccurred, this, &MainWindow::onShowError);
    // Queued, so that on_Disconnect does not run inside the client's own error signal. The client
    // is captured because the member may point to a newer one when the call arrives.
    connect(client, &QModbusDevice::errorOccurred, this,
            [this, client](QModbusDevice::Error) { onClientError(client); }, Qt::QueuedConnection);
    connect(client, &QModbusDevice::stateChanged, this, &MainWindow::onStateChanged, Qt::DirectConnection);

    client->connectDevice();
    // Starts the watchdog for both kinds of connection. If a serial port fails to open, the queued
    // onClientError finds this timer running and leaves the warning and the buttons to
    // onConnectTimer.
    connectTimer->start();

    setConnectionActions(true);

    // StateList has four texts, for the states 0 to 3, and the test keeps the index within them.
    const int state = client->state();
    if (state >= 0 && state < 4)
        statusBar()->showMessage(StateList[state]);
}

// Runs from the event loop after the call that raised the error has
// returned. Only the current client closes the connection: an error of a
// client replaced by a later connect is shown and logged, nothing more.
// A connection that the error has already dropped (the peer went away)
// gets its actions back as after a disconnect, unless the watchdog still
// runs and will do so itself.
void MainWindow::onClientError(QModbusClient *client)
{
    qDebug().noquote() << QStringLiteral("!!! Error: %1").arg(client->errorString());
    if (client != modbusClient)
        return;
    if (client->state() == QModbusDevice::ConnectedState)
        on_Disconnect();
    else if (!connectTimer->isActive())
        setConnectionActions(false);
}

// Does nothing unless the line is open, so it can be called in any state, as onSetupPort,
// closeEvent and the destructor do. A client that is still connecting is left to the watchdog.
void MainWindow::on_Disconnect()
{
    if (!modbusClient || modbusClient->state() != QModbusDevice::ConnectedState)
        return;
    // Stopped first, so that the watchdog does not later complain about a connection that was
    // closed on purpose.
    connectTimer->stop();
    modbusClient->disconnectDevice();
    setConnectionActions(false);
}

// Runs directly from the error signal and only reports. Closing the line is the task of
// onClientError, which comes later from the event loop.
void MainWindow::onShowError(QModbusDevice::Error error)
{
    QString text;
    switch (error) {
    case QModbusDevice::NoError: text = QStringLiteral("Modbus-Ошибок нет"); break;
    case QModbusDevice::ReadError: text = QStringLiteral("Modbus-Ошибка чтения"); break;
    case QModbusDevice::WriteError: text = QStringLiteral("Modbus-Ошибка записи"); break;
    case QModbusDevice::ConnectionError: text = QStringLiteral("Modbus-Ошибка соединения"); break;
    case QModbusDevice::ConfigurationError: text = QStringLiteral("Modbus-Ошибка конфигурации"); break;
    case QModbusDevice::TimeoutError: text = QStringLiteral("Modbus-Ошибка таймаута"); break;
    case QModbusDevice::ProtocolError: text = QStringLiteral("Modbus-Ошибка протокола"); break;
    case QModbusDevice::ReplyAbortedError: text = QStringLiteral("Modbus-Ошибка! ответ прерван"); break;
    case QModbusDevice::UnknownError: text = QStringLiteral("Modbus-Неизвесная ошибка"); break;
    default: text = QStringLiteral("Ошибки порта"); break;
    }
    onStatusShow(text, 5000);
}

void MainWindow::onStateChanged(QModbusDevice::State state)
{
    switch (state) {
    case QModbusDevice::UnconnectedState: qDebug().noquote() << "Статус: Разъединение."; break;
    case QModbusDevice::ConnectingState: qDebug().noquote() << "Статус: Запрос на соединение."; break;
    case QModbusDevice::ConnectedState: qDebug().noquote() << "Статус: Соединение установленно."; break;
    case QModbusDevice::ClosingState: qDebug().noquote() << "Статус: Порт закрыт."; break;
    }
}

void MainWindow::onConnectTimer()
{
    // Stopped before the warning, because the message box runs an event loop in which this
    // repeating timer would fire again and open another box.
    connectTimer->stop();
    if (modbusClient && modbusClient->state() == QModbusDevice::ConnectedState)
        return;
    QMessageBox::warning(this, QStringLiteral("Контроль соединения"),
                         QStringLiteral("Превышенно время соединения или неверно указан порт!"),
                         QMessageBox::Ok);
    setConnectionActions(false);
}

// Waits without freezing the window: events are still handled, so other slots may run and change
// the state before this returns. 0 returns at once. -1 must not be passed, since QDeadlineTimer
// takes it as no limit.
void MainWindow::ms_delay(int mscount)
{
    const QDeadlineTimer deadline(mscount);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

// ---------------------------------------------------------------------------
// Request road

void MainWindow::onStatusShow(QString str, int t)
{
    // t is in milliseconds, and 0 keeps the message until the next one. The log takes every text
    // that comes through here; messages sent straight to the status bar do not enter it.
    statusBar()->showMessage(str, t);
    logList.append(str);
}

// dispatchReply looks at this code when a reply arrives, not when the request is sent. A panel
// therefore has to announce its code before it reads, and the code has to stay until the answer is
// in.
void MainWindow::onSetCurrentModul(int c_modul)
{
    panelCode = c_modul;
}

void MainWindow::onSetCurrentID(int id)
{
    slaveId = id;
    showCurrentID();
}

void MainWindow::onReadDataUnit(QModbusDataUnit unit)
{
    if (!modbusClient) {
        // The box clears its own flag, so that repeated reads without a client do not open one box
        // after another.
        if (warnNoClient) {
            QMessageBox::warning(this, QStringLiteral("Modbus устройство"), QStringLiteral("Порт не активен!"));
            warnNoClient = false;
        }
        return;
    }

    onStatusShow(QStringLiteral("Модуль ID: ") + QString::number(slaveId) + QStringLiteral(" читаем данные"),
                 1000);
    // Kept for the error text in onReadReadyUnit, as a failed reply may carry no data unit to take
    // the address from.
    lastReadAddress = unit.startAddress();

    if (sendRead(unit))
        return;

    // sendRead returned false, so there is no reply and no finished signal to wait for. The
    // failure has to be told here: to the status line, to the open frame and through
    // sendErrorRead.
    const QString text = QStringLiteral("Ошибка запроса! ID:%1 модуль %2 - ").arg(slaveId).arg(panelCode)
                         + modbusClient->errorString();
    onStatusShow(text, 5000);
    if (modulForm)
        modulForm->responseError(text);
    emit sendErrorRead();
}

void MainWindow::onWriteDataUnit(QModbusDataUnit unit)
{
    if (!modbusClient) {
        QMessageBox::warning(this, QStringLiteral("Modbus устройство"), QStringLiteral("Порт не активен!!!"));
        return;
    }

    // The reply returned belongs to the caller. One that has already finished will not signal
    // again, so it is released here; any other is released in writeReplyFinished.
    if (QModbusReply *reply = modbusClient->sendWriteRequest(unit, slaveId)) {
        onStatusShow(QStringLiteral("Запись в модуль %1 ID:%2 REG:0x%3 ADDR:%4 LEN:%5")
                         .arg(panelCode)
                         .arg(slaveId)
                         .arg(int(unit.registerType()))
                         .arg(toHex(unit.startAddress(), 4))
                         .arg(unit.valueCount()),
                     5000);
        if (reply->isFinished())
            reply->deleteLater();
        else
            connect(reply, &QModbusReply::finished, this, [this, reply] { writeReplyFinished(reply); });
        return;
    }

    onStatusShow(QStringLiteral("Write error: ") + modbusClient->errorString(), 5000);
    emit sendErrorWrite();
}

void MainWindow::writeReplyFinished(QModbusReply *reply)
{
    // Only failures are reported. A write that succeeds adds nothing to the line logged when it
    // was sent.
    const QModbusDevice::Error error = reply->error();
    if (error == QModbusDevice::ProtocolError) {
        const QModbusResponse response = reply->rawResult();
        // 0xff stays when the response holds no exception byte. A slave that refuses the register
        // address answers with exception 2, which is shown as 0x2.
        quint8 code = 0xff;
        if (response.isException() && response.dataSize() > 0)
            code = quint8(response.data().at(0));
        onStatusShow(QStringLiteral("Write response error: %1 (Mobus exception: 0x%2)")
                         .arg(reply->errorString())
                         .arg(int(code), 0, 16),
                     5000);
    } else if (error != QModbusDevice::NoError) {
        onStatusShow(QStringLiteral("Write response error: %1 (code: 0x%2)")
                         .arg(reply->errorString())
                         .arg(int(error), 0, 16),
                     5000);
    }
    reply->deleteLater();
}

// Sends the units one per tick of writeTimer, through onRtuTimer, so the first goes out after one
// interval and not at once. A new list takes the place of one that is still being sent. An empty
// list starts no timer.
void MainWindow::onWritePackets(QList<QModbusDataUnit> list)
{
    statusBar()->showMessage(QStringLiteral("Запись %1 регистра(ов)").arg(list.size()));
    writeList = list;
    packetCount = list.size();
    if (packetCount > 0) {
        writeTimer->setInterval(connectSettings.TimeWrite);
        packetIndex = 0;
        writeTimer->start();
    }
}

void MainWindow::onRtuTimer()
{
    // Three units take four ticks: three of them send and bring packetIndex to 3, and the fourth
    // finds it equal to packetCount, stops the timer and reports the end. That report means that
    // the units were handed on, not that the module has confirmed them.
    if (packetIndex < packetCount) {
        const QModbusDataUnit unit = writeList.at(packetIndex);
        // Advanced before the call, because onWriteDataUnit may open a message box, whose event
        // loop lets the timer tick again; that tick must not take the same unit.
        ++packetIndex;
        onWriteDataUnit(unit);
        return;
    }
    writeTimer->stop();
    onStatusShow(QStringLiteral("Обработка регистров закончена, ОК!"), 5000);
}

void MainWindow::onReadRawUnit(QModbusDataUnit unit)
{
    // Differs from onReadDataUnit in its failures: it warns at every call without a client and
    // does not emit sendErrorRead. A reply takes the same way back, through onReadReadyUnit.
    if (!modbusClient) {
        QMessageBox::warning(this, QStringLiteral("Modbus устройство"), QStringLiteral("Порт не активен!!!"));
        return;
    }
    onStatusShow(QStringLiteral("Modbus читаем данные"), 3000);

    if (sendRead(unit))
        return;

    const QString error = modbusClient->errorString();
    statusBar()->showMessage(QStringLiteral("Ошибка чтения: ") + error + QStringLiteral("-->"), 5000);
    if (modulForm)
        modulForm->responseError(error);
}

void MainWindow::onReadPackets(QList<QModbusDataUnit> list)
{
    readList = list;
    statusBar()->showMessage(QStringLiteral("Чтение %1 регистра(ов)").arg(list.size()));
}

void MainWindow::onRequestUnit(int c_modul, int addr)
{
    Q_UNUSED(c_modul)
    Q_UNUSED(addr)
}

// ---------------------------------------------------------------------------
// Reply dispatch

void MainWindow::dispatchReply(const QModbusDataUnit &unit)
{
    // Data for a code without an entry, or with no object in its entry, is dropped without a
    // message; onReadReadyUnit has already logged the reply by then.
    const auto it = receivers.constFind(panelCode);
    if (it == receivers.constEnd() || !it->object)
        return;
    it->deliver(it->object.data(), unit);
}

// Sends a read to the current slave; false when the client gave no reply
// object. A reply that comes back already finished is dropped.
bool MainWindow::sendRead(const QModbusDataUnit &unit)
{
    // Uses modbusClient without a test, so a caller has to check it first, as both read slots do.
    QModbusReply *reply = modbusClient->sendReadRequest(unit, slaveId);
    if (!reply)
        return false;
    if (reply->isFinished())
        delete reply;
    else
        watchRead(reply);
    return true;
}

// Qt's TCP client stops a request's time-out as soon as the header of its
// reply has arrived, so a reply whose body never follows would leave the
// read pending for good and the panel waiting. Every TCP read therefore gets
// a deadline of its own; past it the connection, whose byte stream is out of
// step, is closed, which fails the reply through the usual error path.
void MainWindow::watchRead(QModbusReply *reply)
{
    connect(reply, &QModbusReply::finished, this, &MainWindow::onReadReadyUnit);
    // For a serial line the client's own time-out is enough.
    if (!qobject_cast<QModbusTcpClient *>(modbusClient))
        return;
    // With a time-out of 500 ms and 3 retries this gives 500 * 4 + 1000 = 3000 ms: the first try,
    // three repeats and a second to spare, so that the client's own time-out comes first. qMax()
    // treats a negative setting as 0.
    const int deadline = qMax(connectSettings.TimeOut, 0) * (qMax(connectSettings.Retries, 0) + 1) + 1000;
    // The reply is the context of the timer call, so if it is deleted before the deadline the call
    // is dropped and the captured pointer is not used.
    QTimer::singleShot(deadline, reply, [this, reply] { onReadStalled(reply); });
}

void MainWindow::onReadStalled(QModbusReply *reply)
{
    // A finished reply can still exist for a moment, until deleteLater() takes effect, and that is
    // no stall.
    if (reply->isFinished())
        return;
    onStatusShow(QStringLiteral("Ответ модуля ID: %1 не получен, соединение закрыто").arg(slaveId), 5000);
    if (modbusClient && modbusClient->state() == QModbusDevice::ConnectedState)
        on_Disconnect();
}

void MainWindow::onReadReadyUnit()
{
    // The finished signal has no argument, so the reply is taken from sender(), which is null when
    // the slot is called directly.
    auto *reply = qobject_cast<QModbusReply *>(sender());
    if (!reply)
        return;

    if (reply->error() != QModbusDevice::NoError) {
        const QString text = QStringLiteral("Ошибка чтения рагистра: модуль %1 регистр 0x%2 - ")
                                 .arg(panelCode)
                                 .arg(toHex(quint32(lastReadAddress), 4))
                             + reply->errorString();
        onStatusShow(text, 5000);
        if (modulForm)
            modulForm->responseError(text);
        // The signal goes out only when the failed reply carries no data unit; the text above is
        // reported in either case.
        if (reply->result().registerType() == QModbusDataUnit::Invalid)
            emit sendErrorRead();
    } else {
        const QModbusDataUnit unit = reply->result();
        const QString text = replyLine(panelCode, slaveId, unit, QString());
        onStatusShow(text, 5000);
        if (modulForm)
            modulForm->statusShow(text);
        // Comes after the log and the frame have been told, so the reply line stands before
        // anything the panel reports while it handles the data.
        dispatchReply(unit);
    }
    // Deleted from the event loop and not here, since the reply is still in the middle of emitting
    // its finished signal.
    reply->deleteLater();
}

void MainWindow::onReadReadyUnit1()
{
    auto *reply = qobject_cast<QModbusReply *>(sender());
    if (!reply)
        return;

    const QModbusDataUnit unit = reply->result();
    const QString text = replyLine(panelCode, slaveId, unit, QStringLiteral("Invalid"));
    onStatusShow(text, 5000);
    if (modulForm)
        modulForm->statusShow(text);
    if (panelCode != 18 && panelCode != 152 && panelCode != 204)
        dispatchReply(unit);
    reply->deleteLater();
}

// ---------------------------------------------------------------------------
// Connection-parameter table

void MainWindow::fillParamTable(bool create)
{
    // Labels and values are matched by position alone. A row added here needs its value at the
    // same place in the array below, and the count of 10 has to change in every place that uses
    // it.
    static const char *const labels[10] = {
        "Порт", "Скорость", "Формат", "IP адрес", "IP порт",
        "Число запр.", "Таймаут чтения)", "Время записи", "Авто конект.", "Время ожид.",
    };

    // Meant for one call, from the constructor, and it has to come before any call with false,
    // which uses the model as it finds it.
    if (create) {
        paramModel = new QStandardItemModel(10, 2);
        paramModel->setHorizontalHeaderLabels({QStringLiteral("Параметр"), QStringLiteral("Значение")});
        for (int row = 0; row < 10; ++row)
            paramModel->setItem(row, 0, new QStandardItem(QString::fromUtf8(labels[row])));
        ui->tableView->setModel(paramModel);
        ui->tableView->verticalHeader()->hide();
    }

    const ConnectSettings &cs = connectSettings;
    const bool serial = cs.ConnectSerial;
    // 75 and 50 are QFont's bold and normal weights, so the rows of the connection type in use are
    // bold and those of the other are normal.
    const QFont serialFont(QStringLiteral("Arial"), 10, serial ? 75 : 50, false);
    const QFont tcpFont(QStringLiteral("Arial"), 10, serial ? 50 : 75, false);
    const QColor active(200, 220, 200);
    const QColor inactive(Qt::white);

    // Gives "8/N/1" for 8 data bits, parity code 0 and stop bits 1. A parity code other than 0, 1
    // or 2 adds nothing, which leaves "8/1".
    QString format = QString::number(cs.DataBits.toInt()) + QLatin1Char('/');
    switch (cs.Parity.toInt()) {
    case 0: format += QStringLiteral("N/"); break;
    case 1: format += QStringLiteral("Odd/"); break;
    case 2: format += QStringLiteral("Even/"); break;
    default: break;
    }
    format += cs.Stop.toString();

    const QString values[10] = {
        cs.NamePort,
        cs.BaudRate.toString(),
        format,
        cs.TcpAddress,
        cs.TcpPort.toString(),
        intToString(cs.Retries),
        intToString(cs.TimeOut),
        intToString(cs.TimeWrite),
        cs.AutoConnect ? QStringLiteral("Да") : QStringLiteral("Нет"),
        intToString(cs.TimeWait),
    };

    for (int row = 0; row < 10; ++row) {
        auto *item = new QStandardItem(values[row]);
        // Rows 0 to 2 describe the serial line, and rows 3 and 4 the TCP connection. The rows
        // after them keep the default font.
        if (row <= 2)
            item->setFont(serialFont);
        else if (row <= 4)
            item->setFont(tcpFont);
        if (row == 0) {
            item->setBackground(serial ? active : inactive);
            item->setForeground(QColor(Qt::black));
        } else if (row == 3) {
            item->setBackground(serial ? inactive : active);
            // Dark text on the fixed light background, in either colour theme.
            item->setForeground(QColor(Qt::black));
        }
        // The model owns its items, and setItem() deletes the one it replaces, so repeated
        // refreshes do not pile up items.
        paramModel->setItem(row, 1, item);
    }
}

QTableWidgetItem *MainWindow::nameItem(int address)
{
    // Creates a new item at each call, which belongs to the caller until it is put into a table.
    // An address without a known name gives an empty text.
    return new QTableWidgetItem(modulNames.value(address));
}
