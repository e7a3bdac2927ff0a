/*
 * Joins a serial port to a console widget: what the console emits is written to the port, and what
 * the port receives is shown in the console. The port's open state is the one the slots go by, and
 * opening or closing it through the tool bar switches the console and the actions along with it.
 * The dialog's settings are read only on opening, so a change made while the port is open waits
 * for the next open. A failure of the open port ends in the same closing path as the close action.
 */
#include "mainterminal.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QToolBar>
#include <QVBoxLayout>

#include "console.h"
#include "settingsdialog.h"

// The dialog gets no parent and is owned by the unique_ptr alone; the other widgets and the port
// are children of the terminal.
MainTerminal::MainTerminal(QWidget *parent)
    : QWidget(parent)
    , settingsDialog(new SettingsDialog)
    , statusLabel(new QLabel(this))
    , console(new Console(this))
    , serialPort(new QSerialPort(this))
{
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    console->setObjectName(QStringLiteral("console"));
    console->setEnabled(false);

    // Has to exist before the first newAction(), which adds each action to it; the order of those
    // calls is the order of the buttons.
    toolBar = new QToolBar(this);
    auto *layout = new QVBoxLayout(this);
    setupAction = newAction("setupAction", "settings.png", QStringLiteral("&Настройка портов"));
    openAction = newAction("openAction", "connect.png", QStringLiteral("&Открыть COM порт"));
    closeAction = newAction("closeAction", "disconnect.png", QStringLiteral("&Закрыть COM порт"));
    clearAction = newAction("clearAction", "clear.png", QStringLiteral("&Очистить консоль"));
    quitAction = newAction("quitAction", "application-exit.png", QStringLiteral("&Закрыть терминал"));
    layout->addWidget(toolBar);
    layout->addWidget(console);
    layout->addWidget(statusLabel);

    openAction->setEnabled(true);
    quitAction->setEnabled(true);
    setupAction->setEnabled(true);
    closeAction->setEnabled(false);

    connect(serialPort, &QSerialPort::readyRead, this, &MainTerminal::readData);
    connect(serialPort, &QSerialPort::errorOccurred, this, &MainTerminal::handleError);
    connect(console, &Console::getData, this, &MainTerminal::writeData);
    connect(openAction, &QAction::triggered, this, &MainTerminal::openSerialPort);
    connect(closeAction, &QAction::triggered, this, &MainTerminal::closeSerialPort);
    connect(quitAction, &QAction::triggered, this, &MainTerminal::onQuit);
    connect(clearAction, &QAction::triggered, console, &Console::clear);
    connect(setupAction, &QAction::triggered, this, &MainTerminal::settingPortTerminal);
}

MainTerminal::~MainTerminal()
{
    // The slots are cut off first, so nothing the port emits while closing, or when it is deleted
    // later as a child, reaches a terminal already being destroyed.
    serialPort->disconnect(this);
    if (serialPort->isOpen())
        serialPort->close();
}

QAction *MainTerminal::newAction(const char *name, const char *icon, const QString &text)
{
    auto *action = new QAction(QIcon(QStringLiteral(":/image/images/") + QLatin1String(icon)), text, this);
    action->setObjectName(QLatin1String(name));
    toolBar->addAction(action);
    return action;
}

void MainTerminal::openSerialPort()
{
    if (serialPort->isOpen())
        return;
    const SerialSettings p = settingsDialog->portSettings();
    serialPort->setPortName(p.portName);
    serialPort->setBaudRate(p.baud, QSerialPort::AllDirections);
    serialPort->setDataBits(p.dataBits);
    serialPort->setParity(p.parity);
    serialPort->setStopBits(p.stopBits);
    serialPort->setFlowControl(p.flowControl);
    if (serialPort->open(QIODevice::ReadWrite)) {
        console->setEnabled(true);
        console->setEcho(true);
        console->setLocalEcho(p.localEcho);
        openAction->setEnabled(false);
        closeAction->setEnabled(true);
        // One arg() call with all six texts replaces the markers in a single pass, so a "%"
        // sequence inside a port name is not expanded again.
        statusLabel->setText(QStringLiteral("Connected to %1 : %2, %3, %4, %5, %6")
                                 .arg(p.portName, p.baudText, p.dataBitsText, p.parityText,
                                      p.stopBitsText, p.flowControlText));
    } else {
        // A failed open also emits errorOccurred, but handleError() returns early as the port is
        // not open, so this is the only box. The actions stay as they were, ready for another try.
        QMessageBox::critical(this, QStringLiteral("Отказано в доступе"), serialPort->errorString());
        statusLabel->setText(QStringLiteral("Ошибка открытия COM порта"));
    }
}

void MainTerminal::closeSerialPort()
{
    if (!serialPort->isOpen())
        return;
    serialPort->close();
    console->setEnabled(false);
    console->setEcho(false);
    openAction->setEnabled(true);
    closeAction->setEnabled(false);
    statusLabel->setText(QStringLiteral("Порт закрыт"));
}

void MainTerminal::writeData(QByteArray data)
{
    if (serialPort->isOpen())
        serialPort->write(data);
}

void MainTerminal::readData()
{
    console->showData(serialPort->readAll());
}

void MainTerminal::onQuit()
{
    if (serialPort->isOpen())
        serialPort->close();
    close();
    emit terminalClose(0);
}

void MainTerminal::settingPortTerminal()
{
    // exec() runs its own event loop, so an open port goes on receiving while the dialog is up.
    settingsDialog->exec();
}

void MainTerminal::handleError(QSerialPort::SerialPortError error)
{
    // Other errors, such as an unsupported setting, leave the port open.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError
        && error != QSerialPort::WriteError)
        return;
    if (!serialPort->isOpen())
        return;
    // Copied before closing, because close() clears the port's error string. Closing comes before
    // the box, whose event loop could deliver further errors: they find the port closed and return
    // above.
    const QString reason = serialPort->errorString();
    closeSerialPort();
    QMessageBox::critical(this, QStringLiteral("Сообщение об ошибке"), reason);
}
