#pragma once

#include <QDialog>
#include <QStringList>

namespace Ui {
class LogerDialog;
}

// Shows the run log as it was when the viewer was opened, read-only.
class LogerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LogerDialog(QWidget *parent = nullptr);
    ~LogerDialog() override;

    // Shows `log`, one message per paragraph; replaces what was shown.
    void setLog(const QStringList &log);

private slots:
    void on_pushButton_clicked();

private:
    Ui::LogerDialog *ui;
};
