#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include "connectsettings.h"

namespace Ui {
class DconForm;
}
class DconLine;
class QListWidgetItem;

// "Сканер модулей DCON": finds DCON modules on a serial line of its own by
// querying a range of addresses for their names, reads the configuration
// of a listed module, gives it a new address, switches it to Modbus and
// sends commands typed by hand. Every command and answer goes to the
// exchange log.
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

private slots:
    void on_btOpenPort_clicked();
    void on_btFind_clicked();
    void on_btStop_clicked();
    void onTimerScane();
    void onParseBuffer(const QString &text);
    void onAnswerTimedOut(const QString &text);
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
    bool sendCommand(const QString &com);
    // True when a module is in hand and the port is open; says why not.
    bool moduleReady();
    void endScane();
    void resetConfig();
    bool isScaning() const;

    int currentId = -1;       // the module in hand, -1 for none
    int scaneId = 0;          // the next address the scan queries
    int endId = 0;            // the last address of the running scan
    bool configPending = false;
    int configId = -1;        // the address whose configuration edConfig shows
    QString currentAnswer;
    DconLine *line;
    QTimer *scanTimer;
    Ui::DconForm *ui;
};
