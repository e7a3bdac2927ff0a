#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class RTUXML;

namespace Ui {
class ModulSelect;
}

// Modal chooser of a module type from the XML register map and of the
// slave address of the module to open. It opens with no type chosen: a
// type the user did not pick would open a form of another module. "Поиск"
// chooses the first type that holds the text typed (three characters at
// least), and says so when the map has none; "OK" with no type chosen
// says that one must be, while the map lists any.
class ModulSelect : public QDialog
{
    Q_OBJECT
public:
    explicit ModulSelect(QString path, QWidget *parent = nullptr);
    ~ModulSelect() override;

    // The address the chooser starts from (a scanned line's).
    void setID(int address);
    int getID() const;
    QString getName() const;
    // Why the map offers no type to choose ("Карта регистров не выбрана.
    // ..."), naming where to choose one; empty when it lists any.
    QString mapProblem() const { return problem; }

private slots:
    void initWidget();
    void on_btOK_clicked();
    void on_btCancel_clicked();
    void on_lineEdit_textChanged(QString arg1);

private:
    void showNote(const QString &text);

    QString name;
    QString problem;
    QStringList names;
    RTUXML *rtuxml;
    int id = 0;
    Ui::ModulSelect *ui;
};
