#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QWidget>

class QComboBox;
class QLabel;
class QLedData;
class QLineEdit;
class QTabWidget;

// The input filters of a discrete-input module: a logic-0 and a logic-1
// filter value per channel, in two banks of holding registers (0x220 and
// 0x230), shown as two pages of lamps. The user writes one value to the
// chosen channel or to a whole bank and reads a bank back.
class Filters : public QWidget
{
    Q_OBJECT

public:
    static const int PanelCode = 50;
    static const quint16 Bank0 = 0x220;
    static const quint16 Bank1 = 0x230;

    Filters(int channels, QWidget *parent = nullptr);

    int currentChanel() const { return curChanel; }

signals:
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void onWriteFilter();
    void onReadLedData(int id, int data);
    void onWriteFilterAll();
    void onReadFilterAll();
    void onChangeChanel();

private:
    // The value typed for a bank: 0..255, else refused with a warning.
    bool filterValue(QLineEdit *editor, quint16 *value);
    void readBank(quint16 bank);
    QWidget *bankPage(const QMap<int, QLedData *> &leds, QWidget *button);
    void showBank(int bank, const QVector<quint16> &values);
    // "Фильтр 0: 12": the filter of the current channel in the bank of
    // the read-out, as the bank's last read brought it.
    void showReadout();

    int chanelCount;
    int curChanel = 0;
    QMap<int, QLedData *> ledFilter0;
    QMap<int, QLedData *> ledFilter1;
    // Per bank, the channels whose filter the last read brought.
    quint32 shown[2] = {0, 0};
    // The bank whose filter the read-out tells (-1: none yet).
    int readoutBank = -1;
    QLabel *lbTitle;
    QComboBox *cbChanelNo;
    QLabel *lbFilter;
    QLineEdit *edValue0;
    QLineEdit *edValue1;
    QTabWidget *tabFilters;
};
