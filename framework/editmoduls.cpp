/*
 * Lets a user remove records from a catalogue and write it out, with tree rows standing for
 * records by position. A click turns the row into a record pointer, and deletion acts on that
 * pointer and then refills the tree. Both ways of saving end in the catalogue's saveShowing, using
 * a target path that the dialog copies from the catalogue at construction and then keeps for
 * itself.
 */
#include "editmoduls.h"
#include "ui_editmoduls.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QShortcut>

#include "askyesno.h"
#include "modulcatalog.h"

EditModuls::EditModuls(ModulCatalog *catalog, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::EditModuls)
    , catalog(catalog)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Редактор модулей"));
    if (catalog) {
        path = catalog->fileName();
        catalog->fillTree(ui->treeWidget);
    }
    editKey = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(editKey, &QShortcut::activated, this, &EditModuls::onEditKey);
    onEditKey();
}

EditModuls::~EditModuls()
{
    delete ui;
}

QString EditModuls::filePath() const
{
    return path;
}

void EditModuls::onEditKey()
{
    // Adding and changing entries is done in the catalogue editor; here
    // only deleting is unlocked.
    ui->btDelModul->setEnabled(editMode);
    // The flag holds the state the next call applies: the constructor's call enables the button,
    // the first F11 press disables it.
    editMode = !editMode;
}

void EditModuls::on_treeWidget_itemClicked(QTreeWidgetItem *item, int)
{
    if (!item || !catalog)
        return;
    selected = catalog->at(ui->treeWidget->indexOfTopLevelItem(item));
}

void EditModuls::on_btCancel_clicked()
{
    hide();
}

void EditModuls::on_btOK_clicked()
{
    if (!catalog)
        return;
    const bool saved = path.isEmpty() ? saveAs() : catalog->saveShowing(path, this);
    if (saved)
        hide();
}

void EditModuls::on_btDelModul_clicked()
{
    const QString caption = QStringLiteral("Удаление модуля");
    if (!selected || !catalog) {
        QMessageBox::information(this, caption,
                                 QStringLiteral("Модуль не вывбран, выберите имя модуля"));
        return;
    }
    if (!askYesNo(this, caption, QStringLiteral("Удалить модуль из справочника?")))
        return;
    catalog->remove(selected);
    // The removed record is still alive in the catalogue, but keeping it selected would let a
    // second click ask about an entry no longer listed.
    selected = nullptr;
    catalog->fillTree(ui->treeWidget);
}

void EditModuls::on_btSaveXML_clicked()
{
    saveAs();
}

bool EditModuls::saveAs()
{
    if (!catalog)
        return false;
    const QString fileName = QFileDialog::getSaveFileName(
        this, QStringLiteral("SAVE FILE"), QStringLiteral("../ModulConfig"),
        QStringLiteral("*.json"));
    if (fileName.isEmpty() || !catalog->saveShowing(fileName, this))
        return false;
    // Set only after a successful write, so a failed or cancelled one keeps the previous target.
    path = fileName;
    return true;
}
