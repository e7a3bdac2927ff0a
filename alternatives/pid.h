#pragma once

#include <QModbusDataUnit>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The PID regulator that the analog, thermocouple and resistance-thermometer
// input modules run on channel 0: coefficients, setpoint, PWM period,
// regulation time and mode. The block sends its writes and reads as
// signals; its owner reads the registers and hands each value back to the
// show method of that register, which asks for the next one while a read
// back is running.
//
// Registers (holding): 0x400 Kp x 100, 0x401 Ki x 1000, 0x402 Kd x 100,
// 0x403 PWM period x 10 (s), 0x404 regulation time (s), 0x405/0x406 the
// setpoint as a signed 32-bit number, high word first, 0x407 the mode
// letter.
class PID : public QWidget
{
    Q_OBJECT
public:
    // Mode letters, as the regulator tabs of the panels write them.
    enum Mode { ModeOff = 'L', ModeRelay = 'R', ModePid = 'P' };

    static const uint KpRegister = 0x400;
    static const uint KiRegister = 0x401;
    static const uint KdRegister = 0x402;
    static const uint PwmRegister = 0x403;
    static const uint TimeRegister = 0x404;
    static const uint SetpointRegister = 0x405;   // and 0x406
    static const uint ModeRegister = 0x407;

    explicit PID(int chanel, QWidget *parent = nullptr);

    bool isReading() const { return reading; }
    int modeLetter() const { return mode; }

    // The values read back, each for its register. The setpoint comes as
    // high word x 65536 + low word; its low 24 bits are shown as a signed
    // number, as the regulator tabs read it.
    void showSetpoint(int value);
    void showKp(quint16 value);
    void showKi(quint16 value);
    void showKd(quint16 value);
    void showTime(quint16 value);
    void showPwm(quint16 value);

signals:
    void readPidValue(uint reg, uint count);
    void writePidValue(uint reg, uint data);
    void writeDataUnit(QModbusDataUnit unit);

public slots:
    void onSetMode();
    void onSetPid();
    void onSetTime();
    void onSetAll();
    void onReadValue();
    void onChangeState();
    void onReadyData();
    void onNextAddr();

private:
    struct PidWrites;
    bool readPid(PidWrites *out);
    bool readTime(PidWrites *out);
    void sendPid(const PidWrites &w);
    void sendTime(const PidWrites &w);
    void readNext(uint reg, uint count);

    int chanel;
    bool reading = false;
    int mode = ModeOff;
    QLineEdit *edValue = nullptr;
    QLineEdit *edKp = nullptr;
    QLineEdit *edKi = nullptr;
    QLineEdit *edKd = nullptr;
    QLineEdit *edPwm = nullptr;
    QLineEdit *edTReg = nullptr;
    QLabel *lbMode = nullptr;
    QPushButton *btSetPid = nullptr;
    QPushButton *btSetMode = nullptr;
    QPushButton *btSetTime = nullptr;
    QPushButton *btRead = nullptr;
    QPushButton *btSetAll = nullptr;
    QRadioButton *rbOff = nullptr;
    QRadioButton *rbRele = nullptr;
    QRadioButton *rbPid = nullptr;
};
