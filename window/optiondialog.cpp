/*
 * Copies a settings record into the widgets and back. setSettings() fills the widgets, a file
 * picker changes the record and its line edit together, and saving reads every widget into the
 * record before storing it and ending with 1. Cancelling ends with 0 but does not undo a path
 * already picked into the record, so the record counts only after 1.
 */
#include "optiondialog.h"
#include "ui_optiondialog.h"

#include <QFileDialog>
#include <QMessageBox>

OptionDialog::OptionDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::OptionDialog)
{
    ui->setupUi(this);
}

OptionDialog::~OptionDialog()
{
    delete ui;
}

void OptionDialog::setStore(QSettings *store)
{
    m_store = store;
}

void OptionDialog::saveToStore()
{
    // Emptied first, so that a failure of an earlier save is not taken for one of this save;
    // on_btSave_clicked() reads it afterwards.
    m_notSaved.clear();
    // Without a store nothing is written and the text stays empty, which counts as no failure.
    if (!m_store || writeSettings(m_store, &connectSettings, &m_notSaved))
        return;
    QMessageBox::warning(this, windowTitle(),
                         m_notSaved + QStringLiteral("\nВыбранные настройки действуют до закрытия программы."));
}

void OptionDialog::setSettings(ConnectSettings settings)
{
    connectSettings = settings;
    // Index 0 stands for false and 1 for true; saving reads the index back the same way.
    ui->teamCombo->setCurrentIndex(connectSettings.MainTeam ? 1 : 0);
    ui->edPathListFile->setText(connectSettings.PathListModul);
    ui->edPathRtuFile->setText(connectSettings.PathRtuFile);
    ui->edPathCanFile->setText(connectSettings.PathCanFile);
    ui->chkPrintPort->setChecked(connectSettings.PrintPortData);
    ui->chkSaveScane->setChecked(connectSettings.SaveScane);
}

// The theme is laid over the program when it starts: a new choice, once
// stored, is told to take effect at the next start.
void OptionDialog::on_btSave_clicked()
{
    // Compared before the next line overwrites the old value: a record holding false with index 1
    // chosen gives true.
    const bool themeChanged = connectSettings.MainTeam != (ui->teamCombo->currentIndex() != 0);
    connectSettings.MainTeam = ui->teamCombo->currentIndex() != 0;
    connectSettings.PathListModul = ui->edPathListFile->text();
    connectSettings.PathRtuFile = ui->edPathRtuFile->text();
    connectSettings.PathCanFile = ui->edPathCanFile->text();
    connectSettings.PrintPortData = ui->chkPrintPort->isChecked();
    connectSettings.SaveScane = ui->chkSaveScane->isChecked();
    saveToStore();
    if (themeChanged && m_notSaved.isEmpty())
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("Тема оформления изменится после перезапуска программы"));
    done(1);
}

void OptionDialog::on_btCancel_clicked()
{
    done(0);
}

// The picker starts where the record's path points (not at text typed into
// the line edit since); a cancelled picker changes nothing.
void OptionDialog::pickFile(const QString &caption, const QString &filter, QString *path, QLineEdit *edit)
{
    const QString fileName = QFileDialog::getOpenFileName(this, caption, *path, filter);
    if (fileName.isEmpty())
        return;
    *path = fileName;
    // Saving takes the path from the line edit, so a pick put into the record alone would be
    // overwritten by the old text.
    edit->setText(fileName);
}

void OptionDialog::on_btOpenListFile_clicked()
{
    pickFile(QStringLiteral("Файл списка модулей сети Modbus"), QStringLiteral("*.txt"),
             &connectSettings.PathListModul, ui->edPathListFile);
}

void OptionDialog::on_btOpenRtuFile_clicked()
{
    pickFile(QStringLiteral("Файл конфигураций Modbus RTU"), QStringLiteral("*.xml"),
             &connectSettings.PathRtuFile, ui->edPathRtuFile);
}

void OptionDialog::on_btOpenCanFile_clicked()
{
    pickFile(QStringLiteral("Файл конфигураций CANopen"), QStringLiteral("*.xml"),
             &connectSettings.PathCanFile, ui->edPathCanFile);
}
