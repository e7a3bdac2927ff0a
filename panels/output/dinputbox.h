#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLedData;
class QLedPasive;
class QLineEdit;
class QPushButton;
class RegisterPoll;

// The discrete inputs of an input or high-voltage input module: one lamp
// per input, filled from one read of the module's discrete inputs, on
// request (" Опрос ") or polled (" Включить " with a period in ms).
class DInputBox : public QWidget
{
    Q_OBJECT

public:
    // The box reads `count` inputs (1..32) from `startAddress` (its low
    // 8 bits). With `codeByCount` its panel code follows from the count
    // (2: 102, 16: 110, 18: 111, 20: 112, else none), otherwise it is 102.
    DInputBox(int count, int startAddress, bool codeByCount, QWidget *parent = nullptr);

    // The panel code named before each read; -1 for none.
    int panelCode() const { return code; }
    static int codeFor(int count, bool codeByCount);

    // Bit i: input i was on in the last reply.
    quint32 inputs() const { return inputWord; }
    bool polling() const;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    void onSetAuto();
    void onReadTime();
    void onButtonRead();

private slots:
    void setData(QVector<quint16> data);

private:
    QModbusDataUnit request() const;
    QString titleText() const;

    uchar count;
    uchar startAddress;
    int code;
    quint32 inputWord = 0;
    // The last read brought every input.
    bool inputsRead = false;
    QMap<int, QLedData *> leds;
    QLineEdit *edInterval;
    QCheckBox *chkAuto;
    QPushButton *btPoll;
    QLabel *lbTitle;
    QLedPasive *ledPoll;
    RegisterPoll *poll;
};
