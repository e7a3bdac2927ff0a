#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "corvdataunit.h"

namespace Ui {
class RegListDialog;
}

// Read-only list of every register that the XML register map describes
// for one module type: address, kind, length and name, one line each.
class RegListDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RegListDialog(QWidget *parent = nullptr);
    ~RegListDialog() override;

    void setRegisters(QList<CorvDataUnit> list);
    void setTitle(QString name);

    // "A:0x00C8 (200) R: HL L:4 F:Имя модуля"
    static QString registerLine(const CorvDataUnit &unit);

private slots:
    void on_pushButton_clicked();

private:
    Ui::RegListDialog *ui;
};
