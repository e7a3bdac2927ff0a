#pragma once

#include <QDialog>

namespace Ui {
class AboutDialog;
}

// The maker's logo, the program's version and build date, and the maker's
// contact lines.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

private slots:
    void on_btOk_clicked();

private:
    Ui::AboutDialog *ui;
};
