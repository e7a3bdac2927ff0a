#pragma once

#include <QDialog>

#include "connectsettings.h"

class QSettings;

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
    // The store "Сохранить" writes the record to. When the store's file
    // does not take it, the dialog says so in a warning, with the file and
    // the reason, and closes as after a save: the choice holds until the
    // program ends, and notSavedText() tells what the main window's status
    // bar and run log are to say.
    void setStore(QSettings *store);
    QString notSavedText() const { return m_notSaved; }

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
    void fitPortBox();

    // Writes the record to the store, if one is set, and tells of a failure.
    void saveToStore();

    Ui::SetupPort *ui;
    QSettings *m_store = nullptr;
    QString m_notSaved;
    int m_portIndex = -1;   // the last port item that was current
};
