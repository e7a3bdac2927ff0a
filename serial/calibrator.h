#pragma once

#include <QDialog>
#include <QString>

#include "connectsettings.h"

namespace Ui {
class Calibrator;
}
class DconLine;

// "DCON Калибратор": sends calibration and configuration commands of the
// DCON protocol to one module over a serial port of its own and logs every
// command, answer and port event with the time of day. A standard command
// is composed from the address, the chosen command, the range and the data
// format; any other command can be typed.
class Calibrator : public QDialog
{
    Q_OBJECT
public:
    explicit Calibrator(QWidget *parent = nullptr);
    ~Calibrator() override;

    // Preselects the port group from the main window's connection settings.
    void setPortSettings(ConnectSettings settings);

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
    void sendCommand(const QString &com);
    void composeCommand();
    void showPortOpen(bool open);

    Ui::Calibrator *ui;
    DconLine *line;
    QString rangeCode = QStringLiteral("00");
    QString formatCode = QStringLiteral("80");
};
