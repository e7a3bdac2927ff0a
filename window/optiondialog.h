#pragma once

#include <QDialog>

#include "connectsettings.h"

class QSettings;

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
    // The store "Сохранить" writes the record to. When the store's file
    // does not take it, the dialog says so in a warning, with the file and
    // the reason, and closes as after a save: the choice holds until the
    // program ends, and notSavedText() tells what the main window's status
    // bar and run log are to say.
    void setStore(QSettings *store);
    QString notSavedText() const { return m_notSaved; }

    ConnectSettings connectSettings;

private slots:
    void on_btSave_clicked();
    void on_btCancel_clicked();
    void on_btOpenListFile_clicked();
    void on_btOpenRtuFile_clicked();
    void on_btOpenCanFile_clicked();

private:
    void pickFile(const QString &caption, const QString &filter, QString *path, QLineEdit *edit);

    // Writes the record to the store, if one is set, and tells of a failure.
    void saveToStore();

    Ui::OptionDialog *ui;
    QSettings *m_store = nullptr;
    QString m_notSaved;
};
