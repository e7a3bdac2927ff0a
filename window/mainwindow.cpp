// The main window's life: construction, shutdown and the accessors. Its
// other members are defined by concern: settings and connection in
// mainwindow_connection.cpp, the request road and the reply dispatch in
// mainwindow_road.cpp (both here in app/); the actions and menus, the panel
// openers, the module list and the tool openers in window/mainwindow_*.cpp.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>

#include "checkmarkstyle.h"
#include "enterguard.h"
#include "filesizesignal.h"
#include "lazyiconengine.h"
#include "messagebar.h"
#include "modulform.h"
#include "runlog.h"
#include "serialports.h"

namespace {

const QString LogFileName = QStringLiteral("logfile.txt");

const QString StyleSheetPath = QStringLiteral(":/image/Combinear/Combinear.qss");

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , logList(new RunLog(LogFileName, this))
{
    ignoreFileSizeSignal();
    ui->setupUi(this);
    // A long message keeps its end in view.
    setStatusBar(new MessageBar(this));
    // A log file that can no longer be written says so once, where the
    // user looks.
    connect(logList, &RunLog::stopped, this, [this](const QString &text) { onStatusShow(text, 0); });
    // Any message but a status tip ends the kept one.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString &text) {
        if (!showingTip && text != keptMessage)
            keptMessage.clear();
    });
    EnterGuard::install();

    setWindowTitle(QStringLiteral("Программа конфигурации KXConfig V%1").arg(QLatin1String(ProgramVersion)));
    setWindowIcon(QIcon(new LazyIconEngine(QStringLiteral(":/image/images/Corvane.ico"))));

    settings = new QSettings(QStringLiteral("Corvane"), QStringLiteral("KXConfigV22"), this);
    readSettings(settings, &connectSettings);

    setIconSize(QSize(48, 48));
    createModulOpeners();
    createActions();
    createToolBars();
    createMenus();

    // An unknown check box shows a dash in either theme.
    CheckMarkStyle::install();
    if (connectSettings.MainTeam) {
        QFile file(StyleSheetPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            const int end = bytes.indexOf('\0');
            qApp->setStyleSheet(QString::fromUtf8(end < 0 ? bytes : bytes.left(end)));
        }
    }

    if (!connectSettings.PathListModul.isEmpty())
        onLoadFileList(connectSettings.PathListModul);

    tabWidget = new QTabWidget(this);
    ui->layMain->addWidget(tabWidget);
    showModulPicture(QStringLiteral("Corvane"));

    // What start-up said so far is not part of the run log.
    logList->clear();

    showPortStatus();
    // A log that is not where it is looked for says where it went, once.
    if (!logList->notice().isEmpty())
        onStatusShow(logList->notice(), 0);
    // A list file loaded above that does not read cleanly says so now.
    tellUnreadList(connectSettings.PathListModul);
    fillParamTable(true);
    createTimers();

    if (connectSettings.ConnectSerial) {
        portList.clear();
        if (connectSettings.AutoConnect) {
            const QStringList ports = serialPortNames();
            const bool device = isSerialDevice(connectSettings.NamePort);
            if (ports.isEmpty() && !device) {
                QMessageBox::information(this, QStringLiteral("Авто коннект"),
                                         QStringLiteral("Не доступных портов"), QMessageBox::Ok);
            } else {
                portList = ports;
                if (device || portList.contains(connectSettings.NamePort))
                    on_Connect();
            }
        }
    }

    ui->modulList->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->modulList->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    on_Disconnect();
    writeTimer->deleteLater();

    delete ui;
    delete paramModel;
}

// ---------------------------------------------------------------------------
// Accessors

ModulForm *MainWindow::currentModulForm() const
{
    return modulForm.data();
}

QModbusClient *MainWindow::modbusDevice() const
{
    return modbusClient;
}

const ConnectSettings &MainWindow::currentSettings() const
{
    return connectSettings;
}

int MainWindow::currentModul() const
{
    return panelCode;
}

int MainWindow::currentID() const
{
    return slaveId;
}

QStringList MainWindow::runLog() const
{
    return logList->entries();
}

// ---------------------------------------------------------------------------
// Shutdown

void MainWindow::closeEvent(QCloseEvent *event)
{
    ConnectSettings copy = connectSettings;
    QString error;
    if (!writeSettings(settings, &copy, &error)) {
        onStatusShow(error);
        QMessageBox::warning(this, QStringLiteral("Настройки"), error);
    }
    if (modbusClient)
        on_Disconnect();
    event->accept();
}

// A tool bar button sends its status tip when the pointer enters it and an
// empty one when it leaves, which a tool's modal window makes it do right
// after the click: the message the click left (a tool took the port) must
// outlive that.
bool MainWindow::event(QEvent *event)
{
    if (event->type() != QEvent::StatusTip || keptMessage.isEmpty())
        return QMainWindow::event(event);
    const QString tip = static_cast<QStatusTipEvent *>(event)->tip();
    showingTip = true;
    statusBar()->showMessage(tip.isEmpty() ? keptMessage : tip);
    showingTip = false;
    return true;
}

void MainWindow::onExit()
{
    close();
}

void MainWindow::onEditModuls()
{
}
