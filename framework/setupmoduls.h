#pragma once

#include <QDialog>
#include <QString>

#include "moduldescription.h"

class ModulCatalog;
class QListWidgetItem;
class QShortcut;

namespace Ui {
class SetupModuls;
}

// Editor of a module catalogue file: composes module names from series,
// pins, kinds, protocol and display, and adds, changes, deletes, opens and
// saves catalogue entries. F11 unlocks the "realised" flag.
class SetupModuls : public QDialog
{
    Q_OBJECT
public:
    explicit SetupModuls(QString path, QWidget *parent = nullptr);
    ~SetupModuls() override;

    // The file that Save writes.
    QString filePath() const;
    ModulCatalog *modulCatalog() const;

private slots:
    void createAction();
    void createCombo();
    void onEditKey();
    void onChangeName();
    void on_btAdd_clicked();
    void on_btOpen_clicked();
    void on_btCancel_clicked();
    void on_btDelete_clicked();
    void on_btEdit_clicked();
    void on_btSaveAs_clicked();
    void on_btSave_clicked();
    void on_mList_itemClicked(QListWidgetItem *item);

private:
    static QString onGetPrefix(const QString &str);
    // Reads the form into `d`; a box with no current item gives the value
    // of the record shown last.
    void readForm(ModulDescription &d) const;
    void showList();
    bool saveAs();

    Ui::SetupModuls *ui;
    QString modulName;
    QString path;
    ModulDescription modul;
    // The record shown last in the boxes and the name they composed then.
    ModulDescription shown;
    QString shownName;
    ModulCatalog *catalog;
    ModulDescription *selected = nullptr;
    QShortcut *editKey;
};
