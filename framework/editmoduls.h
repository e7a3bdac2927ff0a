#pragma once

#include <QDialog>
#include <QString>

class ModulCatalog;
class ModulDescription;
class QShortcut;
class QTreeWidgetItem;

namespace Ui {
class EditModuls;
}

// Tree view of a module catalogue handed over by its owner: an entry is
// chosen by a click and deleted after a question, and the catalogue is
// saved to its file or to another one. F11 locks and unlocks "Удалить".
// The catalogue stays the owner's.
class EditModuls : public QDialog
{
    Q_OBJECT
public:
    explicit EditModuls(ModulCatalog *catalog, QWidget *parent = nullptr);
    ~EditModuls() override;

    // The file that "Сохранить" writes; empty until the catalogue has one.
    QString filePath() const;

private slots:
    void onEditKey();
    void on_treeWidget_itemClicked(QTreeWidgetItem *item, int column);
    void on_btCancel_clicked();
    void on_btOK_clicked();
    void on_btDelModul_clicked();
    void on_btSaveXML_clicked();

private:
    bool saveAs();

    Ui::EditModuls *ui;
    ModulCatalog *catalog;
    ModulDescription *selected = nullptr;
    bool editMode = true;
    QShortcut *editKey;
    QString path;
};
