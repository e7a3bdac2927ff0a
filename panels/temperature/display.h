#pragma once

#include <QModbusDataUnit>
#include <QString>
#include <QVector>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RegisterWalk;

// Tab of the LED display of the resistance-thermometer module with a
// display: reads and sets the display mode (0x806), reads and sets the
// format of each display channel (0x800 + n) and sends the display a
// number (0x808). " Считать " reads the mode and the formats of every
// channel in one pass; the format box shows the module's format of the
// channel chosen (a pick of the user's stays while the channel changes).
// The mode and the format show no item until a read has brought them, and
// a failed read leaves them so: after a write that was not confirmed, the
// frame reads the tab again, so the box never keeps a format the module
// may not hold. Its widgets are built in code. Replies come back through
// setDataUnit, failed reads through readFailed, under panel code 70.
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

private slots:
    void onViewData();
    void onChannelChanged();

private:
    // The format box shows the module's format of the channel chosen, or
    // nothing when it has not been read.
    void showFormat();

    QString name;
    int channels;
    QModbusDataUnit lastUnit;
    RegisterWalk *walk = nullptr;
    // The format code of each channel as the module reported it; -1 unread.
    QVector<int> formats;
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
