#pragma once

#include <QDialog>

class QAbstractItemModel;

namespace Ui {
class ViewRegisters;
}

// A module's registers in a table, on the first of four register-type
// tabs. The owner gives it a model, connects reloadRegisters() to what
// reads the registers again and refreshes the model as the replies come.
// "Выход" hides the dialog; its owner may show it again or delete it.
class ViewRegisters : public QDialog
{
    Q_OBJECT

public:
    explicit ViewRegisters(QWidget *parent = nullptr);
    ~ViewRegisters() override;

    // Shows `model` in the table; the dialog does not own it.
    void setModel(QAbstractItemModel *model);

signals:
    void reloadRegisters();

private slots:
    void on_btReRead_clicked();
    void on_btExit_clicked();

private:
    Ui::ViewRegisters *ui;
};
