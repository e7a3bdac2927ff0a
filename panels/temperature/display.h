#pragma once

#include <QModbusDataUnit>
#include <QString>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Tab of the LED display of the resistance-thermometer module with a
// display: reads and sets the display mode (0x806), sets the format of
// each display channel (0x800 + n) and sends the display a number
// (0x808). The mode shows no item until a read has brought it, and a
// failed read leaves it so. Its widgets are built in code. Replies come
// back through setDataUnit, failed reads through readFailed, under panel
// code 70.
class Display : public QWidget
{
    Q_OBJECT

public:
    static const int PanelCode = 70;

    Display(QString name, int channels, QWidget *parent = nullptr);

signals:
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void onSetChanal();
    void onSetConfig();
    void onOutData();
    void onChangeTextData(QString str);
    void onReadAll();

private:
    QString name;
    int channels;
    QModbusDataUnit lastUnit;
    QLabel *lbTitle;
    QLabel *lbHex;
    QGroupBox *grChannel;
    QGroupBox *grConfig;
    QGroupBox *grOutput;
    QComboBox *cbChannel;
    QComboBox *cbFormat;
    QComboBox *cbMode;
    QLineEdit *edValue;
    QPushButton *btSetChannel;
    QPushButton *btSetMode;
    QPushButton *btOut;
    QPushButton *btRead;
};
