// The main window's settings dialogs, Modbus connection and
// connection-parameter table (see mainwindow.cpp).

#include "mainwindow.h"

#include "linegate.h"
#include "rtuclient.h"
#include "ui_mainwindow.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFont>
#include <QHeaderView>
#include <QMessageBox>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QStandardItemModel>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>

#include "convert.h"
#include "modbuserrors.h"
#include "optiondialog.h"
#include "portdefs.h"
#include "serialports.h"
#include "setupport.h"

namespace {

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

void MainWindow::onSetupPort()
{
    // The dialog changes the line the client uses: close it first.
    on_Disconnect();

    auto *dialog = new SetupPort(this);
    dialog->setSettings(connectSettings);
    dialog->setStore(settings);
    if (dialog->exec() == 1) {
        connectSettings = dialog->connectSettings;
        fillParamTable(false);
        showPortStatus();
        // After the port's line, so that the status bar keeps it.
        if (!dialog->notSavedText().isEmpty())
            onStatusShow(dialog->notSavedText());
    }
    dialog->close();
    dialog->deleteLater();
}

void MainWindow::onOptionShow()
{
    auto *dialog = new OptionDialog(this);
    dialog->setSettings(connectSettings);
    dialog->setStore(settings);
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    if (dialog->exec() == 1) {
        connectSettings = dialog->connectSettings;
        if (!dialog->notSavedText().isEmpty())
            onStatusShow(dialog->notSavedText());
    }
    dialog->deleteLater();
}

// ---------------------------------------------------------------------------
// Connection

void MainWindow::createTimers()
{
    lineGate = new LineGate(this);
    connect(lineGate, &LineGate::answeredLate, this, &MainWindow::onLateAnswer);
    connect(lineGate, &LineGate::waitingForLate, this, &MainWindow::onWaitingForLate);
    connect(lineGate, &LineGate::unexplainedAnswer, this, &MainWindow::onUnexplainedAnswer);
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
    enableAction(connectAct, !connected);
    enableAction(disconnectAct, connected);
    enableAction(rtuConfigAct, connected);
    enableAction(setupPortAct, !connected);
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
        // A port the system lists is not the only one: a link to it (the
        // stable names under /dev/serial), a pseudo-terminal, the port of a
        // driver the list does not know are devices too.
        const QStringList ports = serialPortNames();
        const bool device = isSerialDevice(cs.NamePort);
        if (ports.isEmpty() && !device) {
            QMessageBox::information(this, title, QStringLiteral("Не доступных портов"), QMessageBox::Ok);
            return;
        }
        if (ports.contains(cs.NamePort) && portBusy(cs.NamePort)) {
            QMessageBox::information(this, title, QStringLiteral("Порт уже используется"), QMessageBox::Ok);
            return;
        }
        if (!device && !isWindowsPortName(cs.NamePort)) {
            QString text = QStringLiteral("Неизвесное имя порта!");
            if (cs.AutoConnect)
                text += QStringLiteral("\r\n или нет соединения");
            text += QStringLiteral("\r\nНет последовательного порта: ") + cs.NamePort;
            QMessageBox::warning(this, QStringLiteral("Modbus устройства"), text);
            return;
        }

        client = new RtuClient(this);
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
    // Over a serial line the road's gate retries; over TCP the client.
    client->setNumberOfRetries(cs.ConnectSerial ? 0 : cs.Retries);
    lineGate->attach(client, cs.ConnectSerial, cs.Retries);

    onShowError(QModbusDevice::NoError);

    connect(client, &QModbusDevice::errorOccurred, this, &MainWindow::onShowError);
    connect(client, &QModbusDevice::errorOccurred, this,
            [this, client](QModbusDevice::Error) { onClientError(client); }, Qt::QueuedConnection);
    connect(client, &QModbusDevice::stateChanged, this, &MainWindow::onStateChanged, Qt::DirectConnection);
    // The time limit is the connection's: once it stands, a link lost
    // later is told as lost, never as a connection that took too long.
    connect(client, &QModbusDevice::stateChanged, this, [this, client](QModbusDevice::State state) {
        if (state == QModbusDevice::ConnectedState && client == modbusClient)
            connectTimer->stop();
    });

    client->connectDevice();
    if (client->state() != QModbusDevice::ConnectedState)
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
    onStatusShow(modbusErrorText(error), 5000);
}

void MainWindow::onStateChanged(QModbusDevice::State state)
{
    switch (state) {
    case QModbusDevice::UnconnectedState: qDebug().noquote() << "Статус: Разъединение."; break;
    case QModbusDevice::ConnectingState: qDebug().noquote() << "Статус: Запрос на соединение."; break;
    case QModbusDevice::ConnectedState:
        qDebug().noquote() << "Статус: Соединение установленно.";
        break;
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
        // The port or address in use stands out: dark text on a fixed light
        // green in either colour theme. The other shows as every cell does.
        if ((row == 0 && serial) || (row == 3 && !serial)) {
            item->setBackground(active);
            item->setForeground(QColor(Qt::black));
        }
        paramModel->setItem(row, 1, item);
    }
    fitListColumn();
}

// The column of the module list is as wide as its title and the
// parameter table's texts need, in the theme in force, so that none of
// them is cut.
void MainWindow::fitListColumn()
{
    QTableView *table = ui->tableView;
    const QList<QWidget *> column = {ui->labList, ui->modulList, ui->label, table};
    for (QWidget *w : column)
        w->ensurePolished();
    table->resizeColumnsToContents();
    // A long port name (a /dev/serial/by-id path) does not widen the pane:
    // the column is no wider than its other values and a usual port name
    // need, and the name is cut short in the middle, whole in its tool tip.
    table->setTextElideMode(Qt::ElideMiddle);
    QStandardItem *port = paramModel->item(0, 1);
    const QString name = port->text();
    port->setText(QStringLiteral("/dev/ttyUSB10"));
    int widest = std::max(table->sizeHintForIndex(port->index()).width(), table->horizontalHeader()->sectionSizeHint(1));
    port->setText(name);
    for (int row = 1; row < paramModel->rowCount(); ++row)
        widest = std::max(widest, table->sizeHintForIndex(paramModel->index(row, 1)).width());
    if (table->columnWidth(1) > widest)
        table->setColumnWidth(1, widest);
    port->setToolTip(name);
    // Some air beside the texts: a theme may draw a cell's text a little
    // narrower than the cell's own size hint.
    const int air = table->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    int width = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < paramModel->columnCount(); ++c) {
        table->setColumnWidth(c, table->columnWidth(c) + air);
        width += table->columnWidth(c);
    }
    width = std::max({width, ui->labList->sizeHint().width(), ui->label->sizeHint().width(), 210});
    for (QWidget *w : column)
        w->setFixedWidth(width);
}
