// The main window's panel openers and the module-type dispatcher (see
// mainwindow.cpp).

#include "mainwindow.h"

#include <QAction>
#include <QInputDialog>
#include <QMessageBox>
#include <QModbusClient>

#include "ai4_modul.h"
#include "dialogkx30.h"
#include "display.h"
#include "dswire_modul.h"
#include "kx30temp.h"
#include "kxchain.h"
#include "ai_modul.h"
#include "ao_modul.h"
#include "counterbox.h"
#include "fourcounter.h"
#include "genmodul.h"
#include "kx_3thp.h"
#include "powermodul.h"
#include "counters.h"
#include "din_modul.h"
#include "dinputbox.h"
#include "filters.h"
#include "modulform.h"
#include "modulselect.h"
#include "outputbox.h"
#include "pid_modul.h"
#include "pid_ploter.h"
#include "rtd2_modul.h"
#include "rtd_modul.h"
#include "sg_modul.h"
#include "wire_modul.h"
#include "zi30ru.h"
#include "ti_modul.h"
#include "umodul.h"
#include "wdtimer.h"

// The openers of the module windows, by module-type code, each with the
// arguments of its type, e.g.
//     modulOpeners.insert(110, [this] { openHV(16); });
// Every module-type action carries a code of this table.
//
// The second table picks the window of a scanned module from its name,
// e.g.
//     {"16HV", {}, [this] { openHV(16); }, {}, {"openHV16"}},
void MainWindow::createModulOpeners()
{
    modulOpeners.clear();
    modulOpeners.insert(15, [this] { openUniversalModul(); });
    modulOpeners.insert(100, [this] { open16DO(16, 3); });
    modulOpeners.insert(102, [this] { open16DI(16, 2); });
    modulOpeners.insert(104, [this] { open8R(); });
    modulOpeners.insert(105, [this] { open8D2R2O(); });
    modulOpeners.insert(110, [this] { openHV(16); });
    modulOpeners.insert(111, [this] { openHV(18); });
    modulOpeners.insert(112, [this] { open20HV2(); });
    modulOpeners.insert(120, [this] { open8AI(true); });
    modulOpeners.insert(123, [this] { open8TI(); });
    modulOpeners.insert(124, [this] { open4RTD(false); });
    modulOpeners.insert(125, [this] { open4AO(); });
    modulOpeners.insert(130, [this] { openZRT2RTD(); });
    modulOpeners.insert(131, [this] { openZRT4AI(); });
    modulOpeners.insert(132, [this] { openZRT4TI(); });
    modulOpeners.insert(133, [this] { openZRT8DIN(); });
    modulOpeners.insert(140, [this] { openPowerSupply(true, false); });
    modulOpeners.insert(141, [this] { openPowerSupply(true, true); });
    modulOpeners.insert(150, [this] { open2C(); });
    modulOpeners.insert(151, [this] { open4C(); });
    modulOpeners.insert(152, [this] { openGEN(); });
    modulOpeners.insert(200, [this] { open1SG(true); });
    modulOpeners.insert(520, [this] { open8AIn3(); });
    modulOpeners.insert(523, [this] { open8TIn2(); });
    modulOpeners.insert(524, [this] { open4RTDn3(); });
    modulOpeners.insert(201, [this] { open1S111(true); });
    modulOpeners.insert(202, [this] { open1W485DS(); });
    modulOpeners.insert(203, [this] { open1W485A(); });
    modulOpeners.insert(204, [this] { open3THP(true); });
    modulOpeners.insert(300, [this] { open12TS(); });
    modulOpeners.insert(301, [this] { openChain(true); });

    nameOpeners = {
        {QStringLiteral("2C"), QString(), [this] { open2C(); }, {}, {"open2C"}},
        {QStringLiteral("4C"), QString(), [this] { open4C(); }, {}, {"open4C"}},
        {QStringLiteral("8D2R2O"), QString(), [this] { open8D2R2O(); }, {}, {"open8D2R2O"}},
        {QStringLiteral("16HV"), QString(), [this] { openHV(16); }, {}, {"openHV16"}},
        {QStringLiteral("18HV"), QString(), [this] { openHV(18); }, {}, {"openHV18"}},
        {QStringLiteral("20HV2"), QString(), [this] { open20HV2(); }, {}, {"open20HV2"}},
        {QStringLiteral("16DI"), QStringLiteral("16DI2"), [this] { open16DI(16, 0); }, [this] { open16DI(16, 2); },
         {"open16DI"}},
        {QStringLiteral("16DO"), QStringLiteral("16DO3"), [this] { open16DO(16, 0); }, [this] { open16DO(16, 3); },
         {"open16DO", "open16DO3"}},
        {QStringLiteral("4AO"), QString(), [this] { open4AO(); }, {}, {"open4AO"}},
        {QStringLiteral("8R"), QString(), [this] { open8R(); }, {}, {"open8R"}},
        {QStringLiteral("8AI"), QStringLiteral("8AIn3"), [this] { open8AI(false); },
         [this] { open8AIn3(); }, {"open8AI", "open8AIn3"}},
        {QStringLiteral("8TI"), QStringLiteral("8TIn2"), [this] { open8TI(); },
         [this] { open8TIn2(); }, {"open8TI", "open8TIn2"}},
        {QStringLiteral("4RTD"), QStringLiteral("4RTDn3"), [this] { open4RTD(true); },
         [this] { open4RTDn3(); }, {"open4RTD", "open4RTDDisplay", "open4RTDn3"}},
        {QStringLiteral("7016"), QString(), [this] { open1SG(false); }, {}, {"open1SG"}},
        {QStringLiteral("ZR2RTD"), QString(), [this] { openZRT2RTD(); }, {}, {"openZRT2RTD"}},
        {QStringLiteral("ZRT4AI"), QString(), [this] { openZRT4AI(); }, {}, {"openZRT4AI"}},
        {QStringLiteral("ZRT4TI"), QString(), [this] { openZRT4TI(); }, {}, {"openZRT4TI"}},
        {QStringLiteral("ZRT8DIN"), QString(), [this] { openZRT8DIN(); }, {}, {"openZRT8DIN"}},
        {QStringLiteral("GZB-300"), QString(), [this] { openPowerSupply(false, false); }, {}, {"openPowerSupply"}},
        {QStringLiteral("ZO-6024"), QString(), [this] { openPowerSupply(false, true); }, {},
         {"openPowerSupplyBattery"}},
        {QStringLiteral("ZI30RU"), QString(), [this] { openChainChooser(); }, {}, {"open12TS"}},
        // Any other name: the universal module.
        {QString(), QString(), [this] { openUniversalModul(); }, {}, {}},
    };
}

int getModulID(int current)
{
    bool ok = false;
    const int id = QInputDialog::getInt(nullptr, QStringLiteral("Текущий адрес модуля"),
                                        QStringLiteral("Введите ID модуля:"), current, 1, 247, 1, &ok,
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

// The address prompt, starting from the current slave address (a scanned
// line's, when the line opened it). A cancel opens nothing and leaves the
// current address as it was.
bool MainWindow::askModulID()
{
    const int id = getModulID(slaveId >= 1 && slaveId <= 247 ? slaveId : 1);
    if (id < 0)
        return false;
    slaveId = id;
    return true;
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
        connectDeclared(panel, SIGNAL(readDataUnit(QModbusDataUnit)), this, SLOT(onReadDataUnit(QModbusDataUnit)));
        connectDeclared(panel, SIGNAL(setCurrentModul(int)), this, SLOT(onSetCurrentModul(int)));
        break;
    case TabWiring::Relay:
    case TabWiring::RelayAll:
        connectDeclared(panel, SIGNAL(writeDataUnit(QModbusDataUnit)), frame, SIGNAL(writeDataUnit(QModbusDataUnit)));
        connectDeclared(panel, SIGNAL(readDataUnit(QModbusDataUnit)), frame, SIGNAL(readDataUnit(QModbusDataUnit)));
        if (wiring == TabWiring::Relay)
            connectDeclared(panel, SIGNAL(setCurrentModul(int)), this, SLOT(onSetCurrentModul(int)));
        else
            connectDeclared(panel, SIGNAL(setCurrentModul(int)), frame, SIGNAL(setCurrentModul(int)));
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
//     {"open4AO", "[Аналоговые выходы]", tab<AO_Modul, 125>, Wiring::Three, "on_btReadAll_clicked"},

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
    {"open12TS", nullptr, false, false, "ZI30RU", true, "12-ти каналов термоподвесок", false, false, 900, 550},
    {"open1S111", "Модуль DI-1Z111", true, true, "Конфигурация модуля DI1Z111", true, nullptr, false, false, 0, 0},
    {"open1W485A", "Модуль VE-1D485O", false, false, "Конфигурация модуля VE-1D485O", true,
     "Преобразователь интерфейса 1-Wire в RS-485", false, false, 0, 0},
    {"open8TI", nullptr, false, false, "KX8TI", true, "8-ми входов термопар", false, true, 900, 0},
    {"open8AI", nullptr, false, false, "DE8VE", true, "8(16) аналоговых входов", false, false, 900, 0},
    {"openZRT4TI", "Модуль ZRT4TI", false, false, "Конфигурация модуля ZRT-4TI-M", true,
     "Термопар и искробарьерами", true, false, 0, 0},
    {"openZRT2RTD", nullptr, false, false, "Конфигурация модуля ZRT-2RTD", true,
     "Измерительного преобразователя ZRT-2RTD-M", false, false, 900, 0},
    {"open8TIn2", nullptr, false, false, "RE8DId2", true, "8-ми входов термопар", false, true, 900, 0},
    {"open8AIn3", nullptr, false, false, "VA8VIv3", true, "8(16) аналоговых входов", false, false, 900, 0},
    {"open4AO", nullptr, false, false, "VI4VE", true, "4х аналоговых выходов", false, false, 0, 0},
    {"open2C", nullptr, false, false, "ZO2Z", true, "счетчиков", false, false, 0, 0},
    {"open4C", nullptr, false, false, "DA4R", true, "счетчиков", false, false, 0, 0},
    {"openHV16", nullptr, false, false, "KX 16 HV", true, "высоковольтных входов", false, false, 0, 0},
    {"openHV18", nullptr, false, false, "KX 18 HV", true, "высоковольтных входов", false, false, 0, 0},
    {"open16DO", nullptr, false, false, "KX16DO", true, "16-ти дискретных выходов", false, false, 0, 0},
    {"open16DO3", nullptr, false, false, "KX16DO", true, "16-ти дискретных выходов", false, false, 0, 0},
    {"open8R", nullptr, false, false, "KX8R", true, "8-ми реле", false, false, 0, 0},
    {"open20HV2", nullptr, false, false, "KX20HV2", true, "20-ти высоковольтных и 2-х дискретных входов", false,
     false, 0, 0},
    {"open16DI", nullptr, false, false, "KX16DI", true, "16-ти дискретных входов", false, false, 0, 0},
    {"openZRT8DIN", "Модуль ZRT8DIM", false, false, "Конфигурация модуля ZRT8DIM", true, "Дискретные входы NAMUR",
     true, true, 0, 0},
    {"open8D2R2O", nullptr, false, false, "KX8DI2R2O", false,
     "8-ми дискретными входами и комбинацией выходов(или реле)", false, false, 0, 0},
    {"open4RTD", nullptr, false, false, "DA4VUZ", true, " 4-х входов термосопротивлений", false, false, 0, 0},
    {"open4RTDDisplay", nullptr, false, false, "DA4VUZ", true, " 4-х входов термосопротивлений", false, false, 0, 0},
    {"open4RTDn3", nullptr, false, false, "DA4DUDa3", true, " 4-х входов термосопротивлений", false, false, 0, 0},
    {"open3THP", "Модуль KX-3THP", true, true, "Конфигурация модуля KX-3THP", true,
     "Модуль ввода температуры, давления и влажности", false, false, 0, 0},
    {"openPowerSupply", nullptr, true, true, "KXS-30(60)-(12)24", true, "источника питания с удаленным контролем", true,
     false, 0, 0},
    {"openPowerSupplyBattery", nullptr, true, true, "KXS-30(60)-(12)24", true,
     "источника питания с удаленным контролем", true, false, 0, 0},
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

// The LED display of the resistance-thermometer module with a display.
QWidget *displayTab(MainWindow *w, ModulForm *frame)
{
    auto *tab = new Display(QStringLiteral("DE4ZEV-U"), 4, frame);
    w->setReceiver(Display::PanelCode, tab);
    return tab;
}

// The watchdog tab: it talks to the current module on the main window's
// client itself.
QWidget *watchdogTab(MainWindow *w, ModulForm *frame)
{
    auto *tab = new WDTimer(w->currentID() & 0xFF, frame);
    tab->setModbusDevice(w->modbusDevice());
    return tab;
}

// A discrete input box of `Count` inputs from `Start`, registered under
// the codes its count gives it (the high-voltage box answers 110, 111 and
// 112, whichever it names).
template <int Count, int Start, bool ByCount, int... Codes>
QWidget *inputBox(MainWindow *w, ModulForm *frame)
{
    auto *box = new DInputBox(Count, Start, ByCount, frame);
    (w->setReceiver(Codes, box), ...);
    return box;
}

// The output box of a module with `Outputs` outputs, for the current
// slave address.
template <int Outputs>
QWidget *outputBox(MainWindow *w, ModulForm *frame)
{
    auto *box = new OutputBox(uchar(w->currentID() & 0xFF), uchar(Outputs), frame);
    w->setReceiver(OutputBox::PanelCode, box);
    return box;
}

// A tab of `Chanels` channels (filters, counters) under its panel code.
template <class Panel, int Chanels>
QWidget *chanelTab(MainWindow *w, ModulForm *frame)
{
    auto *panel = new Panel(Chanels, frame);
    w->setReceiver(Panel::PanelCode, panel);
    return panel;
}

// The power supply of the battery-backed series or of the mains series,
// which reads itself a while after the frame opens.
template <bool Battery>
QWidget *powerTab(MainWindow *w, ModulForm *frame)
{
    auto *panel = new PowerModul(Battery, true, frame);
    w->setReceiver(PowerModul::MainsCode, panel);
    w->setReceiver(PowerModul::BatteryCode, panel);
    return panel;
}

} // namespace

// A tab: its title, the function that makes the panel (and registers it
// for its replies), how it is wired, and the panel's slot that reads what
// it shows of the module (its "Считать"): the frame calls it once a write
// of the tab's went out and was not confirmed (null: the tab shows nothing
// it writes, or reads it back itself).
struct MainWindow::TabRow
{
    const char *opener;
    const char *title;
    QWidget *(*make)(MainWindow *w, ModulForm *frame);
    TabWiring wiring;
    const char *reread;
};

namespace {

using Wiring = MainWindow::TabWiring;

const MainWindow::TabRow TabRows[] = {
    {"openZRT4AI", "Входы ZRT_AI", tab<AI4_Modul, 131>, Wiring::AllSix, "on_btReadParam_clicked"},
    {"open1SG", "KX1SG", tab<SG_Modul, 200>, Wiring::Three, "readSettings"},
    {"open12TS", "Подвески", tab<ZI30RU, 300>, Wiring::AllSix, "on_btReadNumbers_clicked"},
    {"open1W485A", "VE-1D485O", tab<Wire_Modul>, Wiring::None, nullptr},
    {"open1S111", "DI1Z111", tab<KX30Temp, 201>, Wiring::RelayAll, nullptr},
    {"open8TI", " [Входы термопар] ", thermocoupleTab<8>, Wiring::AllSix, "on_btReadSettings_clicked"},
    {"open8TI", " [ПИД] ", tab<PID_Modul, 40>, Wiring::AllSix, "on_btRead_clicked"},
    {"open8AI", " [Входы AI] ", tab<AI_Modul, 120>, Wiring::AllSix, "on_btReadParam_clicked"},
    {"open8AI", " [ПИД] ", tab<PID_Modul, 40>, Wiring::AllSix, "on_btRead_clicked"},
    {"openZRT4TI", "Tермопары", thermocoupleTab<4>, Wiring::AllSix, "on_btReadSettings_clicked"},
    {"openZRT2RTD", " [Термосопротивления] ", tab<RTD2_Modul, 130>, Wiring::AllSix, "on_btRead_clicked"},
    {"open8TIn2", " [Входы термопар] ", thermocoupleTab<8>, Wiring::AllSix, "on_btReadSettings_clicked"},
    {"open8TIn2", " [ПИД-N] ", ploterTab<8, TI_Modul>, Wiring::AllSix, "on_btRead_clicked"},
    {"open8AIn3", " [Входы AI] ", tab<AI_Modul, 120>, Wiring::AllSix, "on_btReadParam_clicked"},
    {"open8AIn3", " [ПИД-N] ", ploterTab<16, AI_Modul>, Wiring::AllSix, "on_btRead_clicked"},
    {"open4AO", "[Аналоговые выходы]", tab<AO_Modul, 125>, Wiring::Three, "on_btReadAll_clicked"},
    {"open4AO", "  [Сторож. таймер] ", watchdogTab, Wiring::None, nullptr},
    {"open2C", "[Счетчики]", chanelTab<CounterBox, 2>, Wiring::Three, "on_bntReadParams_clicked"},
    {"open4C", " [Счетчики] ", tab<FourCounter, 151>, Wiring::Three, "on_btReadParams_clicked"},
    {"openHV16", " [Высоковольтные входы] ", inputBox<16, 0, true, 110, 111, 112>, Wiring::ReadAndCode, nullptr},
    {"openHV18", " [Высоковольтные входы] ", inputBox<18, 0, true, 110, 111, 112>, Wiring::ReadAndCode, nullptr},
    {"open16DO", "KXS16DO", outputBox<16>, Wiring::Relay, "onReadCoils"},
    {"open16DO3", "KXS16DO", outputBox<16>, Wiring::Relay, "onReadCoils"},
    {"open16DO3", "Входы", inputBox<3, 0, false, 102>, Wiring::Relay, nullptr},
    {"open8R", "KXS8R", outputBox<8>, Wiring::Relay, "onReadCoils"},
    {"open20HV2", " [Высоковольтные входы] ", inputBox<20, 32, true, 110, 111, 112>, Wiring::ReadAndCode, nullptr},
    {"open20HV2", " [Дискретные входы] ", inputBox<2, 0, true, 102>, Wiring::ReadAndCode, nullptr},
    {"open20HV2", " [Фильтры] ", chanelTab<Filters, 2>, Wiring::Three, "onReadFilterAll"},
    {"open16DI", " [Дискретные входы] ", inputBox<16, 0, false, 102>, Wiring::ReadAndCode, nullptr},
    {"open16DI", " [Фильтры] ", chanelTab<Filters, 16>, Wiring::Three, "onReadFilterAll"},
    {"open16DI", " [Счетчики] ", chanelTab<Counters, 16>, Wiring::Three, "onReadAll"},
    {"openZRT8DIN", "Входы", tab<DIN_Modul, 133>, Wiring::AllSix, nullptr},
    // Its inputs are read under the discrete-input code, as on the 16-input module.
    {"open8D2R2O", " [Входы] ", inputBox<8, 0, false, 102>, Wiring::ReadAndCode, nullptr},
    {"open8D2R2O", " [Фильтры] ", chanelTab<Filters, 8>, Wiring::AllSix, "onReadFilterAll"},
    {"open8D2R2O", " [Счетчик импульсов] ", chanelTab<Counters, 8>, Wiring::Three, "onReadAll"},
    {"open8D2R2O", " [2 Реле 2 Выхода] ", outputBox<4>, Wiring::Relay, "onReadCoils"},
    {"open8D2R2O", "  [Сторож. таймер] ", watchdogTab, Wiring::None, nullptr},
    {"open4RTD", " [Входы термосопротивлений] ", tab<RTD_Modul, 124>, Wiring::AllSix, "on_btReadSettings_clicked"},
    {"open4RTD", " [ПИД]", tab<PID_Modul, 40>, Wiring::AllSix, "on_btRead_clicked"},
    {"open4RTDDisplay", " [Входы термосопротивлений] ", tab<RTD_Modul, 124>, Wiring::AllSix, "on_btReadSettings_clicked"},
    {"open4RTDDisplay", " [ПИД]", tab<PID_Modul, 40>, Wiring::AllSix, "on_btRead_clicked"},
    {"open4RTDDisplay", " [Дисплей] ", displayTab, Wiring::Three, "onReadAll"},
    {"open4RTDn3", " [Входы термосопротивлений] ", tab<RTD_Modul, 124>, Wiring::AllSix, "on_btReadSettings_clicked"},
    {"open4RTDn3", " [ПИД-N]", ploterTab<4, RTD_Modul>, Wiring::AllSix, "on_btRead_clicked"},
    {"open3THP", "KX_3THP", tab<KX_3THP, 204>, Wiring::AllSix, nullptr},
    {"openPowerSupply", "Блок питания", powerTab<false>, Wiring::Three, "on_btRead_clicked"},
    {"openPowerSupplyBattery", "Блок питания", powerTab<true>, Wiring::Three, "on_btRead_clicked"},
};

const FrameRow *frameRow(const QString &opener)
{
    for (const FrameRow &row : FrameRows) {
        if (opener == QLatin1String(row.opener))
            return &row;
    }
    return nullptr;
}

// The kinds of the frames that no scanned name opens (the module list
// opens such a name in the universal module's chooser): the part of the
// module's name that says it is theirs (a name read holds 8 characters:
// "VE-1D485").
const QPair<const char *, const char *> UnlistedKinds[] = {
    {"open3THP", "3THP"},
    {"open1S111", "1Z111"},
    {"open1W485A", "1D485"},
};

} // namespace

// Whether a module named `name` is one the frame of `opener` is for: the
// first row of the names table that names it gives it to its frames; a
// name no row names is the frame's only when it carries the frame's kind
// of UnlistedKinds.
bool MainWindow::isFrameKind(const QString &name, const QString &opener) const
{
    for (const NameOpener &kind : nameOpeners) {
        if (!kind.text.isEmpty() && name.contains(kind.text))
            return kind.frames.contains(opener);
    }
    for (const auto &kind : UnlistedKinds) {
        if (opener == QLatin1String(kind.first) && name.contains(QLatin1String(kind.second)))
            return true;
    }
    return false;
}

QStringList MainWindow::frameOpeners()
{
    QStringList names;
    for (const FrameRow &row : FrameRows)
        names << QLatin1String(row.opener);
    return names;
}

ModulForm *MainWindow::buildFrame(const QString &opener)
{
    const FrameRow *row = frameRow(opener);
    if (!row)
        return nullptr;
    ModulForm *frame = createFrame(QString::fromUtf8(row->name), row->autoRead);
    // The frame shows the address it talks to, so that "Установить  ID"
    // pressed without a second look keeps it there.
    frame->setID(slaveId);
    // A name read that is not one of the frame's own kinds: the module is
    // of another kind, also when no row of the names table names it.
    frame->setNameCheck([this, opener](const QString &name) { return isFrameKind(name, opener); });
    if (row->caption)
        frame->setTitle(QString::fromUtf8(row->caption), row->noProtocol, row->noFormat);
    if (row->minWidth > 0)
        frame->setMinimumWidth(row->minWidth);
    if (row->maxHeight > 0)
        frame->setMaximumHeight(row->maxHeight);
    frame->setTabMaker([this, opener](ModulForm *f) {
        for (const TabRow &tabRow : TabRows) {
            if (opener != QLatin1String(tabRow.opener))
                continue;
            QWidget *panel = tabRow.make(this, f);
            wireTab(panel, f, tabRow.wiring);
            f->addPanel(panel, QString::fromUtf8(tabRow.title), tabRow.reread);
        }
    });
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

// A module of any type, through the XML register map: the chooser gives
// the type and the address, the frame holds the universal panel.
void MainWindow::openUniversalModul()
{
    const QString title = QStringLiteral("Универсальный модуль");
    if (!modbusClient || modbusClient->state() != QModbusDevice::ConnectedState) {
        QMessageBox::warning(this, title, QStringLiteral("Порт не активен! Установите соединение"));
        return;
    }
    auto *chooser = new ModulSelect(connectSettings.PathRtuFile, this);
    // A map that offers no type opens nothing: it is chosen in the options.
    if (!chooser->mapProblem().isEmpty()) {
        const QString problem = chooser->mapProblem();
        chooser->deleteLater();
        onStatusShow(problem);
        QMessageBox::warning(this, title, problem);
        return;
    }
    if (slaveId >= 1 && slaveId <= 247)
        chooser->setID(slaveId);
    const bool accepted = chooser->exec() != 0;
    chooser->deleteLater();
    if (!accepted)
        return;
    const int id = chooser->getID();
    const QString name = chooser->getName();
    if (id < 1 || id > 247) {
        QMessageBox::warning(this, title, QStringLiteral("НЕ корректный ID!"));
        return;
    }
    slaveId = id;

    ModulForm *frame = createFrame(name, true);
    frame->setTitle(title, false, false);
    frame->setMinimumWidth(900);
    frame->setID(slaveId);
    frame->setTabMaker([this, name](ModulForm *f) {
        auto *panel = new UModul(connectSettings.PathRtuFile, name, f);
        setReceiver(UModul::PanelCode, panel);
        connectPanel(panel);
        f->addPanel(panel, QStringLiteral("[Форма]"));
    });
    runFrame(frame);
}

void MainWindow::openZRT4AI()
{
    openFrame("openZRT4AI", false);
}

void MainWindow::open1SG(bool askId)
{
    openFrame("open1SG", askId);
}

void MainWindow::open12TS()
{
    openFrame("open12TS", false);
}

void MainWindow::open1W485A()
{
    openFrame("open1W485A", false);
}

// The DS converter's dialog sends its own requests on the lent client;
// how its writes ended goes to the status bar and the run log.
void MainWindow::open1W485DS()
{
    if (!hasClient(QStringLiteral("Модуль RA-1Z485OV")) || !askModulID())
        return;
    showCurrentID();
    DSWire_Modul dialog(slaveId, this);
    connect(&dialog, &DSWire_Modul::sendStatus, this, [this](const QString &text) { onStatusShow(text); });
    dialog.setModbusDevice(modbusClient);
    dialog.setModal(true);
    dialog.exec();
}

void MainWindow::open1S111(bool askId)
{
    openFrame("open1S111", askId);
}

// The single chain's dialog, on the current slave address.
void MainWindow::openChain(bool askId)
{
    if (askId && !askModulID())
        return;
    kxChain dialog(slaveId, this);
    setReceiver(kxChain::PanelCode, &dialog);
    connectThree(&dialog);
    dialog.setModal(true);
    dialog.exec();
    setReceiver<kxChain>(kxChain::PanelCode, nullptr);
}

// The pulse generator's dialog, on the address asked; it reads under the
// code made current here.
void MainWindow::openGEN()
{
    if (!hasClient(QStringLiteral("Модуль RI-ZIR")) || !askModulID())
        return;
    showCurrentID();
    onSetCurrentModul(GenModul::PanelCode);
    GenModul dialog(slaveId, this);
    setReceiver(GenModul::PanelCode, &dialog);
    connectThree(&dialog);
    dialog.setModal(true);
    dialog.exec();
    setReceiver<GenModul>(GenModul::PanelCode, nullptr);
}

void MainWindow::open3THP(bool askId)
{
    openFrame("open3THP", askId);
}

// Either series of the power supplies; both answer under 140 and 141.
void MainWindow::openPowerSupply(bool askId, bool battery)
{
    openFrame(battery ? "openPowerSupplyBattery" : "openPowerSupply", askId);
}

// A scanned chain module: which of the family it is.
void MainWindow::openChainChooser()
{
    int choice = DialogKX30::Nothing;
    {
        DialogKX30 chooser(this);
        chooser.setModal(true);
        chooser.exec();
        choice = chooser.choice();
    }
    switch (choice) {
    case DialogKX30::TwelveChanel:
        open12TS();
        break;
    case DialogKX30::SingleChain:
        openChain(true);
        break;
    case DialogKX30::DsConverter:
        open1W485DS();
        break;
    default:
        break;
    }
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

void MainWindow::openZRT2RTD()
{
    openFrame("openZRT2RTD", false);
}

void MainWindow::open8TIn2()
{
    openFrame("open8TIn2", false);
}

void MainWindow::open8AIn3()
{
    openFrame("open8AIn3", false);
}

void MainWindow::open4AO()
{
    openFrame("open4AO", false);
}

void MainWindow::open2C()
{
    openFrame("open2C", false);
}

void MainWindow::open4C()
{
    openFrame("open4C", false);
}

void MainWindow::openHV(uchar count)
{
    openFrame(count == 18 ? "openHV18" : "openHV16", false);
}

// Either variant starts on the output box's code; variant 3 adds the
// inputs tab.
void MainWindow::open16DO(uchar count, int variant)
{
    Q_UNUSED(count)
    onSetCurrentModul(OutputBox::PanelCode);
    openFrame(variant == 3 ? "open16DO3" : "open16DO", false);
}

void MainWindow::open8R()
{
    openFrame("open8R", false);
}

void MainWindow::open20HV2()
{
    openFrame("open20HV2", false);
}

void MainWindow::open16DI(uchar count, int variant)
{
    Q_UNUSED(count)
    Q_UNUSED(variant)
    openFrame("open16DI", false);
}

void MainWindow::openZRT8DIN()
{
    openFrame("openZRT8DIN", false);
}

void MainWindow::open8D2R2O()
{
    openFrame("open8D2R2O", false);
}

// With the display tab when the module has a display.
void MainWindow::open4RTD(bool withDisplay)
{
    openFrame(withDisplay ? "open4RTDDisplay" : "open4RTD", false);
}

void MainWindow::open4RTDn3()
{
    openFrame("open4RTDn3", false);
}
