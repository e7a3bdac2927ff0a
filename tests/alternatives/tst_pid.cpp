/*
 * Checks the PID block without any Modbus connection, through its two write signals, its read
 * request signal and its edit fields. Field text is turned into whole register counts when a
 * button is pressed, and a bad text brings up a message box in place of the writes. Reading works
 * as a chain: each value handed to a show method while a read is going on makes the block ask for
 * the next one. Most tests are tables, with a data function giving the rows and a new PID built
 * for each row.
 */
#include <QtTest>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "dialogfixture.h"
#include "modaldialoghelper.h"
#include "pid.h"

// The PID block: what its buttons write, what it refuses, and the read back.
class tst_pid : public QObject
{
    Q_OBJECT

private slots:
    void writeAllInitial();
    void modeLetters();
    void counts_data();
    void counts();
    void refused_data();
    void refused();
    void setpointPair_data();
    void setpointPair();
    void readBack();
    void shownValues_data();
    void shownValues();
};

namespace {
// Every write of the block in order: "0400=300" or "HR 0405=FFFF,FFFB".
struct Writes : QStringList
{
    // Both lambdas append through this, so the object must stay where it was built for as long as
    // the block can emit. Declaring it right after the PID in each test meets that, since it then
    // lives through all the clicks.
    explicit Writes(PID *pid)
    {
        QObject::connect(pid, &PID::writePidValue, pid, [this](uint reg, uint data) {
            append(QStringLiteral("%1=%2").arg(reg, 4, 16, QLatin1Char('0')).arg(data));
        });
        // The setpoint arrives as one unit of two words, not as two single writes. A register type
        // other than holding adds " ?type" to the text, so the comparison with the expected string
        // fails without a separate check.
        QObject::connect(pid, &PID::writeDataUnit, pid, [this](const QModbusDataUnit &unit) {
            QStringList values;
            for (quint16 v : unit.values())
                values << QString::number(v, 16).toUpper();
            append(QStringLiteral("HR %1=%2").arg(unit.startAddress(), 4, 16, QLatin1Char('0')).arg(values.join(',')) +
                   (unit.registerType() == QModbusDataUnit::HoldingRegisters ? "" : " ?type"));
        });
    }
};

void press(PID &pid, const char *name)
{
    QTest::mouseClick(child<QPushButton>(&pid, name), Qt::LeftButton);
}

// setText is not held back by a validator, so even a text like "abc" reaches the check made when a
// button is pressed.
void type(PID &pid, const QString &field, const QString &text)
{
    child<QLineEdit>(&pid, field)->setText(text);
}
} // namespace

// An untouched block writes its initial fields in a fixed order, with the setpoint pair between Kd
// and PWM. The counts are scaled values: Kp 3 gives 300, Ki 0.5 gives 500, Kd 2 gives 200 and PWM
// 1 gives 10. The mode goes last, as the character code 76, 'L'.
void tst_pid::writeAllInitial()
{
    PID pid(0);
    Writes writes(&pid);
    press(pid, "btSetAll");
    QCOMPARE(writes, QStringList({"0400=300", "0401=500", "0402=200", "HR 0405=0,0", "0403=10", "0404=1",
                                  "0407=76"}));
}

void tst_pid::modeLetters()
{
    PID pid(0);
    Writes writes(&pid);
    QTest::mouseClick(child<QRadioButton>(&pid, "rbRele"), Qt::LeftButton);
    QVERIFY(writes.isEmpty());   // a click only chooses
    // The mode is written as the code of a letter, taken from the radio button that is chosen at
    // the moment of the press.
    press(pid, "btSetMode");
    QTest::mouseClick(child<QRadioButton>(&pid, "rbPid"), Qt::LeftButton);
    press(pid, "btSetMode");
    QTest::mouseClick(child<QRadioButton>(&pid, "rbOff"), Qt::LeftButton);
    press(pid, "btSetMode");
    QCOMPARE(writes, QStringList({"0407=82", "0407=80", "0407=76"}));   // 'R', 'P', 'L'
}

// Each field has its own step: Kp and Kd count in 0.01, Ki in 0.001, PWM in 0.1 and the time in
// whole units. So 9.99 becomes 999 and 0.7 becomes 700. The counts must match exactly, so a
// fraction cut off in the conversion, giving 998 or 699, would fail the row. A decimal comma is
// accepted like a point.
void tst_pid::counts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("write");

    QTest::newRow("Kp 9.99") << "edKp" << "9.99" << "btSetPid" << "0400=999";
    QTest::newRow("Kp 0.01") << "edKp" << "0.01" << "btSetPid" << "0400=1";
    QTest::newRow("Ki 0.7") << "edKi" << "0.7" << "btSetPid" << "0401=700";
    QTest::newRow("Ki comma") << "edKi" << "0,5" << "btSetPid" << "0401=500";
    QTest::newRow("Ki 0.001") << "edKi" << "0.001" << "btSetPid" << "0401=1";
    QTest::newRow("Kd 0.01") << "edKd" << "0.01" << "btSetPid" << "0402=1";
    QTest::newRow("PWM 99.9") << "edPwm" << "99.9" << "btSetTime" << "0403=999";
    QTest::newRow("time 999") << "edTReg" << "999" << "btSetTime" << "0404=999";
}

void tst_pid::counts()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, write);
    PID pid(0);
    Writes writes(&pid);
    type(pid, field, text);
    press(pid, qPrintable(button));
    // One button writes several registers, so the expected write is looked for among them and not
    // compared with the whole list.
    QVERIFY2(writes.contains(write), qPrintable(writes.join(' ')));
}

// The limits are inclusive, as the rows in counts_data at 9.99, 0.01 and 999 show, while the rows
// here lie outside them, are no number or do not fit the step.
void tst_pid::refused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");

    QTest::newRow("Kp 10") << "edKp" << "10" << "btSetPid" << "Значение вне диапазона 0.01..9.99";
    QTest::newRow("Ki abc") << "edKi" << "abc" << "btSetPid" << "Данные не число";
    QTest::newRow("Ki 1") << "edKi" << "1" << "btSetPid" << "Значение вне диапазона 0.001..0.999";
    QTest::newRow("Kd 0") << "edKd" << "0" << "btSetPid" << "Значение вне диапазона 0.01..9.99";
    QTest::newRow("setpoint 123456") << "edValue" << "123456" << "btSetPid" << "Значение вне диапазона -99999..99999";
    QTest::newRow("setpoint 12.5") << "edValue" << "12.5" << "btSetPid" << "Данные не число";
    QTest::newRow("PWM 0.5") << "edPwm" << "0.5" << "btSetTime" << "Значение вне диапазона 1..99.9";
    // Finer than the register's step: refused, never cut to 1.2.
    QTest::newRow("PWM 1.25") << "edPwm" << "1.25" << "btSetTime" << "Значение не кратно шагу 0.1";
    QTest::newRow("time 1000") << "edTReg" << "1000" << "btSetTime" << "Значение вне диапазона 1..999";
    QTest::newRow("time empty") << "edTReg" << "" << "btSetTime" << "Данные не число";
    // "write all" checks every field before it sends the first.
    QTest::newRow("all, time refused") << "edTReg" << "x" << "btSetAll" << "Данные не число";
}

void tst_pid::refused()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, message);
    PID pid(0);
    Writes writes(&pid);
    ModalDialogHelper dialogs;
    // The answer is set up before the press, because the message box is modal and the press does
    // not return until it is closed.
    dialogs.answerMessageBox(QMessageBox::Ok);
    type(pid, field, text);
    press(pid, qPrintable(button));
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList({"ПИД регулятор"}));
    QCOMPARE(dialogs.texts(), QStringList({message}));
    // No write at all may go out, even when the refused field is not the first one: Kd is written
    // third, yet a bad Kd also holds back Kp and Ki.
    QVERIFY(writes.isEmpty());
    QVERIFY(dialogs.unexpected().isEmpty());
}

// The setpoint is a signed 32-bit number sent with the high word first. -5 is 0xFFFFFFFB, so
// FFFF,FFFB; 99999 is 0x1869F, so 1,869F. Spaces around the number are ignored.
void tst_pid::setpointPair_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("write");
    QTest::newRow("-5") << "-5" << "HR 0405=FFFF,FFFB";
    QTest::newRow("99999") << "99999" << "HR 0405=1,869F";
    QTest::newRow("-99999") << "-99999" << "HR 0405=FFFE,7961";
    QTest::newRow("25") << " 25 " << "HR 0405=0,19";
}

void tst_pid::setpointPair()
{
    QFETCH(QString, text);
    QFETCH(QString, write);
    PID pid(0);
    Writes writes(&pid);
    type(pid, "edValue", text);
    press(pid, "btSetPid");
    // btSetPid writes Kp, Ki and Kd first, so the pair has index 3. value() gives an empty string
    // when the list is shorter, which fails the comparison instead of stopping on a bad index.
    QCOMPARE(writes.value(3), write);
}

// The chain runs setpoint, Kp, Ki, Kd, time, PWM. Each show call stands for an arrived answer and
// triggers the next request, and the one for PWM ends the read. The setpoint asks for 2 registers,
// the others for 1.
void tst_pid::readBack()
{
    PID pid(0);
    QSignalSpy reads(&pid, &PID::readPidValue);
    auto asked = [&] {
        QStringList list;
        for (const QList<QVariant> &r : reads)
            list << QStringLiteral("%1x%2").arg(r.at(0).toUInt(), 0, 16).arg(r.at(1).toUInt());
        return list;
    };
    press(pid, "btRead");
    QVERIFY(pid.isReading());
    pid.showSetpoint(25);
    pid.showKp(100);
    pid.showKi(100);
    pid.showKd(100);
    pid.showTime(5);
    pid.showPwm(20);
    QVERIFY(!pid.isReading());
    QCOMPARE(asked(), QStringList({"405x2", "400x1", "401x1", "402x1", "404x1", "403x1"}));

    // While idle a value only shows; "Считать" starts over from the setpoint.
    pid.showKp(300);
    QCOMPARE(reads.size(), 6);
    press(pid, "btRead");
    pid.showSetpoint(1);
    press(pid, "btRead");
    // The first press asks for 405, the setpoint shown then leads on to 400, and the second press
    // drops that chain and asks for 405 again.
    QCOMPARE(asked().mid(6), QStringList({"405x2", "400x1", "405x2"}));
}

void tst_pid::shownValues_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("Kp 998") << "edKp" << qint64(998) << "9.98";
    QTest::newRow("Kp 300") << "edKp" << qint64(300) << "3";
    QTest::newRow("Ki 500") << "edKi" << qint64(500) << "0.5";
    QTest::newRow("Kd 1") << "edKd" << qint64(1) << "0.01";
    QTest::newRow("PWM 10") << "edPwm" << qint64(10) << "1";
    QTest::newRow("PWM 12") << "edPwm" << qint64(12) << "1.2";
    QTest::newRow("time 999") << "edTReg" << qint64(999) << "999";
    // 16777211 is 0xFFFFFB, which is -5 in 24 bits, so a negative number in this shorter form is
    // shown with its sign too.
    QTest::newRow("setpoint 16777211") << "edValue" << qint64(16777211) << "-5";
    QTest::newRow("setpoint 0xFFFFFFFB") << "edValue" << qint64(0xFFFFFFFB) << "-5";
    // The range checked on input does not apply here: a value above 99999 from the module is shown
    // as it is.
    QTest::newRow("setpoint 100000") << "edValue" << qint64(100000) << "100000";
    QTest::newRow("setpoint 99999") << "edValue" << qint64(99999) << "99999";
}

void tst_pid::shownValues()
{
    QFETCH(QString, field);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    PID pid(0);
    // The table holds qint64 so that one column fits both kinds of value. 0xFFFFFFFB goes through
    // quint32 to int and arrives as -5.
    if (field == "edKp")
        pid.showKp(quint16(value));
    else if (field == "edKi")
        pid.showKi(quint16(value));
    else if (field == "edKd")
        pid.showKd(quint16(value));
    else if (field == "edPwm")
        pid.showPwm(quint16(value));
    else if (field == "edTReg")
        pid.showTime(quint16(value));
    else
        pid.showSetpoint(int(quint32(value)));
    QCOMPARE(child<QLineEdit>(&pid, field)->text(), text);
}

QTEST_MAIN(tst_pid)
#include "tst_pid.moc"
