#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

#include "connectsettings.h"

namespace Ui {
class Calibrator;
}
class DconLine;
class ExchangeLog;

// "DCON Калибратор": sends calibration and configuration commands of the
// DCON protocol to one module over a serial port of its own and logs every
// command, answer and port event with the time of day. A standard command
// is composed from the address, the chosen command, the range and the data
// format; any other command can be typed. Every command waits a while for
// its answer, and one that gets none says so in the log with the module's
// address.
//
// "Установка диапазона" keeps the module's address and baud rate: the
// command carries the address it goes to as the new address, and the
// baud-rate code the module reported to "$AA2", asked just before it each
// time (the module at an address may have been swapped since, or the line
// moved to another baud rate); a module that does not tell it gets no
// command, and a message says why.
class Calibrator : public QDialog
{
    Q_OBJECT
public:
    explicit Calibrator(QWidget *parent = nullptr);
    ~Calibrator() override;

    // Preselects the port group from the main window's connection settings.
    void setPortSettings(ConnectSettings settings);

    // How long a command waits for its answer.
    static int replyWindowMs() { return 1000; }

private slots:
    void on_btOpenPort_clicked();
    void on_btClosePort_clicked();
    void on_btExit_clicked();
    void on_pushButton_clicked();
    void on_btSendStCom_clicked();
    void on_btSendCommand_clicked();
    void on_cbCommands_currentIndexChanged(int index);
    void on_spID_valueChanged(int arg1);
    void on_cbRange_currentTextChanged(const QString &arg1);
    void on_cbFormat_currentTextChanged(const QString &arg1);
    void onShowStatus(const QString &str);
    void onPortLost(const QString &reason);
    void setRange(int range, const QString &text);
    void initRange();

private:
    bool sendCommand(const QString &com);
    void composeCommand();
    void showPortOpen(bool open);
    void onAnswer(const QString &text);
    void onNoAnswer();
    void sendRangeCommand();
    void refuseRange(const QString &why);
    void forgetModules();
    QString rangeCommand(int id, const QString &range, const QString &format) const;

    // The range set-up waiting for the module's "$AA2" answer.
    struct PendingRange
    {
        int id = -1;
        QString range;
        QString format;
    };

    Ui::Calibrator *ui;
    DconLine *line;
    ExchangeLog *exchangeLog = nullptr;
    QString rangeCode = QStringLiteral("00");
    QString formatCode = QStringLiteral("80");
    QString lastCommand;            // the command whose answer is awaited
    int configQueryId = -1;         // the address of a "$AA2" sent last
    QHash<int, QString> baudCodes;  // address -> CC the module reported
    PendingRange pendingRange;
};
