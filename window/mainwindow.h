#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QModbusDataUnit>
#include <QModbusDevice>
#include <QMetaMethod>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <type_traits>
#include <utility>

#include "connectsettings.h"
#include "packetoutcome.h"
#include "scanlistfile.h"

class QAction;
class QCloseEvent;
class QListWidgetItem;
class QMenu;
class QModbusClient;
class QModbusReply;
class QPrinter;
class QSettings;
class QStandardItemModel;
class QTabWidget;
class QTableWidgetItem;
class QTimer;
class QToolBar;
class LineGate;
class ModulForm;
class PacketOutcome;
class RTU_Win;
class RunLog;

namespace Ui {
class MainWindow;
}

// Asks the user for the slave address of the module to open: 1 to 247, or
// -1 when the prompt is cancelled. The prompt starts at `current`.
int getModulID(int current);

// Whether a receiver takes the module that answered with each good reply:
// setDataUnit(QModbusDataUnit unit, int server).
template <class Receiver, class = void>
struct RepliesNameModule : std::false_type
{
};
template <class Receiver>
struct RepliesNameModule<Receiver,
                         std::void_t<decltype(std::declval<Receiver &>().setDataUnit(QModbusDataUnit(), 0))>>
    : std::true_type
{
};

// The program's one top-level window. It owns the settings, the single
// Modbus client, the request road that every panel and tool uses to reach
// the bus, the reply dispatch by panel code and the run log.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The version shown in the title bar and on the printed report.
    static constexpr const char *ProgramVersion = "2.3.1.2";

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Reply dispatch. A read is tied to its receiver when it is sent: the
    // receiver registered under the panel code current at that moment, or
    // the sender of the read itself when that is a registered receiver
    // (unless the receiver of the current code is one of its own children,
    // whose requests it passes on). Its good reply is handed to that
    // receiver's setDataUnit(QModbusDataUnit) only, or to its
    // setDataUnit(QModbusDataUnit, int server) with the module that
    // answered, when it declares that; a failed read (Modbus
    // exception, time-out, refused by the client, TCP read deadline, lost
    // connection) calls the receiver's slot readFailed(QModbusDataUnit)
    // with the request as it was sent, when the receiver declares one,
    // readFailed(QModbusDataUnit, QString) with the reason as well
    // (modbusErrorText's words, or why the road did not send it), or
    // readFailed(QModbusDataUnit, int) with the module it was sent to.
    // Entries are guarded: once the receiver is destroyed, its replies are
    // reported and dropped. Several codes may name one receiver; a null
    // receiver removes the code's entry.
    template <class Receiver>
    void setReceiver(int code, Receiver *receiver)
    {
        if (!receiver) {
            receivers.remove(code);
            return;
        }
        receivers.insert(code, Route{receiver,
                                     [](QObject *object, const QModbusDataUnit &unit, int server) {
                                         auto *to = static_cast<Receiver *>(object);
                                         if constexpr (RepliesNameModule<Receiver>::value)
                                             to->setDataUnit(unit, server);
                                         else
                                             to->setDataUnit(unit);
                                         Q_UNUSED(server)
                                     },
                                     failureSlot(receiver)});
    }
    // The live receiver of `code`, or null.
    QObject *receiverFor(int code) const;

    // The open module frame: it receives the replies under its panel code
    // (20) and shows the reply lines and read errors on its status line.
    void setModulForm(ModulForm *form);
    ModulForm *currentModulForm() const;

    // The current client (null before the first connect); tools that send
    // their own requests are lent this pointer.
    QModbusClient *modbusDevice() const;
    const ConnectSettings &currentSettings() const;
    int currentModul() const;
    int currentID() const;
    // The texts passed to onStatusShow, oldest first: the last
    // RunLog::Limit of them; all of them are in logfile.txt.
    QStringList runLog() const;

    // Slave address -> module name of the list loaded or scanned last; the
    // printed report lists these modules.
    const QMap<int, QString> &modulNameMap() const;
    void setModulNameMap(const QMap<int, QString> &names);
    // The lines of the list loaded or scanned last, in order ("Модули на
    // линии" of the RTU configurator).
    QStringList scanList() const;

    // The frame of the panel opener `opener` (its name in the frames table,
    // e.g. "openZRT4AI") with its tabs, built and wired exactly as the
    // opener does it, without the opener's checks and prompt and without
    // running it; it is the open frame until it is destroyed. Null for a
    // name the table does not know. The openers run what this builds.
    ModulForm *buildFrame(const QString &opener);
    // The names of the frames table, in its order: what buildFrame builds.
    static QStringList frameOpeners();
    // The bare frame of every frame opener: it becomes the open frame, is
    // wired to the request road and its reconnect button to on_Connect.
    ModulForm *createFrame(const QString &name, bool autoRead);

    // How a tab of a frame reaches the request road.
    enum class TabWiring {
        None,        // no connection
        AllSix,      // connectPanel
        Three,       // reads, writes and the panel code
        ReadAndCode, // reads and the panel code
        Relay,       // reads and writes through the frame's signals, the code directly
        RelayAll,    // reads, writes and the code through the frame's signals
    };
    // A row of the tabs table (window/mainwindow_openers.cpp).
    struct TabRow;

    // Connects the request signals that `panel` declares (writeDataUnit,
    // readDataUnit, setCurrentID, setCurrentModul, writePackets,
    // sendStatus) to the request road; signals it lacks are left out.
    void connectPanel(QObject *panel);

signals:
    void sendErrorRead();
    void sendErrorWrite();

public slots:
    // Connection.
    void on_Connect();
    void on_Disconnect();
    void onShowError(QModbusDevice::Error error);
    void onConnectTimer();
    void ms_delay(int mscount);

    // Request road.
    // The status bar shows `str`; the run log gets Qt's own error text after it.
    // Shown with no time (`t` 0), it stays until the next message: the
    // status tip of a hovered button or menu entry covers it only while
    // hovered.
    void onStatusShow(QString str, int t = 5000, const QString &qtText = QString());
    void onSetCurrentModul(int c_modul);
    void onSetCurrentID(int id);
    void onReadDataUnit(QModbusDataUnit unit);
    void onWriteDataUnit(QModbusDataUnit unit);
    void onWritePackets(QList<QModbusDataUnit> list);
    void onRtuTimer();
    void onReadRawUnit(QModbusDataUnit unit);
    void onReadPackets(QList<QModbusDataUnit> list);
    void onRequestUnit(int c_modul, int addr);

    // Reply dispatch.
    void onReadReadyUnit();
    void onReadReadyUnit1();
    // An answer owed to a timed-out try came after `tookMs`.
    void onLateAnswer(int server, const QString &what, int tookMs);
    void onWaitingForLate(int server, int ms, int function);
    void onUnexplainedAnswer(int server, const QString &what);

    void onExit();
    void onEditModuls();

    // Connection set-up and general options dialogs.
    void onSetupPort();
    void onOptionShow();

    // Help menu, run log and plotter entries.
    void onUpDate();
    void onAbout();
    void onShowLoger();
    void onHelp();
    void onShowPlotter();

    // Scan-list file and bus scan.
    void onSaveFile();
    void onSaveAsFile();
    // Writes the list to `path`; false, told with the file and the reason,
    // when it was not written.
    bool saveListTo(QString path);
    void onOpenFileList();
    // False, with the reason on the status bar, when the file is not
    // read; the list then stays as it was. A file that does not read
    // cleanly in its encoding loads as well; tellUnreadList says so.
    bool onLoadFileList(QString fname);
    void onScaneName();

    // Register tools driven by the XML register map.
    void onRtuConfigurator();
    void onModbusEditorShow();
    // Register multimeter (panel code 16) and register tester (code 14).
    void onMultiDialog();
    void onTesterDialog();

    // DCON tools: they take a serial port of their own.
    void onScaneDCON();
    void onCalibration();
    // COM terminal: a serial port of its own as well.
    void onTerminalShow();
    // CANopen configurator, on the USB-CAN adapter's port.
    void onCanConfigurator();

    // Report of the known modules.
    void filePrint();
    void filePrintPreview();
    void print(QPrinter *printer);
    void printPreviewNeeds(QPrinter *printer);

protected:
    void closeEvent(QCloseEvent *event) override;
    // A status tip's end (an empty tip) brings back the kept message.
    bool event(QEvent *event) override;
    // Takes the menu key's request for the module list's menu.
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onStateChanged(QModbusDevice::State state);
    void onModulAction();

    // Module list: a click shows the module's picture, a double click
    // opens its window.
    void on_modulList_itemClicked(QListWidgetItem *item);
    void on_modulList_itemDoubleClicked(QListWidgetItem *item);
    // A right click offers to switch the module of the line under the
    // pointer to DCON (the menu key: of the current line).
    void on_modulList_customContextMenuRequested(const QPoint &pos);
    // Asks, then switches the module at `address`, named by its list line.
    void onSetProtocolDCON(const QString &line, int address);
    void onTabClose(int index);

private:
    // Delivery of one reply to one receiver, with the receiver's type, and
    // its readFailed slot (invalid when it declares none).
    struct Route
    {
        QPointer<QObject> object;
        void (*deliver)(QObject *object, const QModbusDataUnit &unit, int server) = nullptr;
        QMetaMethod failed;
    };

    // A read on its way: where its reply goes and what its lines name,
    // all taken when it was sent.
    struct PendingRead
    {
        Route route;
        int code = 0;
        int id = 0;
        QModbusDataUnit request;
    };

    // The writes of one click waiting for the writer: a packet list, or
    // the single writes one window handed over within one turn of the
    // event loop (those the road refused left out), with the slave address
    // and panel code current when they were handed over.
    struct PacketList
    {
        QList<QModbusDataUnit> units;
        int id = 0;
        int code = 0;
        // Says how the click's writes ended, once they all have.
        QPointer<PacketOutcome> outcome;
        // The frame whose writes these are (null outside any frame): its
        // reads handed over after them wait for them, as every read to
        // module `id` does.
        QPointer<ModulForm> frame;
        // They came from a frame (which may have closed since).
        bool framed = false;
        // The pause before each unit: a list's TimeWrite, none between
        // single writes.
        int pauseMs = 0;
        // Single writes may still be added: the turn of their click has
        // not ended.
        bool open = false;
        // Reads handed over after the writes, of their frame or to their
        // module: each goes once `first` units of these have ended.
        QList<QPair<int, PendingRead>> reads;
        // Why the whole click is refused (its window's read is under way).
        QString refusal;
    };

    static QMetaMethod failureSlot(QObject *receiver);

    // A row of the table that picks the window of a scanned module by its
    // name. When the name also contains `refined`, openRefined is used.
    // `frames` are the frame openers of the module kind (those the menus
    // open for it too): a frame of another opener on a module of this
    // name warns that it talks to a module of another kind.
    struct NameOpener
    {
        QString text;
        QString refined;
        std::function<void()> open;
        std::function<void()> openRefined;
        QStringList frames;
    };

    void createModulOpeners();
    void openModulByName(QString name);
    // Whether a module of that name is one the frame of `opener` is for.
    bool isFrameKind(const QString &name, const QString &opener) const;

    // Steps shared by the panel openers.
    bool hasClient(const QString &title);
    bool askModulID();
    void showCurrentID();
    void runFrame(ModulForm *frame);
    void connectThree(QObject *panel);
    bool connectDeclared(QObject *from, const char *signal, QObject *to, const char *method);

    void wireTab(QObject *panel, ModulForm *frame, TabWiring wiring);
    // Runs the opener of the frames table named `opener`.
    void openFrame(const char *opener, bool askId);

    // Panel openers.
    void openUniversalModul();
    void openZRT4AI();
    void open1SG(bool askId);
    void open12TS();
    void open1W485A();
    void open1W485DS();
    void open1S111(bool askId);
    void openChain(bool askId);
    void openChainChooser();
    void openGEN();
    void open3THP(bool askId);
    void openPowerSupply(bool askId, bool battery);
    void open8TI();
    void open8AI(bool);
    void openZRT4TI();
    void open8TIn2();
    void openZRT2RTD();
    void open8AIn3();
    void open4AO();
    void open2C();
    void open4C();
    void openHV(uchar count);
    void open16DO(uchar count, int variant);
    void open8R();
    void open20HV2();
    void open16DI(uchar count, int variant);
    void openZRT8DIN();
    void open8D2R2O();
    void open4RTD(bool withDisplay);
    void open4RTDn3();

    QStringList modulListTexts() const;
    void clearModulList();
    // Says on the status bar and in a message box that the list file at
    // `path`, just loaded, does not read cleanly; nothing for one that does.
    void tellUnreadList(const QString &path);
    void showModulListMenu(QListWidgetItem *item, const QPoint &globalPos);

    void createActions();
    void createToolBars();
    void createMenus();
    void enableAction(QAction *action, bool on);
    void createTimers();
    void showPortStatus();
    void fillParamTable(bool create);
    void fitListColumn();
    QTableWidgetItem *nameItem(int address);
    void showModulPicture(QString text);
    void setConnectionActions(bool connected);
    void onClientError(QModbusClient *client);
    void writeReplyFinished(QModbusReply *reply, const QPointer<QObject> &from, const QModbusDataUnit &unit, int id);
    void tellWriteOutcome(QObject *from, const QModbusDataUnit &unit, const QString &error, PacketOutcome::End end);
    // A write sent (or handed to the link) has ended: its writer and the
    // writer's frame hear how: it ended `end`. `silent`: the module
    // answered no try of it.
    void endWrite(QObject *from, const QModbusDataUnit &unit, int id, const QString &error, PacketOutcome::End end,
                  bool silent = false);
    // The writes of a click have ended: endPacketList, and the failures
    // of closed frames kept together on the status bar.
    void writesEnded(const QPointer<ModulForm> &frame, bool framed, const QString &text, bool ok);
    // A note of the writes (a write going out, a reply's error): on the
    // status bar unless it shows failures of closed frames.
    void showWriteNote(const QString &text, int ms, const QString &qtText = QString());
    // The status bar shows the failures of closed frames.
    bool closedFailuresShown() const;
    // The writes of a click have ended: their end message goes out.
    void endPacketList(const QPointer<ModulForm> &frame, bool framed, const QString &text, bool ok);
    void showReadNote(const QString &text, int ms);
    // The single writes of `writer`'s window in this turn of the event loop.
    PacketList &clickOf(QObject *writer);
    PacketList *openClick(QObject *writer);
    // Writes handed over in this turn, queued for the writer once it ends.
    void collect(const PacketList &list);
    void closeClicks();
    void queueWrites(const PacketList &list);
    // A read of a frame whose writes wait is held behind them; true when held.
    bool holdRead(QObject *reader, const PendingRead &read);
    // Sends the reads of `list` held behind its first `handed` units.
    void sendHeldReads(PacketList &list, int handed);
    // The write list being written is through: the next one starts.
    void endWriting();
    bool refuseRequest(const QModbusDataUnit &unit, bool write, int id);
    void dispatchReply(const QModbusDataUnit &unit, int server);
    PendingRead routeRead(const QModbusDataUnit &unit) const;
    bool sendRead(const PendingRead &read);
    void readNotSent(const PendingRead &read);
    void writeNotSent(const QModbusDataUnit &unit, const QPointer<QObject> &from, int id);
    void onReadFinished(QModbusReply *reply);
    void onReadStalled(QModbusReply *reply);
    // The open frame when it is for module `id`: a frame shows only what
    // concerns its own module.
    ModulForm *frameOf(int id) const;
    // The module at `id` as the module list names one, "KXS-16DI ID:3",
    // or "ID:3" when nothing names it.
    QString modulText(int id) const;
    // `reason` is why, as modbusErrorText says it (or the road's refusal).
    void failRead(const PendingRead &read, const QString &reason, bool invalidResult, const QString &qtText = QString());
    void tellFailure(const PendingRead &read, const QString &reason);
    void callReadFailed(const PendingRead &read, const QString &reason);
    void forgetRead(const PendingRead &read);
    static bool receiverGone(const PendingRead &read);
    // Closes the Modbus link, saying `text` when it was up.
    void closeLinkSaying(const QString &text);
    // Frees the serial line for a tool that opens a serial port of its
    // own: a serial link is closed, saying `text`; a TCP link shares no
    // port with the tool and stays up.
    void yieldSerialLine(const QString &text);
    bool refuseAddress(int id);
    // `why`: the reason of a refusal.
    bool refuseWrite(QObject *writer, const QList<QModbusDataUnit> &units, int id, QString *why = nullptr);
    // False when the client took nothing (no client, or the link is down).
    bool writeUnit(const QModbusDataUnit &unit, int id, int code, QObject *from = nullptr);
    void startPacketList(const PacketList &list);

    Ui::MainWindow *ui = nullptr;
    QSettings *settings = nullptr;
    ConnectSettings connectSettings;
    QModbusClient *modbusClient = nullptr;
    // One request at a time on a serial line, and silence after a time-out.
    LineGate *lineGate = nullptr;
    QTimer *writeTimer = nullptr;
    QTimer *connectTimer = nullptr;
    QList<QModbusDataUnit> readList;
    // The writes being written, one unit at a time: the next goes once the
    // one before has ended (a module that answered no try of it gets none
    // of the rest).
    PacketList writing;
    int packetIndex = 0;
    bool unitOut = false;
    // Writes handed over while others are being written, oldest first.
    QList<PacketList> waitingLists;
    // Writes handed over in this turn of the event loop, in order.
    QList<PacketList> collecting;
    // The reads sent and not yet finished.
    QHash<QModbusReply *, PendingRead> pendingReads;
    // Until when the status bar keeps a write's outcome against the notes
    // of the reads after it.
    QDeadlineTimer writtenShown;
    // The failed outcomes of writes whose frame had closed, shown together
    // on the status bar while nothing else has replaced them there.
    QStringList closedFailures;
    // The run log, kept in logfile.txt in the working folder.
    RunLog *logList;
    // 0 selects no receiver, so a reply that finishes before any panel has
    // named itself reaches nobody.
    int panelCode = 0;
    // The code each sender named last (a receiver under several codes is
    // named by it when its reads are routed by sender).
    QHash<QObject *, QPair<QPointer<QObject>, int>> namedCodes;
    int slaveId = 1;
    int lastReadAddress = 0;
    bool warnNoClient = true;
    // The message shown until the next one, and whether the status bar is
    // showing a status tip (which is no next message).
    QString keptMessage;
    bool showingTip = false;
    QStringList portList;
    // What the module list showed after the last load or the last scan
    // that ran to its end: its lines, and its module names by address.
    QStringList scaneList;
    QMap<int, QString> modulNames;
    // The printed report's names, whole (blanks and all), by address, and
    // the file they were loaded from (empty after a scan).
    QMap<int, QString> reportNames;
    QString listSource;
    // The scan-list file loaded last, with the bytes of its lines.
    ScanListFile listFile;
    QTabWidget *tabWidget = nullptr;
    QStandardItemModel *paramModel = nullptr;

    QPointer<ModulForm> modulForm;
    // The open RTU configurator: it hears of every failed read reply.
    QPointer<RTU_Win> rtuWin;
    QHash<int, Route> receivers;

    // Module-type code -> opener of that module's window.
    QHash<int, std::function<void()>> modulOpeners;
    // Scanned module name -> opener, first matching row first; the last
    // row, with an empty text, takes every other name.
    QList<NameOpener> nameOpeners;

    QAction *openAct = nullptr;
    QAction *saveAct = nullptr;
    QAction *saveAsAct = nullptr;
    QAction *logerAct = nullptr;
    QAction *printAct = nullptr;
    QAction *printPreviewAct = nullptr;
    QAction *optionAct = nullptr;
    QAction *modbusEditorAct = nullptr;
    QAction *terminalAct = nullptr;
    QAction *scaneDconAct = nullptr;
    QAction *calibratorAct = nullptr;
    QAction *aboutAct = nullptr;
    QAction *helpAct = nullptr;
    QAction *updateAct = nullptr;
    QAction *setupPortAct = nullptr;
    QAction *connectAct = nullptr;
    QAction *disconnectAct = nullptr;
    QAction *exitAct = nullptr;
    QAction *scaneAct = nullptr;
    QAction *canConfigAct = nullptr;
    QAction *rtuConfigAct = nullptr;
    QAction *plotterAct = nullptr;
    QAction *testerAct = nullptr;
    QAction *multiAct = nullptr;
    // The module-type actions by their code.
    QMap<int, QAction *> modulActions;

    QToolBar *connectToolBar = nullptr;
    QToolBar *scaneToolBar = nullptr;
    QToolBar *serviceToolBar = nullptr;
    QToolBar *modulToolBar = nullptr;

    QMenu *fileMenu = nullptr;
    QMenu *connectMenu = nullptr;
    QMenu *modulMenu = nullptr;
    QMenu *discreteMenu = nullptr;
    QMenu *analogMenu = nullptr;
    QMenu *exMenu = nullptr;
    QMenu *converterMenu = nullptr;
    QMenu *counterMenu = nullptr;
    QMenu *sensorMenu = nullptr;
    QMenu *powerMenu = nullptr;
    QMenu *pidMenu = nullptr;
    QMenu *toolsMenu = nullptr;
    QMenu *helpMenu = nullptr;
};
