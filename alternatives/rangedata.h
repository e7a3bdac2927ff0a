#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

// A one-line range selector for one analog channel: caption, "Hex" box,
// value field and range combo. It shows the channel's raw 16-bit value in
// the engineering units of the chosen range (or in hexadecimal) and tells
// its owner the raw limits of the range through changeMinMax().
//
// The kind number is the module kind's index in ModulKindList: 3 analog
// inputs, 4 analog outputs, 7 thermocouples, 8 resistance thermometers.
// Any other kind gets an empty range combo.
class RangeData : public QWidget
{
    Q_OBJECT
public:
    enum Kind { AnalogInputs = 3, AnalogOutputs = 4, Thermocouples = 7, ResistanceThermometers = 8 };

    RangeData(const QString &caption, int kindNumber, QWidget *parent = nullptr);

    // Stores the low 16 bits of `value` as the signed raw value and shows it.
    void setData(int value);
    // The raw limits of the chosen range: the raw value that shows as the
    // range's minimum, and the full-scale count.
    int getMin() const;
    int getMax() const;

    qint16 rawValue() const { return data; }
    uint rangeCode() const { return code; }
    QString unitText() const { return unit; }

signals:
    void changeMinMax(int min, int max);
    // Declared for owners that relay a changed value or range; not emitted here.
    void changeData(uint data);
    void changeRange(uint data);

private slots:
    void createRange();
    void onGetRange();
    void onChangeRange(int index);
    void onValidate();

private:
    int kindNumber;
    qint16 data = 16666;
    uint code = 0;
    float maxValue = 1.0f;
    float minValue = 1.0f;
    int scale = 1;
    QString unit;
    QString caption;
    QComboBox *rangeBox = nullptr;
    QCheckBox *hexBox = nullptr;
    QLineEdit *valueEdit = nullptr;
};
