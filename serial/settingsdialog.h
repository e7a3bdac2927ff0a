#pragma once

#include <QDialog>
#include <memory>

#include "serialsettings.h"

class QIntValidator;

namespace Ui {
class SettingsDialog;
}

// The port and line parameters of the COM terminal. The values are taken
// over into portSettings() only by "Применить "; closing the dialog
// otherwise keeps the record it had, while the widgets keep what the user
// chose for the next run.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    SerialSettings portSettings() const;

public slots:
    void showPortInfo(int idx);
    void apply();
    void checkCustomBaudRatePolicy(int idx);
    void checkCustomDevicePathPolicy(int idx);
    void on_refreshport1_clicked();

private:
    void fillParameters();
    void fillPorts();
    void storeSettings();

    std::unique_ptr<Ui::SettingsDialog> ui;
    SerialSettings current;
    QIntValidator *baudValidator = nullptr;
};
