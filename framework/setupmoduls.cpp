/*
 * Edits a catalogue of module records through a form whose boxes also compose the module's name. A
 * click on the list copies a record into the boxes, each box change recomposes the name, and the
 * add and edit buttons read the form back into a record. The selected pointer refers to a record
 * inside the catalogue, while shown is a copy that supplies values the boxes cannot display.
 * Changes stay in memory until one of the save buttons writes the file.
 */
#include "setupmoduls.h"
#include "ui_setupmoduls.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QShortcut>

#include "askyesno.h"
#include "modulcatalog.h"
#include "moduldefs.h"

namespace {

const QString NotSelected = QStringLiteral("Модуль не вывбран, выберите имя модуля");

// Makes the item showing `value` current, or leaves the box with none.
void showNumber(QComboBox *combo, int value)
{
    // findText gives -1 for a number that is not listed; onChangeName and readForm take that index
    // as the sign to use the shown record's value.
    combo->setCurrentIndex(combo->findText(QString::number(value)));
}

// A value outside the box's items leaves it with none.
void showIndex(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

} // namespace

SetupModuls::SetupModuls(QString path, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SetupModuls)
    , catalog(new ModulCatalog)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Список модулей"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    // The boxes are filled before their signals are connected, so filling them composes no name.
    // modulName therefore stays empty until a box changes or a record is clicked, which is what
    // on_btAdd_clicked tests.
    createCombo();
    createAction();

    this->path = path;
    catalog->loadShowing(path, this);
    showList();

    editKey = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(editKey, &QShortcut::activated, this, &SetupModuls::onEditKey);
    // Flips the enabled state the form gives the check box, so it starts in the opposite one; each
    // F11 flips it again.
    onEditKey();
}

SetupModuls::~SetupModuls()
{
    delete catalog;
    delete ui;
}

QString SetupModuls::filePath() const
{
    return path;
}

// The dialog keeps ownership: the pointer is valid only as long as the dialog lives.
ModulCatalog *SetupModuls::modulCatalog() const
{
    return catalog;
}

void SetupModuls::createAction()
{
    for (QComboBox *combo : {ui->cbSeria, ui->cbMainPins, ui->cbMainType, ui->cbOtherPins,
                             ui->cbOtherType, ui->cbInterface, ui->cbDisplay})
        connect(combo, &QComboBox::currentTextChanged, this, &SetupModuls::onChangeName);
}

// An item's position is the number stored in a record, since readForm saves currentIndex and
// showIndex restores it. Reordering a list thus changes the meaning of existing records, and a
// longer list needs its loop bound raised too. The pin and display boxes keep the items they have
// from the form.
void SetupModuls::createCombo()
{
    ui->cbSeria->clear();
    for (int i = 0; i < 4; ++i)
        ui->cbSeria->addItem(SeriesList[i], i);
    ui->cbMainType->clear();
    ui->cbOtherType->clear();
    for (int i = 0; i < 15; ++i) {
        ui->cbMainType->addItem(ModulKindList[i], i);
        ui->cbOtherType->addItem(ModulKindList[i], i);
    }
    ui->cbInterface->clear();
    for (int i = 0; i < 5; ++i)
        ui->cbInterface->addItem(ProtocolList[i], i);
}

void SetupModuls::onEditKey()
{
    ui->chkRealise->setEnabled(!ui->chkRealise->isEnabled());
}

// A box that shows no item (the record shown holds a value it does not
// list) keeps that record's value in the name: its number, where a pin
// count is not listed; a series, kind or protocol outside the lists has no
// text and adds none.
void SetupModuls::onChangeName()
{
    const auto pins = [](const QComboBox *combo, int kept) {
        return combo->currentIndex() >= 0 ? combo->currentText() : QString::number(kept);
    };
    // For example, 16 main pins of a kind starting with "DI", 8 other pins of a kind starting with
    // "DO" and the display on give the series, then " 16DI 8DO-D ", then the protocol. With 0
    // other pins the middle is " 16DI-D ".
    QString name = ui->cbSeria->currentText() + QStringLiteral(" ")
                   + pins(ui->cbMainPins, shown.mainPins) + onGetPrefix(ui->cbMainType->currentText());
    const QString otherPins = pins(ui->cbOtherPins, shown.otherPins);
    if (otherPins.toInt() > 0) {
        name += QStringLiteral(" ") + otherPins;
        ui->cbOtherType->setEnabled(true);
        name += onGetPrefix(ui->cbOtherType->currentText());
    } else {
        // Disabling the box keeps its current item, so readForm still stores that kind.
        ui->cbOtherType->setEnabled(false);
    }
    name += ui->cbDisplay->currentIndex() > 0 ? QStringLiteral("-D ") : QStringLiteral(" ");
    name += ui->cbInterface->currentText();
    ui->labName->setText(QStringLiteral("Модуль: ") + name);
    modulName = name;
}

// Takes the text up to the first space, or all of it when there is none.
QString SetupModuls::onGetPrefix(const QString &str)
{
    return str.split(QLatin1Char(' ')).value(0);
}

void SetupModuls::readForm(ModulDescription &d) const
{
    d.name = modulName;
    d.seria = ui->cbSeria->currentIndex() >= 0 ? ui->cbSeria->currentIndex() : shown.seria;
    d.mainPins = ui->cbMainPins->currentIndex() >= 0 ? ui->cbMainPins->currentText().toInt() : shown.mainPins;
    d.mainType = ui->cbMainType->currentIndex() >= 0 ? ui->cbMainType->currentIndex() : shown.mainType;
    d.otherPins = ui->cbOtherPins->currentIndex() >= 0 ? ui->cbOtherPins->currentText().toInt() : shown.otherPins;
    d.otherType = ui->cbOtherType->currentIndex() >= 0 ? ui->cbOtherType->currentIndex() : shown.otherType;
    d.interfaceType = ui->cbInterface->currentIndex() >= 0 ? ui->cbInterface->currentIndex() : shown.interfaceType;
    // Unlike the other boxes, this one has no fallback to the shown record: no current item counts
    // as no display.
    d.display = ui->cbDisplay->currentIndex() > 0;
    d.realised = ui->chkRealise->isChecked();
}

void SetupModuls::showList()
{
    catalog->fillList(ui->mList);
    // The row is looked up again after the refill. Setting it from code emits no itemClicked, so
    // the boxes keep what the user has entered.
    const int row = catalog->indexOf(selected);
    if (row >= 0)
        ui->mList->setCurrentRow(row);
}

void SetupModuls::on_btAdd_clicked()
{
    if (modulName.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Добавление модуля"),
                                 QStringLiteral("Имя модуля не задано"));
        return;
    }
    auto *added = new ModulDescription;
    readForm(*added);
    // The catalogue owns the record once add returns true; after a refusal it still belongs to
    // this method.
    if (!catalog->add(added)) {
        delete added;
        return;
    }
    showList();
}

void SetupModuls::on_btOpen_clicked()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Открыть список модулей"), path, QStringLiteral("*.json"));
    if (fileName.isEmpty())
        return;
    if (!catalog->loadShowing(fileName, this))
        return;
    // The path and selection change only after a successful load. The selection pointed into the
    // previous list, so it is dropped before showList looks it up.
    path = fileName;
    selected = nullptr;
    showList();
}

// Only hides the dialog: unsaved changes remain in the catalogue in memory and are not rolled
// back.
void SetupModuls::on_btCancel_clicked()
{
    hide();
}

void SetupModuls::on_btDelete_clicked()
{
    if (!selected) {
        QMessageBox::information(this, QStringLiteral("Удаление модуля"), NotSelected);
        return;
    }
    if (!askYesNo(this, QStringLiteral("Удаление модуля"), QStringLiteral("Удалить модуль из справочника?")))
        return;
    catalog->remove(selected);
    // Cleared before showList, because the pointer no longer refers to a catalogue entry.
    selected = nullptr;
    showList();
}

void SetupModuls::on_btEdit_clicked()
{
    const QString caption = QStringLiteral("Редактирорвание модуля");
    if (!selected) {
        QMessageBox::information(this, caption, NotSelected);
        return;
    }
    // Works on a copy, so a refused name leaves the record untouched.
    modul = *selected;
    readForm(modul);
    // A name nobody changed stays as the record has it, letter case and
    // all; only a changed one must be free.
    if (modulName == shownName)
        modul.name = selected->name;
    // With an unchanged name the duplicate check is skipped, so the other fields can be edited
    // even if another record bears the same name.
    if (modul.name != selected->name && catalog->containsOther(modul.name, selected)) {
        QMessageBox::information(this, caption, QStringLiteral("Модуль уже существует!!!"));
        return;
    }
    *selected = modul;
    // The edited record becomes the new reference for unlisted values and for telling whether the
    // name has changed since.
    shown = modul;
    shownName = modulName;
    showList();
}

bool SetupModuls::saveAs()
{
    const QString fileName = QFileDialog::getSaveFileName(
        this, QStringLiteral("Сохранить список модулей"), QStringLiteral("moduls"),
        QStringLiteral("*.json"));
    if (fileName.isEmpty() || !catalog->saveShowing(fileName, this))
        return false;
    // Later saves go to the new file, but only once it has been written; a cancelled dialog or a
    // failed write keeps the old path.
    path = fileName;
    return true;
}

void SetupModuls::on_btSaveAs_clicked()
{
    saveAs();
}

void SetupModuls::on_btSave_clicked()
{
    // Without a path the user is asked for one. The dialog stays open unless the save succeeded.
    const bool saved = path.isEmpty() ? saveAs() : catalog->saveShowing(path, this);
    if (saved)
        hide();
}

void SetupModuls::on_mList_itemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    // Relies on list rows standing in the same order as the catalogue's records.
    selected = catalog->at(ui->mList->row(item));
    if (!selected) {
        QMessageBox::information(this, QStringLiteral("Редактор модулей"),
                                 QStringLiteral("Модуля нет в справочнике!!!"));
        return;
    }
    // Must come before the boxes are set: each change runs onChangeName, which reads shown for a
    // box without a current item.
    shown = *selected;
    showIndex(ui->cbSeria, shown.seria);
    showNumber(ui->cbMainPins, shown.mainPins);
    showIndex(ui->cbMainType, shown.mainType);
    showNumber(ui->cbOtherPins, shown.otherPins);
    showIndex(ui->cbOtherType, shown.otherType);
    showIndex(ui->cbInterface, shown.interfaceType);
    ui->cbDisplay->setCurrentIndex(shown.display ? 1 : 0);
    ui->chkRealise->setChecked(shown.realised);
    // Needed even after the box signals: going from a record with 3 unlisted pins to one with 5
    // leaves the box at -1 and emits nothing, yet the name differs. shownName is taken only after
    // this.
    onChangeName();
    shownName = modulName;
}
