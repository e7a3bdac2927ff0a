// The main window's panel openers and the module-type dispatcher (see
// mainwindow.cpp).

#include "mainwindow.h"

#include <QAction>
#include <QInputDialog>
#include <QMessageBox>

#include "ai4_modul.h"
#include "modulform.h"
#include "sg_modul.h"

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
    modulOpeners.insert(200, [this] { open1SG(true); });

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

int getModulID()
{
    bool ok = false;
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
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const auto opener = modulOpeners.constFind(action->data().toInt());
    if (opener != modulOpeners.constEnd())
        (*opener)();
}

// ---------------------------------------------------------------------------
// Panel openers

// The notice of the openers that need a client object.
bool MainWindow::hasClient(const QString &title)
{
    if (modbusClient)
        return true;
    QMessageBox::information(nullptr, title, QStringLiteral("Порт не активен!"));
    return false;
}

// The address prompt; a cancel leaves -1 as the current slave address.
bool MainWindow::askModulID()
{
    slaveId = getModulID();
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
    setModulForm(frame);
    connectPanel(frame);
    connect(frame, &ModulForm::reConnect, this, &MainWindow::on_Connect);
    return frame;
}

// Runs the frame modally; its panels go with it when it closes.
void MainWindow::runFrame(ModulForm *frame)
{
    frame->setModal(true);
    frame->exec();
    delete frame;
    setModulForm(nullptr);
}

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

void MainWindow::open1SG(bool askId)
{
    if (!hasClient(QStringLiteral("Модуль ZO-1VI")))
        return;
    if (askId && !askModulID())
        return;
    showCurrentID();

    ModulForm *frame = createFrame(QStringLiteral("Конфигурация модуля KX1SG"), true);
    frame->setTitle(QStringLiteral("Модуль ввода сигналов тензодатчиков"), false, false);

    auto *panel = new SG_Modul(frame);
    setReceiver(200, panel);
    connectThree(panel);
    frame->addPanel(panel, QStringLiteral("KX1SG"));

    runFrame(frame);
}
