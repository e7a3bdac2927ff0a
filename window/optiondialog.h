#pragma once

#include <QDialog>

#include "connectsettings.h"

namespace Ui {
class OptionDialog;
}

class QLineEdit;

// General options: colour theme, the three working files and two flags.
// Edits its own copy of the settings record; the caller takes the copy
// back when exec() returned 1.
class OptionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionDialog(QWidget *parent = nullptr);
    ~OptionDialog() override;

    void setSettings(ConnectSettings settings);

    ConnectSettings connectSettings;

private slots:
    void on_btSave_clicked();
    void on_btCancel_clicked();
    void on_btOpenListFile_clicked();
    void on_btOpenRtuFile_clicked();
    void on_btOpenCanFile_clicked();

private:
    void pickFile(const QString &caption, const QString &filter, QString *path, QLineEdit *edit);

    Ui::OptionDialog *ui;
};
