#pragma once

#include <QList>
#include <QModbusDataUnit>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include "packetoutcome.h"

class LentClick;
class QCheckBox;
class QLabel;
class QLineEdit;
class QModbusClient;
class QModbusReply;
class QPushButton;
class QTimer;

// The watchdog timer tab of the output modules. It has no panel code: it
// is lent the main window's client and sends its own requests to the
// module's address, so it never disturbs the reply routing of the other
// tabs; over a serial line its requests go through the line's gate
// (LineGate::send). The module keeps its watchdog in three holding registers:
//   0xA00  status, 4 = triggered; writing StatusResetValue clears it
//   0xA01  bit 8 enable, bits 7..0 time in tenths of a second (1..255)
//   0xA02  host OK: broadcast (server 0) every period while " Хост <ОК> "
//          is checked, so that every module on the line is fed
// A time outside 0.1..25.5 s is never written. The configuration goes to
// the module only with a time and an enable bit each read from this
// module or set by the user; requests go only to addresses 1..247 (the
// broadcast excepted), the address the frame shows (onModulIDChanged). A
// request that cannot be sent or that fails (the broadcast excepted) is
// shown, with the address, under the status line and on the frame's
// status line ("Модуль ID:N не отвечает" after a read the module
// answered no try of, and every read back after a write that failed);
// what its read should have filled shows "-". A failed read stays there
// until a good reply of that register; a failed write until a write of
// that register is confirmed: neither a later write of another register
// nor a read of it makes the failed write a success. Every press that
// writes is one click (LentClick), told as the road tells a frame's: its
// progress on the frame's status line, its outcome, a confirmed one too,
// there, on the status bar and in the run log, naming every write of it
// that failed ("Не подтверждено" for a write the module may have taken,
// "Модуль ID:N не отвечает" when it answered nothing). "  Сброс  "
// writes the reset and then, with " Разрешить " ticked, the enable off:
// the enable goes off only once the module confirmed the reset, so that
// a reset that failed leaves the watchdog as it was.
class WDTimer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int StatusRegister = 0xA00;
    static constexpr int ConfigRegister = 0xA01;
    static constexpr int HostOkRegister = 0xA02;
    // What "  Сброс  " writes to the status register: the plain clear.
    static constexpr quint16 StatusResetValue = 0;

    WDTimer(int moduleId, QWidget *parent = nullptr);

    // Keeps the client (not owned) and reads the configuration, then the
    // status of the module.
    void setModbusDevice(QModbusClient *client);

    // A Modbus address the tab sends to: 1..247.
    static bool validAddress(int address);

public slots:
    // The frame talks to the module at `id` from now on.
    void onModulIDChanged(int id);

    // Tenths of a second in `text` (a decimal number of seconds: "2.3" is
    // 23); -1 unless it is 0.1..25.5 s in whole tenths ("2.35" is refused).
    static int timeTenths(const QString &text);

private slots:
    void inputTime();
    void onHost(int state);
    void onOrder(int state);
    void onWriteTime();
    void onReadTime();
    void onWriteStatus();
    void onReadStatus();
    void onWriteHostOk();

private:
    void showStatus();
    void warnTime();
    // What the tab reads once a click's writes have ended: nothing, the
    // status, or the configuration and the status as the read back of
    // the click (its failures told as such).
    enum class ReadAfter { Nothing, Status, Back };
    // The configuration write for `on` (`onKnown`: read or set by the
    // user), in `unit`; false (nothing to send, the reason shown) when the
    // time or the enable bit is unknown or the time is not valid.
    bool configUnit(bool on, bool onKnown, QModbusDataUnit *unit);
    void readRegister(int address);
    void writeBroadcast(int address, quint16 value);
    void onReadReady(QModbusReply *reply, int address, int server);
    void readLost(int address);
    // The writes `units` to the module as one click, sent: each after the
    // one before the module confirmed when `stepwise`; `after` reads once
    // they have ended, when any went out.
    void writeClick(const QList<QModbusDataUnit> &units, bool stepwise, ReadAfter after);
    // A click of `units` to `server`, not yet started.
    LentClick *newClick(const QList<QModbusDataUnit> &units, int server, ReadAfter after);
    // The write of `address` is not sent, for `why`: told as a click's end.
    void refuseWrite(int address, const QString &why);
    void writeEnded(int click, const QModbusDataUnit &unit, int server, const QString &error,
                    PacketOutcome::End end);
    void showError(int address, const QString &text);
    // The failed writes, then the failed read backs or the failed read.
    void showErrorLine();
    // The read backs that failed, those that failed for one reason in one
    // line: "ID:3 регистры 0x0A01, 0x0A00 - чтение после записи: ...".
    QStringList backFailureLines() const;
    // Shows them on the tab's error line and on the frame's status line,
    // the status bar and in the run log.
    void tellBackFailures();
    QString notSentText() const;
    void clearError(int address);

    quint16 timeCount = 30;
    quint16 status = 0;
    bool enable = false;
    quint16 hostValue = 0;
    int moduleId;
    // What the module at moduleId told, and whether the time shown was
    // typed by the user.
    bool configRead = false;
    bool statusRead = false;
    bool enableKnown = false;
    bool timeTyped = false;
    // The register whose read failed, named on the error line, or -1.
    int errorAddress = -1;
    QString readLine;
    // The writes of the last click that failed, each with its line, until
    // a write of that register is confirmed; the clicks are counted.
    QList<QPair<int, QString>> writeFailures;
    int failuresClick = -1;
    int clicks = 0;
    // The registers read back after a click's writes, whose answers have
    // not come yet, and those whose read back failed, with why, in the
    // order they failed (on the error line until a good reply of that
    // register).
    QSet<int> backReads;
    QList<QPair<int, QString>> backFailures;
    QPointer<QModbusClient> client;

    QLabel *lbTime;
    QLabel *lbStatus;
    QLabel *lbError;
    QLineEdit *edTime;
    QCheckBox *chkEnable;
    QCheckBox *chkHost;
    QPushButton *btSet;
    QPushButton *btReset;
    QTimer *hostTimer;
};
