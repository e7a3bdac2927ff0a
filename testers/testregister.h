#pragma once

#include <QJsonObject>
#include <QModbusDataUnit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLCDNumber;
class QLineEdit;
class QSpinBox;
class QWidget;

// One row of the register multimeter: which register of which module is
// read, how its value is shown, and the display that shows it. The row
// makes its widgets with the parent widget it is given and destroys them
// with itself; the multimeter lays them out in its grid. The widgets take
// the width their texts need in the font they are shown in.
class TestRegister : public QObject
{
    Q_OBJECT

public:
    // The data types, by their index in the data-type box.
    enum Unit { Int16, UInt16, Float, Hex16, Int32, UInt32, Hex32, UnitCount };

    // What one entry of multi.json says of a row.
    struct Settings
    {
        int id = 1;
        int reg = 0;           // index of the register-type box; outside 0..1: none chosen
        int unit = 0;          // index of the data-type box; outside 0..6: none chosen
        QString addr = QStringLiteral("0");
        int len = 1;
        double max = 10;
        bool enabled = true;
    };

    // An entry of the file as a row: a whole-number key that is missing,
    // of another type or not whole counts as 0, "Max" as 0 when it is no
    // number, "Addr" as empty when it is no string, "Enb" as false; the
    // slave address is clamped to 1..247, the count to 1..2 and the
    // full-scale value to -500..2500.
    static Settings settingsFromJson(const QJsonObject &object);

    TestRegister(int number, QWidget *parent);
    ~TestRegister() override;

    int number() const { return rowNumber; }
    // The widgets in the order of the grid's columns 0..7.
    QList<QWidget *> widgets() const;

    void fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    // Sets the widgets in the order slave address, register type, data
    // type, address, count, full-scale value, enable box; the data type's
    // style and count are not applied (changeUnit is not run).
    void setSettings(const Settings &settings);

    // The register type chosen (Invalid when none is).
    QModbusDataUnit::RegisterType registerType() const;

    // Shows a reply of `count` values (`values` may hold fewer: the
    // missing ones count as 0) by the rule of the count and the data type.
    // False, with the display unchanged, when they do not go together;
    // `raw` then keeps its value.
    bool showReply(int count, const QVector<quint16> &values, quint32 *raw);
    // The display shows a dash: nothing read, or the read failed.
    void showUnread();
    // What the display shows: the number in decimal, or the hexadecimal
    // digits of a hex type; empty while unread.
    QString shownText() const { return shown; }
    // The row says why it is not read: `field` (the widget at fault) is
    // drawn in red, and it, the display and the switch tell `why` as their
    // tool tip, until clearFault().
    void showFault(QWidget *field, const QString &why);
    void clearFault();

    QLCDNumber *lcdRow = nullptr;
    QSpinBox *spRowId = nullptr;
    QComboBox *cbRowReg = nullptr;
    QComboBox *cbRowUnit = nullptr;
    QLineEdit *edRowAddr = nullptr;
    QSpinBox *spRowLen = nullptr;
    QDoubleSpinBox *spRowMax = nullptr;
    QCheckBox *chkRowOn = nullptr;

public slots:
    // The data type's display style, full-scale field and count; an index
    // outside 0..6 changes nothing.
    void changeUnit(int index);

private:
    void showDecimal(double value);
    void showHex(quint32 value);

    int rowNumber;
    QString shown;
    QString faultText;
    QPointer<QWidget> faultField;
    QList<QPointer<QWidget>> owned;
};
