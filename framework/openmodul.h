#pragma once

#include <QDialog>
#include <QString>

class ModulCatalog;
class QListWidgetItem;

namespace Ui {
class OpenModul;
}

// Chooser of a module to open: a name picked from a catalogue file or
// typed, and the module's slave address. "Открыть" accepts the dialog
// once both are valid; "Выход", Esc and the close button reject it.
class OpenModul : public QDialog
{
    Q_OBJECT
public:
    explicit OpenModul(QString fileName, QWidget *parent = nullptr);
    ~OpenModul() override;

    quint16 getAddr() const;
    QString getName() const;
    bool isOpened() const;

public slots:
    void reject() override;

private slots:
    void on_btOpen_clicked();
    void on_btCancel_clicked();
    void on_mList_itemClicked(QListWidgetItem *item);

private:
    void loadList(const QString &fileName);
    bool readAddr(quint16 *value);

    Ui::OpenModul *ui;
    bool opened = false;
    quint16 addr = 1;
    QString name;
    ModulCatalog *catalog = nullptr;
};
