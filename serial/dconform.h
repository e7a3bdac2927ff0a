#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QTimer>

#include "connectsettings.h"

namespace Ui {
class DconForm;
}
class DconLine;
class ExchangeLog;
class QListWidgetItem;

// "Сканер модулей DCON": finds DCON modules on a serial line of its own by
// querying a range of addresses for their names, reads the configuration
// of a listed module, gives it a new address, switches it to Modbus and
// sends commands typed by hand. Every command and answer goes to the
// exchange log, which follows its newest line. The configuration query,
// the new address and the switch to Modbus wait for the module's answer:
// the module's entry follows a change that worked, and the status line
// says with the module's address whether each one worked, or that a change
// sent is not confirmed.
//
// Each name query of the scan waits for its answer up to the scan period
// (a silent address costs one period), and the next one goes out a period
// after it. Only the name answer of
// the address asked, while it is asked, is listed: an answer of another
// address, a late one and one nothing asked for are logged as such. A
// name answer that ends in its checksum is listed without it. One that
// ends in two other hexadecimal digits may be a name or a name with a
// damaged checksum: the module's configuration is asked (waiting up to the
// period in a scan), and the name is listed whole only when the module
// works without checksums; else, or without a configuration, it is not
// listed and the log says why. An answer
// of a known size (configuration, acknowledgement) two characters longer
// carries one, and a wrong one leaves the operation unconfirmed.
//
// A module that left a command unanswered may still answer it: the first
// answer of that module that can be the earlier command's confirms nothing
// (the operation waits on, and without another answer it is not
// confirmed). The module in hand is the entry highlighted, by a click or
// by the keys; the switch to Modbus is asked first, "Нет" the default.
class DconForm : public QDialog
{
    Q_OBJECT
public:
    explicit DconForm(QWidget *parent = nullptr);
    ~DconForm() override;

    // Preselects the port group from the main window's connection settings.
    void setPortSettings(ConnectSettings settings);

    // The shortest and longest scan period, in milliseconds.
    static constexpr int MinScanePeriod = 100;
    static constexpr int MaxScanePeriod = 60000;
    // How long a module operation waits for its answer.
    static int replyWindowMs() { return 1000; }

private slots:
    void on_btOpenPort_clicked();
    void on_btFind_clicked();
    void on_btStop_clicked();
    void onTimerScane();
    void onParseBuffer(const QString &text);
    void onAnswerTimedOut(const QString &text);
    void onNoise(const QByteArray &bytes);
    void onNoAnswer();
    void onPortLost(const QString &reason);
    void on_listName_itemClicked(QListWidgetItem *item);
    void on_btGetID_clicked();
    void on_btSetNewID_clicked();
    void on_btChangeProtocol_clicked();
    void on_btSendCommand_clicked();
    void on_btExit_clicked();
    void enableOFF();
    void enableON();
    void onShowStatus(const QString &str);

private:
    // The module operation waiting for its answer.
    // NameCheck: the configuration query that tells whether a name answer
    // ending in two hexadecimal digits carries a wrong checksum.
    enum class Operation { None, Config, NewAddress, Protocol, NameCheck };

    // Sends com and logs it; with a window, the line waits for its answer
    // up to windowMs.
    bool sendCommand(const QString &com, int windowMs = 0);
    // Takes the module of a list entry in hand; lets go of it.
    void takeInHand(QListWidgetItem *item);
    void letGoModule();
    // True when a module is in hand, the port is open and no operation
    // waits; says why not.
    bool moduleReady();
    void startOperation(Operation op, const QString &com, int newId = -1);
    // Takes the answer of the operation waiting, if it is one.
    void takeOperationAnswer(const QString &text, int id);
    // Takes the answer of a name query to `asked`: lists a name answer
    // of that address; says what another answer is. True when the answer
    // was the address asked's.
    bool takeNameAnswer(const QString &text, int id, int asked);
    // Asks the configuration of `id`, whose name answer `text` ends in two
    // hexadecimal digits that are not its checksum; false when it could not
    // be sent.
    bool checkName(const QString &text, int id);
    // The configuration answer `config` ("TTCCFF", its checksum taken off)
    // of the module whose name is checked: lists the name unless the
    // module works with checksums.
    void endNameCheck(int id, const QString &config, bool withChecksum);
    // The name checked is not listed, for `why`.
    void nameNotTaken(int id, const QString &why);
    // Logs an answer that no command waiting took: late (its address was
    // last left unanswered), of another address than `asked`, or unasked.
    void strayAnswer(int id, int asked);
    // The operation waiting has failed for `why`. A change whose command
    // went out is told unconfirmed, unless `refused` (the module said no).
    void operationFailed(const QString &why, bool refused = false);
    // The scan's query has its outcome: the next one goes out a period
    // after it was sent.
    void scanQueryDone();
    void cancelOperation();
    // Renames the entries of `id`; -1 for `newId` keeps their address.
    void updateEntries(int id, int newId, const QString &note);
    void addEntry(const QString &name, int id);
    void showModulStatus(const QString &text);
    void endScane();
    void resetConfig();
    bool isScaning() const;

    int currentId = -1;       // the module in hand, -1 for none
    int scaneId = 0;          // the next address the scan queries
    int endId = 0;            // the last address of the running scan
    Operation operation = Operation::None;
    int operationId = -1;     // the address the operation went to
    int operationNewId = -1;  // the new address it gives
    QString operationStray;   // what answered it instead, if anything
    bool scaning = false;
    int scanPeriod = 0;
    int scanAsked = -1;       // the address the scan's query waiting went to
    QElapsedTimer scanSent;   // since that query went out
    // Addresses whose last command got no answer, with that command (empty
    // for a scan's name query).
    QHash<int, QString> silentIds;
    QString operationCommand; // the command of the operation waiting
    QString checkedName;      // the name answer whose checksum is checked
    bool operationHeard = false;   // its module answered what may be an earlier command's
    int configId = -1;        // the address whose configuration edConfig shows
    QString currentAnswer;
    QString typedCommand;     // the typed command sent last
    DconLine *line;
    ExchangeLog *exchangeLog = nullptr;
    QTimer *scanTimer;
    Ui::DconForm *ui;
};
