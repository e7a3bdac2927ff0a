#pragma once

#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QWidget>

class QLabel;

namespace Ui {
class di_panel;
}

// Shows one holding register of the current module as an input word: in
// decimal, in hexadecimal and as a grid of bit lamps, eight to a row. It
// reads on "Обновить" from the address typed in hexadecimal, under panel
// code 80; an owner registers it with setReceiver(PanelCode, panel). The
// slave address is the one the main window holds.
class DI_Panel : public QWidget
{
    Q_OBJECT
public:
    static const int PanelCode = 80;
    static const int MaxBits = 32;

    DI_Panel(const QString &title, int address, int bitCount, QWidget *parent = nullptr);
    ~DI_Panel() override;

    int registerAddress() const { return address; }
    quint16 inputWord() const { return word; }
    QLabel *led(int bit) const { return leds.value(bit, nullptr); }

signals:
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);

private slots:
    void setTitle(const QString &title);
    void initWidget();
    void setLed();
    void onReadData();
    void on_btRead_clicked();

private:
    bool takeRead(const QModbusDataUnit &unit);

    int address;
    int bitCount;
    quint16 word = 0;
    Ui::di_panel *ui;
    QMap<int, QLabel *> leds;
    // Reads sent and not yet answered, oldest first.
    QList<QModbusDataUnit> asked;
};
