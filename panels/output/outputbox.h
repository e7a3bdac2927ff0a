#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QWidget>

class QLabel;
class QLedLabel;
class QPushButton;
class QRadioButton;
class ReadBack;
class RegisterWalk;

// The outputs of a discrete output or relay module: one lamp per output,
// the three output masks of the module (present states, states after
// power-on, states of emergency mode) read and written as one 16-bit word,
// and single outputs switched through their coils. Each radio shows its
// own register's mask as far as it was read or set by the user; an output
// neither read nor set is a gray lamp, and a mask with one is not written
// (" Записать " sends a mask read here, or one whose every bit the user
// set: "x1" or "x0", then lamp clicks; "x1", "x0" and a lamp clicked in
// "Установить" mode are the user's commands). A lamp clicked in
// "Установить" mode switches its coil at once, and "x1" and "x0" write the
// whole register of the checked radio at once; what they wrote is then
// read back and the lamps show the outputs as the module has them.
class OutputBox : public QWidget
{
    Q_OBJECT

public:
    static const int PanelCode = 100;

    OutputBox(uchar moduleId, uchar outputs, QWidget *parent = nullptr);

    // The mask shown: bit i is output i.
    quint32 currentMask() const { return mask; }

signals:
    void writeDataUnit(QModbusDataUnit unit);
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void checkState(uint id);
    void setOne();
    void setZero();
    void onWriteCoils();
    void onReadCoils();
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // The frame talks to the module at `id` from now on.
    void onModulIDChanged(int id);

private slots:
    void onReadBack();

private:
    // Holding register of the mask the checked radio stands for.
    quint16 maskRegister() const;
    void setMask(quint32 value);
    // Sets and writes every bit of the checked radio's register.
    void writeAll(quint16 value);
    void showMask();
    bool allKnown() const;
    bool allUserSet() const;
    QString titleText() const;
    void showTitle();

    uchar outputs;
    uchar moduleId;
    // The mask shown, and per mask register its bits, which of them are
    // known (read or set) and which of them the user set since the last
    // read.
    quint32 mask = 0;
    QMap<int, quint32> masks;
    QMap<int, quint32> known;
    QMap<int, quint32> userBits;
    // Register of the last read; -1 before the first one.
    int readRegister = -1;
    // A mask read failed, and no mask read has gone well since.
    bool maskFailed = false;
    QMap<int, QLedLabel *> leds;
    // Reads back the coil a lamp switched.
    ReadBack *readBack = nullptr;
    QRadioButton *rbSet;
    QRadioButton *rbPowerOn;
    QRadioButton *rbSafe;
    QPushButton *btRead;
    QPushButton *btWrite;
    QPushButton *btOne;
    QPushButton *btZero;
    QLabel *lbTitle;
};
