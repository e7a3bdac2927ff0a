#pragma once

#include <QDeadlineTimer>
#include <QDialog>
#include <QList>
#include <QModbusDataUnit>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

#include "packetoutcome.h"

class RegisterWalk;

namespace Ui {
class ModulForm;
}

// The modal frame of one opened module. It holds the module's panels as
// tabs and reads and writes the register block that every module of the
// family carries: name (200, 4 registers), firmware version (212, 4),
// slave address (512), baud-rate code (513), protocol (517) and data
// format (522: stop bits in the low byte, parity in the high byte).
// It reaches the bus only through its signals, under panel code 20.
class ModulForm : public QDialog
{
    Q_OBJECT
public:
    // The panel code under which the frame's requests and replies run.
    static constexpr int PanelCode = 20;

    ModulForm(QString name, bool autoRead, QWidget *parent = nullptr);
    ~ModulForm() override;
    // It reads its block by itself a second after it opens.
    bool readsOnOpen() const { return m_autoRead; }

    // Caption after "Форма: "; noProtocol leaves register 517 and noFormat
    // register 522 out of the read and the write.
    void setTitle(QString caption, bool noProtocol, bool noFormat);
    // The frame takes the panel over as a tab. `reread` names the tab's
    // slot that reads what it shows of the module (its "Считать"), or is
    // null for a tab that shows nothing it writes, or reads back itself.
    void addPanel(QWidget *panel, QString title, const char *reread = nullptr);
    // Adds the frame's tabs (through addPanel), now and again at every
    // "Установить  ID": another address is another module, and tabs made
    // afresh show nothing read from the one before.
    void setTabMaker(const std::function<void(ModulForm *)> &make);
    // The address the frame talks to. Another address than before has
    // read nothing yet: the block shows every field unread again, a read
    // under way for the old one is dropped and the warning of a module of
    // another kind goes.
    void setID(int id);
    // The slave address the frame is for.
    int moduleId() const { return m_id; }

    // Whether a module name read at register 200 fits the frame: false
    // for the name of a module another frame is for. The opener gives it.
    using NameCheck = std::function<bool(const QString &name)>;
    void setNameCheck(NameCheck check);

public slots:
    // One read reply of the register block.
    void setDataUnit(QModbusDataUnit unit);
    // A read of the block that failed: its field shows no value.
    void readFailed(QModbusDataUnit request);
    void responseError(QString error);
    void statusShow(QString state);
    // A reply line of the road; a read error shown a moment ago stays.
    void showReply(QString line);
    // Shows `text` on the status line of the frame that holds `widget`,
    // when there is one: where the user of a tab without a status line of
    // its own looks. A tab's failures and refusals go there, each in place
    // of the failure before it; its walk's "чтение завершено без ошибок"
    // clears a failure of a read.
    static void statusShowFor(QWidget *widget, const QString &text);
    // A command of `widget`'s refused before anything was sent, told as
    // the road tells its refusals: on the status line of the frame that
    // holds it, the status bar and in the run log.
    static void tellRefusalFor(QWidget *widget, const QString &text);
    // The module of the frame that holds `widget`, as the module list
    // names one: the name read (else the kind the frame is for) and the
    // address, "ZRT4AI-M ID:7"; empty outside a frame.
    static QString modulTextFor(QWidget *widget);
    // A write of `widget`'s, named `what`, ended: the frame's status line
    // says whether the module confirmed it (`error` empty) or why not,
    // unless the road has told that write's failure already.
    static void writeEndedFor(QWidget *widget, const QString &what, const QString &error);
    // A writer's own word on its writes once they have all ended (`ok`:
    // the module confirmed them), on the frame that holds `widget`: a
    // success as the newest message, a failure only when the road has not
    // told that click's failure already (one click, one outcome).
    static void writerWordFor(QWidget *widget, const QString &text, bool ok);
    // The frame that holds `object` (or is it), or null.
    static ModulForm *of(QObject *object);
    // How a write of the frame or of one of its tabs ended, as the road
    // tells it. A failure stays on the status line until the next write
    // is confirmed or a newer failure takes its place: the reply lines
    // and notes of reads do not hide it.
    void showWriteOutcome(const QString &text, bool ok);
    // A write of `writer`'s (the frame, a tab or a widget of a tab) to
    // `unit` has ended `end`. One that went out and was not
    // confirmed (refused, answered otherwise or not at all) leaves the
    // module holding what nobody has seen: once the click's writes have
    // all ended, the frame of `writer` reads again what they wrote, the
    // block as its "Считать" does, a tab through its own read, so that no
    // field keeps a value the module may not hold. What a read back under
    // way brings already (a control that wrote at once, a range read
    // back) is not read twice. Writes confirmed, or never sent, read
    // nothing.
    static void rereadAfterFor(QObject *writer, const QModbusDataUnit &unit, PacketOutcome::End end);
    // The writes of a click are under way, `text` says how far: the
    // outcome of the click before goes.
    void showWriteProgress(const QString &text);
    // How a write that a tab of the frame holding `widget` sent on a
    // client of its own ended (`ok`: the module confirmed it), told as the
    // road tells its own: on the frame's status line, the status bar and
    // in the run log.
    static void tellWriteOutcomeFor(QWidget *widget, const QString &text, bool ok);
    // The road's word on the block's write: empty when the module
    // confirmed every register.
    void packetsWritten(QString error);

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void writePackets(QList<QModbusDataUnit> list);
    void setCurrentModul(int c_modul);
    void setCurrentID(int id);
    void sendStatus(QString status);
    void reConnect();

private slots:
    void initObjects();
    void initActions();
    void on_btRead_clicked();
    void on_btWrite_clicked();
    void on_btID_clicked();
    void on_btReconnect_clicked();
    void on_btExit_clicked();
    void beginSetup();

private:
    // What stays on the status line: a failed write, a read, or a refusal
    // or failure a tab told; or a write that went well (Written), for a
    // while, against the reply lines of its read back.
    enum class Kept { None, Write, Read, Word, Written };

    // Why the fields cannot be written, or an empty text when they can.
    QString writeRefusal() const;
    void showUnread(int address);
    void showBlockUnread();
    void checkName(const QString &name);
    void showNote(const QString &note);
    void showNews(const QString &shown);
    void showWord(const QString &text);
    void keepFailure(Kept kind, const QString &shown);
    bool failureKept() const;
    void clearFailure(Kept kind);
    void answered(const QString &line);
    void readBlock();
    void tellModulID(QWidget *panel);
    void forgetModul();
    void remakeTabs();
    void rereadFailedWrites();
    QWidget *tabOf(QObject *object) const;

    QString m_name;
    bool m_autoRead = false;
    bool m_blockAsked = false;   // the block's read has been started
    bool m_noProtocol = false;
    bool m_noFormat = false;
    Ui::ModulForm *ui = nullptr;
    int m_id = 0;
    // The kind of failure on the status line, and until when it stays.
    Kept m_kept = Kept::None;
    QDeadlineTimer errorKept;
    // The write outcome kept (Write, Written), as it was shown.
    QString m_writeShown;
    // The start addresses of the reads the read failure on the status line
    // names and no read has answered since: once all are answered, it goes.
    QSet<QString> m_errorRegisters;
    RegisterWalk *m_walk = nullptr;
    std::function<void(ModulForm *)> m_makeTabs;
    // A write of the block is on its way.
    bool m_writing = false;
    NameCheck m_nameCheck;
    // The writes that went out and failed since the last read again, by
    // writer; a read again is queued while there are any.
    struct FailedWrite
    {
        QPointer<QObject> writer;
        QModbusDataUnit unit;
    };
    QList<FailedWrite> m_failedWrites;
};
