#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHeaderView>
#include <QMessageBox>
#include <QModbusPdu>
#include <QModbusReply>
#include <QModbusRtuSerialMaster>
#include <QModbusTcpClient>
#include <QPixmap>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSettings>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidgetItem>
#include <QTimer>
#include <QToolBar>
#include <QVariant>

#include "convert.h"
#include "modulform.h"
#include "portdefs.h"
#include "serialports.h"

namespace {

const QString ProgramVersion = QStringLiteral("2.3.1.2");
const QString LogFileName = QStringLiteral("logfile.txt");
const QString LogoPath = QStringLiteral(":/image/images/logo.png");
const QString StyleSheetPath = QStringLiteral(":/image/Combinear/Combinear.qss");

// Names of the register types in the reply line.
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

// A serial device name the program will try to open: Windows COM ports
// and the Linux serial, USB-serial and USB-modem devices.
bool knownPortName(const QString &name)
{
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
    return false;
}

} // namespace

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
    createActions();
    createToolBars();
    createMenus();

    if (connectSettings.MainTeam) {
        QFile file(StyleSheetPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            const int end = bytes.indexOf('\0');
            qApp->setStyleSheet(QString::fromUtf8(end < 0 ? bytes : bytes.left(end)));
        }
    }

    // The scan list named by PathListModul is loaded here.

    tabWidget = new QTabWidget(this);
    ui->layMain->addWidget(tabWidget);
    showModulPicture(QStringLiteral("Corvane"));

    logList.clear();

    showPortStatus();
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
                if (portList.contains(connectSettings.NamePort))
                    on_Connect();
            }
        }
    }

    ui->modulList->setContextMenuPolicy(Qt::CustomContextMenu);
}

MainWindow::~MainWindow()
{
    on_Disconnect();
    writeTimer->deleteLater();

    QFile file(LogFileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        for (const QString &line : qAsConst(logList)) {
            file.write(line.toUtf8());
            file.write("\n");
        }
        file.close();
    }

    delete ui;
    delete paramModel;
}

// ---------------------------------------------------------------------------
// Accessors

QObject *MainWindow::receiverFor(int code) const
{
    const auto it = receivers.constFind(code);
    return it == receivers.constEnd() ? nullptr : it->object.data();
}

void MainWindow::setModulForm(ModulForm *form)
{
    modulForm = form;
    setReceiver(ModulForm::PanelCode, form);
}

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
    return logList;
}

// ---------------------------------------------------------------------------
// Window, actions, shutdown

void MainWindow::createActions()
{
    setupPortAct = new QAction(QIcon(QStringLiteral(":/image/images/settings.png")),
                               QStringLiteral("&Настройка портов"), this);
    setupPortAct->setShortcut(QKeySequence(QStringLiteral("--------")));
    setupPortAct->setStatusTip(QStringLiteral("Настройка соединения"));

    connectAct = new QAction(QIcon(QStringLiteral(":/image/images/connect.png")),
                             QStringLiteral("&Открыть порт Modbus"), this);
    connectAct->setStatusTip(QStringLiteral("Открыть порт Modbus"));
    connect(connectAct, &QAction::triggered, this, &MainWindow::on_Connect);

    disconnectAct = new QAction(QIcon(QStringLiteral(":/image/images/disconnect.png")),
                                QStringLiteral("&Закрыть порт Modbus"), this);
    disconnectAct->setShortcut(QKeySequence(QStringLiteral("--------")));
    disconnectAct->setStatusTip(QStringLiteral("Закрыт порт Modbus"));
    connect(disconnectAct, &QAction::triggered, this, &MainWindow::on_Disconnect);

    rtuConfigAct = new QAction(QIcon(QStringLiteral(":/image/images/RTUMB.png")),
                               QStringLiteral("RTU Конфигуратор"), this);
    rtuConfigAct->setStatusTip(QStringLiteral("RTU конфигуратор"));
}

void MainWindow::createToolBars()
{
    QToolBar *connectionBar = addToolBar(QStringLiteral("&Connection"));
    connectionBar->addAction(connectAct);
    connectionBar->addSeparator();
    connectionBar->addAction(disconnectAct);
}

void MainWindow::createMenus()
{
}

void MainWindow::showModulPicture(QString text)
{
    while (tabWidget->count() > 0) {
        QWidget *page = tabWidget->widget(0);
        tabWidget->removeTab(0);
        page->deleteLater();
    }

    QPixmap picture(LogoPath);
    auto *view = new QGraphicsView(this);
    auto *scene = new QGraphicsScene(view);
    scene->addPixmap(picture);
    scene->setSceneRect(picture.rect());
    view->setScene(scene);
    tabWidget->addTab(view, text);
}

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
// Connection

void MainWindow::createTimers()
{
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

void MainWindow::setConnectionActions(bool connected)
{
    connectAct->setEnabled(!connected);
    disconnectAct->setEnabled(connected);
    rtuConfigAct->setEnabled(connected);
    setupPortAct->setEnabled(!connected);
}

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
        for (const QString &port : ports) {
            if (port == cs.NamePort && portBusy(port)) {
                QMessageBox::information(this, title, QStringLiteral("Порт уже используется"),
                                         QMessageBox::Ok);
                return;
            }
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
        switch (cs.Parity.toInt()) {
        case 1: parity = QSerialPort::OddParity; break;
        case 2: parity = QSerialPort::EvenParity; break;
        default: break;
        }
        client->setConnectionParameter(QModbusDevice::SerialParityParameter, parity);
        int stopBits = QSerialPort::OneStop;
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
    modbusClient = client;

    client->setTimeout(cs.TimeOut);
    client->setNumberOfRetries(cs.Retries);

    onShowError(QModbusDevice::NoError);

    connect(client, &QModbusDevice::errorOccurred, this, &MainWindow::onShowError);
    connect(client, &QModbusDevice::errorOccurred, this,
            [this, client](QModbusDevice::Error) { onClientError(client); }, Qt::QueuedConnection);
    connect(client, &QModbusDevice::stateChanged, this, &MainWindow::onStateChanged, Qt::DirectConnection);

    client->connectDevice();
    connectTimer->start();

    setConnectionActions(true);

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

void MainWindow::on_Disconnect()
{
    if (!modbusClient || modbusClient->state() != QModbusDevice::ConnectedState)
        return;
    connectTimer->stop();
    modbusClient->disconnectDevice();
    setConnectionActions(false);
}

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
    connectTimer->stop();
    if (modbusClient && modbusClient->state() == QModbusDevice::ConnectedState)
        return;
    QMessageBox::warning(this, QStringLiteral("Контроль соединения"),
                         QStringLiteral("Превышенно время соединения или неверно указан порт!"),
                         QMessageBox::Ok);
    setConnectionActions(false);
}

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
    statusBar()->showMessage(str, t);
    logList.append(str);
}

void MainWindow::onSetCurrentModul(int c_modul)
{
    panelCode = c_modul;
}

void MainWindow::onSetCurrentID(int id)
{
    slaveId = id;
    onStatusShow(QStringLiteral("Текущий ID: ") + QString::number(id), 5000);
}

void MainWindow::onReadDataUnit(QModbusDataUnit unit)
{
    if (!modbusClient) {
        if (warnNoClient) {
            QMessageBox::warning(this, QStringLiteral("Modbus устройство"), QStringLiteral("Порт не активен!"));
            warnNoClient = false;
        }
        return;
    }

    onStatusShow(QStringLiteral("Модуль ID: ") + QString::number(slaveId) + QStringLiteral(" читаем данные"),
                 1000);
    lastReadAddress = unit.startAddress();

    if (QModbusReply *reply = modbusClient->sendReadRequest(unit, slaveId)) {
        if (reply->isFinished())
            delete reply;
        else
            connect(reply, &QModbusReply::finished, this, &MainWindow::onReadReadyUnit);
        return;
    }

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
    const QModbusDevice::Error error = reply->error();
    if (error == QModbusDevice::ProtocolError) {
        const QModbusResponse response = reply->rawResult();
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
    if (packetIndex < packetCount) {
        const QModbusDataUnit unit = writeList.at(packetIndex);
        ++packetIndex;
        onWriteDataUnit(unit);
        return;
    }
    writeTimer->stop();
    onStatusShow(QStringLiteral("Обработка регистров закончена, ОК!"), 5000);
}

void MainWindow::onReadRawUnit(QModbusDataUnit unit)
{
    if (!modbusClient) {
        QMessageBox::warning(this, QStringLiteral("Modbus устройство"), QStringLiteral("Порт не активен!!!"));
        return;
    }
    onStatusShow(QStringLiteral("Modbus читаем данные"), 3000);

    if (QModbusReply *reply = modbusClient->sendReadRequest(unit, slaveId)) {
        if (reply->isFinished())
            delete reply;
        else
            connect(reply, &QModbusReply::finished, this, &MainWindow::onReadReadyUnit);
        return;
    }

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
    const auto it = receivers.constFind(panelCode);
    if (it == receivers.constEnd() || !it->object)
        return;
    it->deliver(it->object.data(), unit);
}

void MainWindow::onReadReadyUnit()
{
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
        if (reply->result().registerType() == QModbusDataUnit::Invalid)
            emit sendErrorRead();
    } else {
        const QModbusDataUnit unit = reply->result();
        const QString text = QStringLiteral("Ответ модуля MID: %1 SlaveID: %2 REG: %3 ADDR: 0x%4 LEN: %5")
                                 .arg(panelCode)
                                 .arg(slaveId)
                                 .arg(regTypeName(unit.registerType(), QString()))
                                 .arg(toHex(unit.startAddress(), 4))
                                 .arg(unit.valueCount());
        onStatusShow(text, 5000);
        if (modulForm)
            modulForm->statusShow(text);
        dispatchReply(unit);
    }
    reply->deleteLater();
}

void MainWindow::onReadReadyUnit1()
{
    auto *reply = qobject_cast<QModbusReply *>(sender());
    if (!reply)
        return;

    const QModbusDataUnit unit = reply->result();
    const QString text = QStringLiteral("Ответ модуля MID: %1 SlaveID: %2 REG: %3 ADDR: 0x%4 LEN: %5")
                             .arg(panelCode)
                             .arg(slaveId)
                             .arg(regTypeName(unit.registerType(), QStringLiteral("Invalid")))
                             .arg(toHex(unit.startAddress(), 4))
                             .arg(unit.valueCount());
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
    static const char *const labels[10] = {
        "Порт", "Скорость", "Формат", "IP адрес", "IP порт",
        "Число запр.", "Таймаут чтения)", "Время записи", "Авто конект.", "Время ожид.",
    };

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
    const QFont serialFont(QStringLiteral("Arial"), 10, serial ? 75 : 50, false);
    const QFont tcpFont(QStringLiteral("Arial"), 10, serial ? 50 : 75, false);
    const QColor active(200, 220, 200);
    const QColor inactive(Qt::white);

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
        if (row <= 2)
            item->setFont(serialFont);
        else if (row <= 4)
            item->setFont(tcpFont);
        if (row == 0) {
            item->setBackground(serial ? active : inactive);
            item->setForeground(QColor(Qt::black));
        } else if (row == 3) {
            item->setBackground(serial ? inactive : active);
        }
        paramModel->setItem(row, 1, item);
    }
}

QTableWidgetItem *MainWindow::nameItem(int address)
{
    return new QTableWidgetItem(modulNames.value(address));
}
