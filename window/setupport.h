#pragma once

#include <QDialog>

#include "connectsettings.h"

namespace Ui {
class SetupPort;
}

// Connection set-up: Modbus RTU on a serial port or Modbus TCP, the serial
// parameters, the TCP address and port, time-outs, retries and auto-connect.
// Edits its own copy of the settings record; the caller takes the copy back
// when exec() returned 1.
class SetupPort : public QDialog
{
    Q_OBJECT

public:
    explicit SetupPort(QWidget *parent = nullptr);
    ~SetupPort() override;

    void setSettings(ConnectSettings settings);

    ConnectSettings connectSettings;

public slots:
    void changeValue();
    void onSelectPort();

private slots:
    void on_serialRadio_toggled(bool checked);
    void on_disconnectButton_clicked();
    void on_setButton_clicked();
    void onPortActivated(int index);

private:
    bool isPortItem(int index) const;
    void selectPortName(const QString &name);

    Ui::SetupPort *ui;
    int m_portIndex = -1;   // the last port item that was current
};
