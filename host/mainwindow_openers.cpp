// The main window's panel openers and the module-type dispatcher (see
// mainwindow.cpp).

#include "mainwindow.h"

#include <QAction>
#include <QInputDialog>
#include <QMessageBox>

#include "ai4_modul.h"
#include "ai_modul.h"
#include "modulform.h"
#include "pid_modul.h"
#include "pid_ploter.h"
#include "sg_modul.h"
#include "ti_modul.h"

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
    modulOpeners.insert(120, [this] { open8AI(true); });
    modulOpeners.insert(123, [this] { open8TI(); });
    modulOpeners.insert(131, [this] { openZRT4AI(); });
    modulOpeners.insert(132, [this] { openZRT4TI(); });
    modulOpeners.insert(200, [this] { open1SG(true); });
    modulOpeners.insert(520, [this] { open8AIn3(); });
    modulOpeners.insert(523, [this] { open8TIn2(); });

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
        {QStringLiteral("8AI"), QStringLiteral("8AIn3"), [this] { open8AI(false); },
         [this] { open8AIn3(); }},
        {QStringLiteral("8TI"), QStringLiteral("8TIn2"), [this] { open8TI(); },
         [this] { open8TIn2(); }},
        {QStringLiteral("4RTD"), QStringLiteral("4RTDn3"), {}, {}},
        {QStringLiteral("7016"), QString(), [this] { open1SG(false); }, {}},
        {QStringLiteral("ZR2RTD"), QString(), {}, {}},
        {QStringLiteral("ZRT4AI"), QString(), [this] { openZRT4AI(); }, {}},
        {QStringLiteral("ZRT4TI"), QString(), [this] { openZRT4TI(); }, {}},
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

void MainWindow::wireTab(QObject *panel, ModulForm *frame, TabWiring wiring)
{
    switch (wiring) {
    case TabWiring::None:
        break;
    case TabWiring::AllSix:
        connectPanel(panel);
        break;
    case TabWiring::Three:
        connectThree(panel);
        break;
    case TabWiring::ReadAndCode:
        connect(panel, SIGNAL(readDataUnit(QModbusDataUnit)), this, SLOT(onReadDataUnit(QModbusDataUnit)));
        connect(panel, SIGNAL(setCurrentModul(int)), this, SLOT(onSetCurrentModul(int)));
        break;
    case TabWiring::Relay:
    case TabWiring::RelayAll:
        connect(panel, SIGNAL(writeDataUnit(QModbusDataUnit)), frame, SIGNAL(writeDataUnit(QModbusDataUnit)));
        connect(panel, SIGNAL(readDataUnit(QModbusDataUnit)), frame, SIGNAL(readDataUnit(QModbusDataUnit)));
        if (wiring == TabWiring::Relay)
            connect(panel, SIGNAL(setCurrentModul(int)), this, SLOT(onSetCurrentModul(int)));
        else
            connect(panel, SIGNAL(setCurrentModul(int)), frame, SIGNAL(setCurrentModul(int)));
        break;
    }
}

// ---------------------------------------------------------------------------
// The frames and tabs tables
//
// A frame opener is a row of FrameRows and its tabs are the rows of TabRows
// under the same opener name, in the order they are added. A new opener is
// a row in each table and a member that calls openFrame with its name:
//     {"open4AO", nullptr, false, false, "VI4VE", true, "4х аналоговых выходов", false, false, 0, 0},
//     {"open4AO", "[Аналоговые выходы]", tab<AO_Modul, 125>, Wiring::Three},

namespace {

// A frame: the notice title when it needs a client (null: it opens
// without one), the address prompt (with askId) and the "Текущий ID: "
// message, the frame name and auto-read, the caption (null: setTitle is
// not called) with its noProtocol / noFormat flags, and the minimum
// width and maximum height (0: none).
struct FrameRow
{
    const char *opener;
    const char *clientTitle;
    bool prompt;
    bool showId;
    const char *name;
    bool autoRead;
    const char *caption;
    bool noProtocol;
    bool noFormat;
    int minWidth;
    int maxHeight;
};

const FrameRow FrameRows[] = {
    {"openZRT4AI", nullptr, false, false, "Конфигурация модуля ZRT4AI", true,
     "Измерительного преобразователя ZRT-4AI-M", true, true, 0, 0},
    {"open1SG", "Модуль ZO-1VI", true, true, "Конфигурация модуля KX1SG", true,
     "Модуль ввода сигналов тензодатчиков", false, false, 0, 0},
    {"open8TI", nullptr, false, false, "KX8TI", true, "8-ми входов термопар", false, true, 900, 0},
    {"open8AI", nullptr, false, false, "DE8VE", true, "8(16) аналоговых входов", false, false, 900, 0},
    {"openZRT4TI", "Модуль ZRT4TI", false, false, "Конфигурация модуля ZRT-4TI-M", true,
     "Термопар и искробарьерами", true, false, 0, 0},
    {"open8TIn2", nullptr, false, false, "RE8DId2", true, "8-ми входов термопар", false, true, 900, 0},
    {"open8AIn3", nullptr, false, false, "VA8VIv3", true, "8(16) аналоговых входов", false, false, 900, 0},
};

// The usual tab: a panel of type Panel made with the frame as its parent
// and registered under its reply codes.
template <class Panel, int... Codes>
QWidget *tab(MainWindow *w, ModulForm *frame)
{
    auto *panel = new Panel(frame);
    (w->setReceiver(Codes, panel), ...);
    return panel;
}

// A thermocouple panel of `Channels` inputs.
template <unsigned char Channels>
QWidget *thermocoupleTab(MainWindow *w, ModulForm *frame)
{
    auto *panel = new TI_Modul(frame, Channels);
    w->setReceiver(123, panel);
    w->setReceiver(132, panel);
    return panel;
}

// The analog input panel of the first generation also hears of every
// failed read of the main window.
QWidget *analogInputTab(MainWindow *w, ModulForm *frame)
{
    auto *panel = new AI_Modul(frame);
    w->setReceiver(120, panel);
    QObject::connect(w, &MainWindow::sendErrorRead, panel, &AI_Modul::onErrorRead);
    return panel;
}

// The regulator with trend chart for `Chanels` input channels; the range
// of channel 0 of the frame's input panel (made before it) presets the
// chart.
template <int Chanels, class Input>
QWidget *ploterTab(MainWindow *w, ModulForm *frame)
{
    auto *panel = new PID_Ploter(frame);
    panel->setChanelList(Chanels);
    w->setReceiver(PID_Ploter::PanelCode, panel);
    if (auto *input = frame->findChild<Input *>())
        QObject::connect(input, &Input::changeRange, panel, &PID_Ploter::onChangeRange);
    return panel;
}

} // namespace

// A tab: its title, the function that makes the panel (and registers it
// for its replies) and how it is wired.
struct MainWindow::TabRow
{
    const char *opener;
    const char *title;
    QWidget *(*make)(MainWindow *w, ModulForm *frame);
    TabWiring wiring;
};

namespace {

using Wiring = MainWindow::TabWiring;

const MainWindow::TabRow TabRows[] = {
    {"openZRT4AI", "Входы ZRT_AI", tab<AI4_Modul, 131>, Wiring::AllSix},
    {"open1SG", "KX1SG", tab<SG_Modul, 200>, Wiring::Three},
    {"open8TI", " [Входы термопар] ", thermocoupleTab<8>, Wiring::AllSix},
    {"open8TI", " [ПИД] ", tab<PID_Modul, 40>, Wiring::AllSix},
    {"open8AI", " [Входы AI] ", analogInputTab, Wiring::AllSix},
    {"open8AI", " [ПИД] ", tab<PID_Modul, 40>, Wiring::AllSix},
    {"openZRT4TI", "Tермопары", thermocoupleTab<4>, Wiring::AllSix},
    {"open8TIn2", " [Входы термопар] ", thermocoupleTab<8>, Wiring::AllSix},
    {"open8TIn2", " [ПИД-N] ", ploterTab<8, TI_Modul>, Wiring::AllSix},
    {"open8AIn3", " [Входы AI] ", tab<AI_Modul, 120>, Wiring::AllSix},
    {"open8AIn3", " [ПИД-N] ", ploterTab<16, AI_Modul>, Wiring::AllSix},
};

const FrameRow *frameRow(const QString &opener)
{
    for (const FrameRow &row : FrameRows) {
        if (opener == QLatin1String(row.opener))
            return &row;
    }
    return nullptr;
}

} // namespace

ModulForm *MainWindow::buildFrame(const QString &opener)
{
    const FrameRow *row = frameRow(opener);
    if (!row)
        return nullptr;
    ModulForm *frame = createFrame(QString::fromUtf8(row->name), row->autoRead);
    if (row->caption)
        frame->setTitle(QString::fromUtf8(row->caption), row->noProtocol, row->noFormat);
    if (row->minWidth > 0)
        frame->setMinimumWidth(row->minWidth);
    if (row->maxHeight > 0)
        frame->setMaximumHeight(row->maxHeight);
    for (const TabRow &tabRow : TabRows) {
        if (opener != QLatin1String(tabRow.opener))
            continue;
        QWidget *panel = tabRow.make(this, frame);
        wireTab(panel, frame, tabRow.wiring);
        frame->addPanel(panel, QString::fromUtf8(tabRow.title));
    }
    return frame;
}

void MainWindow::openFrame(const char *opener, bool askId)
{
    const FrameRow *row = frameRow(QLatin1String(opener));
    if (!row)
        return;
    if (row->clientTitle && !hasClient(QString::fromUtf8(row->clientTitle)))
        return;
    if (row->prompt && askId && !askModulID())
        return;
    if (row->showId)
        showCurrentID();
    runFrame(buildFrame(QLatin1String(opener)));
}

void MainWindow::openZRT4AI()
{
    openFrame("openZRT4AI", false);
}

void MainWindow::open1SG(bool askId)
{
    openFrame("open1SG", askId);
}

void MainWindow::open8TI()
{
    openFrame("open8TI", false);
}

// The argument of the first-generation module is not used.
void MainWindow::open8AI(bool)
{
    openFrame("open8AI", false);
}

void MainWindow::openZRT4TI()
{
    openFrame("openZRT4TI", false);
}

void MainWindow::open8TIn2()
{
    openFrame("open8TIn2", false);
}

void MainWindow::open8AIn3()
{
    openFrame("open8AIn3", false);
}
