#pragma once

#include <QList>
#include <QMap>
#include <QModbusDataUnit>
#include <QString>
#include <QWidget>

class AnalogChanel;
class QCheckBox;
class QComboBox;
class QLedPasive;
class QLineEdit;
class QScrollArea;
class RegisterPoll;
class RegisterWalk;

// A panel for an analog input module built of channel rows: it reads the
// raw channel values (once or by polling) and the channel settings (block
// mask, single-ended or differential mode, range and wire state of every
// channel), and writes the settings back for all channels or one.
//
// It reads under panel code 131. An owner connects it with connectPanel()
// and routes its replies with setReceiver(PanelCode, box); as the 4-channel
// analog frame uses the same code, the registration made last wins.
// At most 16 channels: the mask has 16 bits and the channel registers are
// 0x700..0x70F (range) and 0x900..0x90F (wire state).
class AnalogInputBox : public QWidget
{
    Q_OBJECT
public:
    static const int PanelCode = 131;
    static const int MaxChanels = 16;

    AnalogInputBox(const QString &kind, unsigned chanelCount, bool diffMode, QWidget *parent = nullptr);

    // The row of channel `n`, or null.
    AnalogChanel *chanel(int n) const { return chanels.value(n, nullptr); }
    int rowCount() const { return int(rowsShown); }
    quint16 blockMask() const { return mask; }
    bool isDiffMode() const { return diffMode; }
    int commonRangeValue() const { return commonRange; }

    // Hand a value, wire state or range to a channel's row; a channel
    // without a row is ignored.
    void setChanelValue(int chanel, int value);
    void setChanelStatus(int chanel, int state);
    void setChanelRange(int chanel, int code);
    // Apply a mask, a mode or a common range as a reply does.
    void setMask(int mask);
    void setModeDiff(int mode);
    void setCommonRange(int value);

signals:
    void sendStatus(QString str);
    void setCurrentModul(int modul);
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
    void writePackets(QList<QModbusDataUnit> list);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);

private slots:
    void btWriteAll_Click();
    void btWriteChanel_Click();
    void btReadParams_Click();
    void btReadData_Click();
    void onSelectChanel(int index);
    void onSetModeDiff();
    void onSetAutoRead();
    void onPollRead(QModbusDataUnit unit);
    void onWalkFinished();

private:
    void buildChanels();
    void applyParam(const QModbusDataUnit &unit);
    void applyValues(const QModbusDataUnit &unit, const QModbusDataUnit &asked);
    void sendValueRead(const QModbusDataUnit &unit);
    unsigned rowsFor(bool diff) const;
    quint16 composedMask() const;
    bool refuseWrite(const QList<QModbusDataUnit> &units);

    enum class Sweep { Idle, Head, Chanels };

    QString kind;
    unsigned chanelCount;
    unsigned rowsShown;
    bool diffMode;
    quint16 mask = 0;
    int commonRange = 0;
    QMap<int, AnalogChanel *> chanels;
    Sweep sweep = Sweep::Idle;
    // Value reads sent and not yet answered, oldest first.
    QList<QModbusDataUnit> valueReads;

    QCheckBox *modeBox = nullptr;
    QLedPasive *pollLed = nullptr;
    QLineEdit *intervalEdit = nullptr;
    QCheckBox *autoReadBox = nullptr;
    QScrollArea *scrollArea = nullptr;
    QComboBox *chanelBox = nullptr;
    RegisterWalk *walk = nullptr;
    RegisterPoll *poll = nullptr;
};
