#pragma once

#include <QModbusDataUnit>
#include <QVector>
#include <QWidget>

class QComboBox;
class QLCDNumber;
class QLineEdit;
class QSpinBox;
class RegisterWalk;
struct RegisterValue;

namespace Ui {
class AO_Modul;
}

// Panel of the four-output analog output module (panel code 125). Output
// values are signed 16-bit numbers in µA (current ranges) or mV (voltage
// ranges). Registers (holding unless said):
//   0x0000 + n  output value          0x0300 + n  power-on value
//   0x0010 + n  output range code     0x0310 + n  safe-mode value
//   0x0020 + n  trim, low byte of -128..127
//   0x0202      common range          0x0203      rise-rate code
//   input 0x0010 + n  present output value
// The settings are read by a register walk; the present values by a read
// of their own, whose answer always refreshes the LCDs. Until a read has
// filled them, and after a read that failed, the widgets show nothing read
// (unreadmark.h). A range or rise-rate code the panel has no item for
// leaves its combo without a choice and is written back as it was read.
// A write carries what the user typed or chose, or what a read showed: a
// range or rate that is unknown is not written, and a trim only once the
// user has nudged it from the value read. A trim not read shows "-" and
// takes no nudge; with "Все" chosen, a nudge of the first trim moves each
// trim by the same step from its own value. The output values are stepped
// alike: "<<" and ">>" move each chosen output from its own value, within
// the limits of its range (a step stops at a limit), and one that shows
// none takes no step; the slider shows the chosen output. A value outside
// the range its row shows is not written: the refusal names the output
// and the limits in µA or mV. Nor is a value of a row whose range code,
// as read, is one the panel knows no limits of, until a range is chosen:
// the refusal names the code.
class AO_Modul : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PanelCode = 125;
    // The chooser's item "Все": every write and coupling goes to all four.
    static constexpr int AllChanels = 255;

    explicit AO_Modul(QWidget *parent = nullptr);
    ~AO_Modul() override;

signals:
    void readDataUnit(QModbusDataUnit unit);
    void writeDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int c_modul);

public slots:
    void setDataUnit(QModbusDataUnit unit);
    void readFailed(QModbusDataUnit request);
    // The frame talks to the module at `id` from now on.
    void onModulIDChanged(int id);

private slots:
    void onReadCurValue();
    void setLcdData();
    void setReaded();
    void setRangList();
    void setRiseRangeList(int trs);
    void onSetLimit(int index);
    void onShowStatus(QString text);
    void on_slValue_valueChanged(int value);
    void on_btWriteChanel_clicked();
    void on_btWriteAll_clicked();
    void on_btReadAll_clicked();
    void on_cbChanels_currentIndexChanged(int index);
    void on_btReadValue_clicked();
    void on_cbFormat_currentIndexChanged(int index);
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void onTrimChanged(int ch, int value);

private:
    // One write, whether all it carries is the user's own, and the row
    // whose trim it is (-1 for none).
    struct ChanelWrite
    {
        QModbusDataUnit unit;
        bool user = false;
        int trim = -1;
    };

    // The writes of output `ch`, or none after a warning when its value
    // text is no whole number of a register.
    bool chanelUnits(int ch, QList<ChanelWrite> *units);
    void send(const QList<ChanelWrite> &units);
    // What output `ch`'s edit holds, as a register value.
    RegisterValue editValue(int ch) const;
    void stepValues(int step);
    void followSlider();
    int rangeCode(int ch) const;
    int valueBase() const;
    void showRange(QComboBox *combo, int code);
    void showValues();
    void markSettingsUnread();

    Ui::AO_Modul *ui;
    RegisterWalk *walk = nullptr;
    QVector<QComboBox *> ranges;
    QVector<QLineEdit *> edits;
    QVector<QSpinBox *> trims;
    QVector<QLCDNumber *> lcds;
    // The last present values read, and which of them the last read
    // brought.
    QVector<quint16> present;
    QVector<bool> presentRead;
    // Trims the user has changed and not yet written, and what each trim
    // showed before the user's last step.
    bool trimChanged[4] = {false, false, false, false};
    int trimShown[4] = {0, 0, 0, 0};
    // The family whose rates the rise-rate list shows.
    int riseList = 0;
    // The codes last read for the rows, the common range and the rise
    // rate; -1 before any read.
    QVector<int> readRanges;
    int readRangeAll = -1;
    int readRise = -1;
    int currentChanel = AllChanels;
    int dataFormat = 0;
    int rangeBase = 0x2F;
    // The last settings read showed the values of the chosen register set:
    // values the slider put into the edits may go back.
    bool valuesShown = false;
    // Set while the settings read fills the rows: a row's range is not
    // spread to the others then, nor the slider's move to the values.
    bool viewing = false;
};
