#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLedData;
class QLineEdit;

// One row of the analog input box: channel number, last raw value, range
// choice, wire state and the block box. The row never talks to the bus; its
// owner pushes in what it read and takes back the range code and the block
// state when it writes. `selected` tells the owner that the user picked a
// range or clicked the block box, never that the owner changed the row.
class AnalogChanel : public QWidget
{
    Q_OBJECT
public:
    AnalogChanel(const QString &kind, int number, QWidget *parent = nullptr);

    int chanelNumber() const { return number; }

    // Selects the item of `code`; a code the list does not hold leaves no
    // item chosen and is kept, so that rangeCode() gives it back.
    void setRange(int code);
    // The chosen item's code, else the kept code, else 0.
    int rangeCode() const;
    // The low 16 bits, signed; ignored while the row is blocked. A new row
    // shows "-" until its first value.
    void setValue(int value);
    // "-": the read of the value failed (ignored while blocked).
    void clearValue();
    // 0 normal, 1 open circuit, 2 short circuit; anything else unavailable.
    void setStatus(int state);
    void setBlocked(bool on);
    bool isBlocked() const { return blocked; }

signals:
    void selected(int index);

private slots:
    void onRangeChange();
    void onBlockChange(bool checked);

private:
    void fillRanges();
    void applyBlock(bool on);

    int number;
    QString kind;
    bool blocked = false;
    QLabel *numberLabel = nullptr;
    QLedData *valueLed = nullptr;
    QComboBox *rangeBox = nullptr;
    QLineEdit *statusEdit = nullptr;
    QCheckBox *blockBox = nullptr;
};
