#pragma once

#include <QWidget>

namespace Ui {
class DI_Filters;
}

// The input filters of a 16-input discrete module: a table of 16 rows with
// one column per filter bank. One button lays the table out, the other
// fills it with placeholder entries; the form reads and writes nothing.
class DI_Filters : public QWidget
{
    Q_OBJECT
public:
    explicit DI_Filters(QWidget *parent = nullptr);
    ~DI_Filters() override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();

private:
    Ui::DI_Filters *ui;
};
