#pragma once

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QPair>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class CAN_Open;
class ExchangeLog;
class QDomElement;
class QListWidgetItem;
class QTreeWidgetItem;

namespace Ui {
class CAN_Win;
}

// The CANopen configurator: commissioning of CAN modules behind a USB-CAN
// adapter. It finds the nodes on the bus (NMT reset, boot-up messages),
// reads their names (0x1008, 0x1009), reads and writes one object of the
// current node by expedited SDO, sends NMT commands, sets the node ID and
// the bit rate of all modules by LSS, and shows the modules' object
// dictionaries (an XML file) as a tree through which the object is chosen.
// A command to every node (an NMT command to node 0, the search's reset of
// every node, the LSS services) and the restore of a node's defaults ask
// first, with No as the default, and the status line says how they ended.
//
// Nothing waits in a loop: an SDO request has sdoTimeoutMs() for its
// answer; the search ends at the number of nodes asked for or after
// searchQuietMs() without a frame; the LSS steps wait for their quiet
// periods with timers restarted by each frame and cut off quietCapMs()
// after the period. While a search, a name pass or an LSS sequence runs,
// the other services are disabled, and so are Read, Write, restore and
// store while an SDO request waits for its answer. The listing follows its
// newest line and holds each frame once.
//
// Only the answer of the node asked, for the object asked, ends a request:
// the value of an expedited upload (up to 4 bytes), the acknowledgement of
// a download, or an abort. A node that starts a segmented upload (an
// object longer than 4 bytes) gets an abort back, and the request ends
// saying the object's size. Read, Write, restore and store each say on the
// status line how they ended, in place of what it said before: the value
// read, the write confirmed, refused, or unconfirmed (sent and never
// answered: the node may have done it). A failed read leaves the value
// fields empty; the name pass goes on past a failed object.
//
// An SDO answer names the node and the object, not the request. So a
// request that got no answer in time stays owed by its node for
// lateAnswerMs() after its time-out: an answer that fits it is its late
// answer, logged with what it says and not taken, and a new request to
// the same object waits, not sent, until that answer has come or can no
// longer come. An answer is thus never taken for the request after.
//
// Write sends an expedited download of the object's size: the size of the
// dictionary's type (1 byte for uint8, 2 for int16, ...), or for a type
// that gives none the size the last read of that object returned. A value
// the object cannot hold, or a write of unknown size, is refused before
// anything is sent. The LSS services read the nodes' answers (COB-ID
// 0x7E4) and tell each step's end: accepted, refused with the node's
// error code, or unconfirmed when no node answered; a sequence stops at a
// step that was not accepted, so nothing is stored, and the adapter keeps
// its bit rate, after a change the modules did not confirm.
class CAN_Win : public QDialog
{
    Q_OBJECT
public:
    explicit CAN_Win(const QString &fileName, QWidget *parent = nullptr);
    ~CAN_Win() override;

    // The object that Read and Write address, and the node they address
    // (-1 while the node field holds no number).
    quint16 objectIndex() const { return index; }
    quint16 objectSubIndex() const { return subIndex; }
    int currentNode() const { return currentID; }

    static int sdoTimeoutMs() { return 1000; }
    static int nameStepMs() { return 300; }
    static int searchQuietMs() { return 3000; }
    static int quietCapMs() { return 5000; }
    // How long an answer owed for a request that timed out may still come.
    static int lateAnswerMs() { return 5000; }

public slots:
    void Responce(const QByteArray &frame);
    void onFindTimer();
    void onOpenFileXML(QString fname);
    void onLoadXML(QDomElement root);

private slots:
    void on_btOpen_clicked();
    void on_btRead_clicked();
    void on_btWrite_clicked();
    void on_btWorkMode_clicked();
    void on_btStopMode_clicked();
    void on_btConfMode_clicked();
    void on_btResetMode_clicked();
    void on_btLoadPar_clicked();
    void on_btSaveUp_clicked();
    void on_btStart_clicked();
    void on_btGetName_clicked();
    void on_btWrID_clicked();
    void on_btWrSpeed_clicked();
    void on_btUSBSpeed_clicked();
    void on_btClearList_clicked();
    void on_btExit_clicked();
    void on_mList_itemClicked(QListWidgetItem *item);
    void on_edID_textChanged(const QString &text);
    void on_edValue_textChanged(const QString &text);
    void on_treeWidget_itemClicked(QTreeWidgetItem *item, int column);
    void on_treeWidget_itemExpanded(QTreeWidgetItem *item);
    // The entry made current by the keys, as by a click, is the object shown.
    void on_treeWidget_currentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);

private:
    enum Mode { Idle = 0, Search = 1, Names = 2, Lss = 3 };
    struct SdoRequest
    {
        bool active = false;
        bool upload = true;
        int node = 0;
        quint16 index = 0;
        quint8 subIndex = 0;
        quint32 value = 0;   // what a download writes
        int size = 0;        // bytes it writes; 0: four, the size not given
        bool held = false;   // not sent yet: an earlier answer may still come
        QString type;        // a read's dictionary type, to show its value
    };
    // A request of a node that got no answer in time, and until when its
    // answer may still come.
    struct OwedAnswer
    {
        SdoRequest request;
        qint64 until = 0;
    };
    // How an SDO request ended.
    enum class SdoEnd { Done, Refused, NoAnswer, TooLong, CutShort };
    enum class LssKind { Switch, NodeId, BitTiming, Store, Adapter };
    struct LssStep
    {
        LssKind kind = LssKind::Switch;
        QByteArray bytes;
        int quietMs = 0;
    };
    // What a value of a dictionary type may be.
    struct ValueType
    {
        int size = 0;   // 0: the type gives no size
        qint64 lowest = 0;
        qint64 highest = 0;
        bool real = false;
    };

    void onReadData(int id, quint16 objIndex, quint8 objSubIndex, const QString &type = QString());
    void onWriteData(int id, quint16 objIndex, quint8 objSubIndex, quint32 value, int size = 0);
    void sendSdo(const QByteArray &frame, const SdoRequest &request);
    void sdoFinished(SdoEnd end, quint32 value, int size, const QString &reason = QString());
    // Whether `frame`, an answer of the request's node, answers it.
    static bool fits(const SdoRequest &request, const QByteArray &frame);
    // Takes out the owed request `frame` may answer and logs what the
    // answer says of it; false when none.
    bool takeOwed(const QByteArray &frame);
    void owe(const SdoRequest &request);
    void forgetOwed();
    bool isOwed(const SdoRequest &request);
    qint64 owedUntil(const SdoRequest &request) const;
    void sendHeld();
    void onHoldTimeout();
    static ValueType valueType(const QString &typeName);
    // Why the typed value cannot be written to the chosen object (empty:
    // it can), and the size to write.
    QString writeRefusal(int *size) const;
    static quint64 objectKey(int node, quint16 objIndex, quint8 objSubIndex);
    // "Узел 5, объект 1010 sub 01: "
    static QString requestText(const SdoRequest &request);
    static QString sdoOutcome(const SdoRequest &request, SdoEnd end, quint32 value, int size,
                              const QString &reason);
    void abortSegmented(const QByteArray &frame);
    // Ends the request in flight, if any, as cut short by `reason`; its
    // text, or nothing when no request was in flight.
    QString cutShort(const QString &reason);
    // Empties the value fields: what a read should fill is not known.
    void showValueUnread();
    void onSdoTimeout();
    void onFindModulView();
    void onListName();
    void runLssSteps(const QList<LssStep> &steps);
    void nextLssStep();
    void startQuiet(int periodMs);
    void onQuiet();
    // The end of an LSS step that has an answer, from the answers heard.
    void lssStepEnded();
    void lssFinished();
    QString lssStepText(LssKind kind, const QString &state) const;
    void onPortLost(const QString &reason);
    // Stops what runs; the text of an LSS sequence it cut short, if any.
    QString endRun();
    bool askGroupCommand(const QString &name);
    void sendNmt(quint8 command, const QString &name);
    void send(const QByteArray &bytes, const QString &logPrefix);
    void log(const QString &line);
    bool portCheck();
    bool nodeCheck(int lowest);
    void updateButtons();
    static QString getBufferStr(const QByteArray &arr);

    quint16 index = 0;
    quint16 subIndex = 0;
    quint32 data = 0;
    bool dataValid = true;
    qint64 typedNumber = 0;       // the value field's number (bits for a fraction)
    bool typedFraction = false;   // the value field holds a fraction
    QString dataType;             // the chosen object's type in the dictionary
    int currentID = 0;
    int modulCount = 0;
    Mode mode = Idle;
    QString fileName;
    std::unique_ptr<Ui::CAN_Win> ui;
    ExchangeLog *exchangeLog = nullptr;
    CAN_Open *canOpen = nullptr;
    QTimer *findTimer = nullptr;
    QTimer sdoTimer;
    QTimer quietTimer;
    QTimer capTimer;
    QByteArray packet;
    QMap<uint, QByteArray> findPackets;
    QList<quint8> listID;
    QStringList listName;
    int counter = 0;
    quint16 nameObject = 0x1008;   // the object the name pass reads next
    bool namesFailed = false;      // an object of this name pass failed
    SdoRequest pending;
    QByteArray heldFrame;   // the frame of the pending request
    QTimer holdTimer;
    QList<OwedAnswer> owed;
    QMap<quint64, int> readSizes;   // bytes the last read of an object returned
    QElapsedTimer clock;
    QList<LssStep> lssSteps;
    LssStep lssStep;                // the step whose answers are awaited
    bool lssAwaiting = false;
    QList<QPair<quint8, quint8>> lssAnswers;   // error code, the maker's code
    QString lssTitle;
    QStringList lssTold;
    bool readAllowed = false;
    bool writeAllowed = false;
};
