// The main window's tool openers: the windows of the "Инструменты" and
// help menus (see mainwindow.cpp). Each tool action gets its slot in the
// action table of mainwindow_actions.cpp and its opener here.

#include "mainwindow.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QModbusClient>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

#include "aboutdialog.h"
#include "can_win.h"
#include "calibrator.h"
#include "dconform.h"
#include "linegate.h"
#include "logerdialog.h"
#include "mainterminal.h"
#include "multitester.h"
#include "rtu_win.h"
#include "rtuwidget.h"
#include "runlog.h"
#include "testerdialog.h"
#include "updatedefs.h"
#include "updatedialog.h"
#include "urlopener.h"

// The update dialog has no parent. The program ends only once it has
// started a checked installer; left by Esc, its close button or "Выход",
// it only closes.
void MainWindow::onUpDate()
{
    auto *dialog = new UpDateDialog(QStringLiteral("KXConfig"), QStringLiteral("2.3.1.2"), nullptr);
    // A failed check or download goes to the status bar and the run log,
    // Qt's own words after ours.
    connect(dialog, &UpDateDialog::sendStatus, this, &MainWindow::onStatusShow);
    dialog->exec();
    const bool started = dialog->installerStarted();
    dialog->deleteLater();
    if (started)
        close();
}

void MainWindow::onAbout()
{
    auto *about = new AboutDialog(this);
    about->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    about->setModal(true);
    about->exec();
    about->deleteLater();
}

void MainWindow::onShowLoger()
{
    auto *loger = new LogerDialog(this);
    loger->setLog(runLog());
    if (!logList->notice().isEmpty())
        loger->setWindowTitle(QStringLiteral("Файл логирования: ") + logList->notice());
    loger->exec();
    loger->deleteLater();
}

// When no browser takes the address, the user is told it, selectable, so
// that it can be opened by hand.
void MainWindow::onHelp()
{
    if (openExternalUrl(QUrl(MakerSite)))
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Помощь"),
                    QStringLiteral("Не удалось открыть браузер. Адрес сайта: %1").arg(MakerSite),
                    QMessageBox::Ok, this);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}

void MainWindow::onShowPlotter()
{
    if (modbusDevice()) {
        QMessageBox::information(this, QStringLiteral("KXConfig V2"), QStringLiteral("Плотер не доступен"));
    } else {
        QMessageBox::warning(this, QStringLiteral("KXConfig V2"),
                             QStringLiteral("Порт не активен! Установите соединение"));
    }
}

// A tool that takes the line closes the Modbus link; when it was up, the
// status bar (until the next message) and the run log say so, so that the
// user knows to connect again.
void MainWindow::closeLinkSaying(const QString &text)
{
    const bool connected = modbusClient && modbusClient->state() == QModbusDevice::ConnectedState;
    on_Disconnect();
    if (connected)
        onStatusShow(text, 0);
}

void MainWindow::yieldSerialLine(const QString &text)
{
    if (modbusClient && !lineGate->isSerial())
        return;
    closeLinkSaying(text);
}

// The DCON tools open the serial port themselves, so a serial Modbus link
// is closed first; the user connects again afterwards.
void MainWindow::onScaneDCON()
{
    yieldSerialLine(QStringLiteral("Сканер DCON занял порт, соединение разорвано: установите соединение заново"));
    auto *dialog = new DconForm;
    dialog->setPortSettings(connectSettings);
    dialog->setModal(true);
    dialog->exec();
    dialog->deleteLater();
}

// The calibrator takes the serial port for itself: a serial Modbus link
// is closed first, and the status bar and the run log say so.
void MainWindow::onCalibration()
{
    yieldSerialLine(QStringLiteral("Калибратор занял порт, соединение разорвано: установите соединение заново"));
    auto *dialog = new Calibrator(this);
    dialog->setPortSettings(connectSettings);
    dialog->exec();
    dialog->deleteLater();
}

// The RTU configurator works on a connection being set up as well; it is
// the receiver of panel code 10 while it is open.
void MainWindow::onRtuConfigurator()
{
    if (!modbusClient || modbusClient->state() == QModbusDevice::UnconnectedState) {
        QMessageBox::warning(this, QStringLiteral("Modbus RTU конфигуратор"),
                             QStringLiteral("Порт не активен! Установите соединение"));
        return;
    }
    auto *dialog = new RTU_Win(connectSettings.PathRtuFile, this);
    rtuWin = dialog;
    setReceiver(RTU_Win::PanelCode, dialog);
    panelCode = RTU_Win::PanelCode;
    dialog->setConnectList(scaneList);
    connectPanel(dialog);
    connect(this, &MainWindow::sendErrorRead, dialog, &RTU_Win::onErrorRead);
    dialog->setModal(true);
    dialog->exec();
    delete dialog;
}

// The register map editor opens only on a map it could read; it is the
// receiver of panel code 18 while it is open.
void MainWindow::onModbusEditorShow()
{
    const QString title = QStringLiteral("Modbus RTU редактор");
    if (!modbusClient || modbusClient->state() != QModbusDevice::ConnectedState) {
        QMessageBox::warning(this, title, QStringLiteral("Установите Modbus соединение!"));
        return;
    }
    auto *dialog = new RTUWidget(this);
    setReceiver(RTUWidget::PanelCode, dialog);
    connectPanel(dialog);
    connect(dialog, &RTUWidget::reConnect, this, &MainWindow::on_Connect);
    if (dialog->openFile(connectSettings.PathRtuFile))
        dialog->exec();
    else
        QMessageBox::warning(this, title, QStringLiteral("Ненайден файл регистров MB RTU *.xml"));
    delete dialog;
}

// The multimeter is the receiver of panel code 16 while it is open. Its
// rows are kept in multi.json in the program's folder: it shows those kept
// when it opens and writes them back when it closes. The link is closed
// after it, and the status bar and the run log say so: the next tool
// asks for a connection. A read it had out when it closed is no error.
void MainWindow::onMultiDialog()
{
    if (!modbusClient || modbusClient->state() != QModbusDevice::ConnectedState) {
        QMessageBox::information(this, QStringLiteral("Мультиметр Модуль"),
                                 QStringLiteral("Необходимо установить соединение!"));
        return;
    }
    auto *dialog = new MultiTester(this);
    setReceiver(MultiTester::PanelCode, dialog);
    connectPanel(dialog);
    connect(dialog, &MultiTester::reConnect, this, &MainWindow::on_Connect);
    connect(dialog, &MultiTester::showStatus, this, [this](const QString &text) { onStatusShow(text); });
    connect(this, &MainWindow::sendErrorRead, dialog, &MultiTester::onErrorRead);
    dialog->useListFile(QCoreApplication::applicationDirPath() + QStringLiteral("/multi.json"));
    dialog->exec();
    // Gone before the link closes: the read it had out, cut short then,
    // is one the user ended, not a read error.
    delete dialog;
    closeLinkSaying(QStringLiteral("Мультиметр закрыт, соединение разорвано: установите соединение заново"));
}

// The tester is the receiver of panel code 14 while it is open; the link
// stays open after it.
void MainWindow::onTesterDialog()
{
    if (!modbusClient || modbusClient->state() != QModbusDevice::ConnectedState) {
        QMessageBox::information(this, QStringLiteral("Тестер Модуль"),
                                 QStringLiteral("Необходимо установить соединение!"));
        return;
    }
    auto *dialog = new TesterDialog(this);
    setReceiver(TesterDialog::PanelCode, dialog);
    connectPanel(dialog);
    connect(this, &MainWindow::sendErrorRead, dialog, &TesterDialog::onErrorRead);
    dialog->exec();
    delete dialog;
}

// The terminal lives in a plain dialog that is destroyed once it closes,
// whichever way it was closed, so that its port is free again.
void MainWindow::onTerminalShow()
{
    yieldSerialLine(QStringLiteral("Терминал занял порт, соединение разорвано: установите соединение заново"));
    std::unique_ptr<QDialog> container(new QDialog(this, Qt::Dialog | Qt::WindowTitleHint));
    container->setWindowTitle(QStringLiteral("COM порт терминал"));
    container->setWindowIcon(QIcon(QStringLiteral(":/image/images/Corvane.ico")));
    container->setMinimumSize(800, 500);
    auto *layout = new QVBoxLayout(container.get());
    auto *terminal = new MainTerminal(container.get());
    layout->addWidget(terminal);
    connect(terminal, &MainTerminal::terminalClose, container.get(), &QDialog::close);
    container->exec();
}

// The configurator runs only with its object dictionary: without it
// nothing opens and the link stays as it is; with it a serial Modbus link
// is closed before the configurator takes its port.
void MainWindow::onCanConfigurator()
{
    const QString path = connectSettings.PathCanFile;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        QMessageBox::warning(this, QStringLiteral("CAN конфигуратор"),
                             QStringLiteral("Ненайден файл CANopen,\r настройте путь к файлу (Меню-Файл-Параметры)"));
        return;
    }
    yieldSerialLine(QStringLiteral("CAN конфигуратор занял порт, соединение разорвано: установите соединение заново"));
    qDebug() << "Path CAN" << path;
    CAN_Win dialog(path, this);
    dialog.exec();
}
