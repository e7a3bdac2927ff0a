#pragma once

#include <QDialog>

namespace Ui {
class DialogKX30;
}

// Asks which module of the thermal-chain family a scanned "ZI30RU" is.
class DialogKX30 : public QDialog
{
    Q_OBJECT

public:
    enum Choice {
        Nothing = 0,       // closed with Escape
        TwelveChanel = 1,  // VE-12ZU
        SingleChain = 2,   // ZI-30RU
        DsConverter = 3,   // RA-1Z485OV
    };

    explicit DialogKX30(QWidget *parent = nullptr);
    ~DialogKX30() override;

    int choice() const { return chosen; }

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();

private:
    void choose(int value);

    Ui::DialogKX30 *ui;
    int chosen = Nothing;
};
