#include <QtTest>

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>

#include "dialogfixture.h"
#include "panelrecorder.h"
#include "pid_modul.h"

// The first-generation PID regulator tab against a recorded module.
class tst_pid_modul : public QObject
{
    Q_OBJECT

private slots:
    void read();
    void shownValues_data();
    void shownValues();
    void writeCounts_data();
    void writeCounts();
    void modeLetter_data();
    void modeLetter();
    void missingReplyStopsRead();
};

namespace {

using Image = QMap<int, quint16>;

QDoubleSpinBox *box(QWidget *panel, const char *name)
{
    return child<QDoubleSpinBox>(panel, QLatin1String(name));
}

QPushButton *button(QWidget *panel, const char *name)
{
    return child<QPushButton>(panel, QLatin1String(name));
}

QMap<int, quint16> regulator(quint16 kp, quint16 ki, quint16 kd, quint16 pwm, quint16 time, quint16 high, quint16 low)
{
    return {{0x400, kp}, {0x401, ki}, {0x402, kd}, {0x403, pwm}, {0x404, time}, {0x405, high}, {0x406, low}};
}

QString hr(int address, int value)
{
    return QStringLiteral("HR %1=%2").arg(hex4(address), hex4(value));
}

} // namespace

void tst_pid_modul::read()
{
    PID_Modul panel;
    PanelRecorder link(&panel);
    link.holding = regulator(150, 25, 5, 123, 60, 0, 25);
    link.answering = false;
    button(&panel, "btRead")->click();
    QTRY_COMPARE(link.readUnits.size(), 1);
    QVERIFY(!button(&panel, "btWrite")->isEnabled());
    link.answering = true;
    link.answer(link.readUnits.first());
    QVERIFY(link.waitIdle());

    QCOMPARE(link.reads, (QStringList{"HR 0400 x1", "HR 0401 x1", "HR 0402 x1", "HR 0404 x1", "HR 0403 x1",
                                      "HR 0405 x2"}));
    QCOMPARE(link.events.count(QStringLiteral("code 40")), 6);
    QVERIFY(button(&panel, "btWrite")->isEnabled());
    QCOMPARE(box(&panel, "edKp")->value(), 1.5);
    QCOMPARE(box(&panel, "edKi")->value(), 0.025);
    QCOMPARE(box(&panel, "edKd")->value(), 0.05);
    QCOMPARE(box(&panel, "edPwm")->value(), 12.3);
    QCOMPARE(box(&panel, "edTReg")->value(), 60.0);
    QCOMPARE(box(&panel, "edValue")->value(), 25.0);
    QVERIFY(link.packets.isEmpty());
}

void tst_pid_modul::shownValues_data()
{
    QTest::addColumn<Image>("image");
    QTest::addColumn<QList<double>>("shown");   // Kp, Ki, Kd, PWM, time, setpoint

    QTest::newRow("limits of the boxes") << regulator(0, 1000, 1000, 1000, 1200, 0, 0x03E7)
                                         << QList<double>{0.01, 0.999, 9.99, 100.0, 999.0, 999.0};
    QTest::newRow("negative setpoint") << regulator(1, 1, 1, 10, 1, 0xFFFF, 0xFFFD)
                                       << QList<double>{0.01, 0.001, 0.01, 1.0, 1.0, -3.0};
    QTest::newRow("high byte of 0x405 ignored") << regulator(999, 999, 999, 999, 999, 0x12FF, quint16(-10))
                                                << QList<double>{9.99, 0.999, 9.99, 99.9, 999.0, -10.0};
}

void tst_pid_modul::shownValues()
{
    QFETCH(Image, image);
    QFETCH(QList<double>, shown);

    PID_Modul panel;
    PanelRecorder link(&panel);
    link.holding = image;
    button(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    const QList<double> got = {box(&panel, "edKp")->value(), box(&panel, "edKi")->value(),
                               box(&panel, "edKd")->value(), box(&panel, "edPwm")->value(),
                               box(&panel, "edTReg")->value(), box(&panel, "edValue")->value()};
    QCOMPARE(got, shown);
}

void tst_pid_modul::writeCounts_data()
{
    QTest::addColumn<QList<double>>("entered");   // Kp, Ki, Kd, PWM, time, setpoint
    QTest::addColumn<QStringList>("written");

    QTest::newRow("initial values") << QList<double>{0.01, 0.001, 0.01, 1.0, 1.0, 25.0}
                                    << QStringList{hr(0x400, 1), hr(0x401, 1), hr(0x402, 1), hr(0x403, 10),
                                                   hr(0x404, 1), "HR 0405=0000=0019", hr(0x407, 0x4C)};
    QTest::newRow("exact hundredths") << QList<double>{0.02, 0.007, 1.15, 1.25, 12.5, -3.5}
                                      << QStringList{hr(0x400, 2), hr(0x401, 7), hr(0x402, 115), hr(0x403, 12),
                                                     hr(0x404, 12), "HR 0405=FFFF=FFFD", hr(0x407, 0x4C)};
    QTest::newRow("upper limits") << QList<double>{9.99, 0.999, 9.99, 100.0, 0.0, 999.99}
                                  << QStringList{hr(0x400, 999), hr(0x401, 999), hr(0x402, 999), hr(0x403, 999),
                                                 hr(0x404, 1), "HR 0405=0000=03E7", hr(0x407, 0x4C)};
}

void tst_pid_modul::writeCounts()
{
    QFETCH(QList<double>, entered);
    QFETCH(QStringList, written);

    PID_Modul panel;
    PanelRecorder link(&panel);
    const char *names[] = {"edKp", "edKi", "edKd", "edPwm", "edTReg", "edValue"};
    for (int i = 0; i < 6; ++i)
        box(&panel, names[i])->setValue(entered.at(i));
    button(&panel, "btWrite")->click();
    QCOMPARE(link.events, (QStringList{"code 40", "packets"}));
    QCOMPARE(link.packets.value(0), written);
    QVERIFY(link.reads.isEmpty());
}

void tst_pid_modul::modeLetter_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("letter");

    QTest::newRow("none") << QStringList() << int('L');
    QTest::newRow("relay") << QStringList{"rbRele"} << int('R');
    QTest::newRow("PID") << QStringList{"rbPid"} << int('P');
    QTest::newRow("PID, then off") << QStringList{"rbPid", "rbOff"} << int('L');
}

void tst_pid_modul::modeLetter()
{
    QFETCH(QStringList, clicks);
    QFETCH(int, letter);

    PID_Modul panel;
    PanelRecorder link(&panel);
    for (const QString &name : clicks)
        child<QRadioButton>(&panel, name)->click();
    button(&panel, "btWrite")->click();
    QCOMPARE(link.packets.value(0).value(6), hr(0x407, letter));
}

void tst_pid_modul::missingReplyStopsRead()
{
    PID_Modul panel;
    PanelRecorder link(&panel);
    link.holding = regulator(150, 25, 5, 123, 60, 0, 25);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x402, PanelRecorder::Drop);
    button(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, (QStringList{"HR 0400 x1", "HR 0401 x1", "HR 0402 x1"}));
    QVERIFY(!button(&panel, "btWrite")->isEnabled());
    QCOMPARE(box(&panel, "edKp")->value(), 0.01);

    // A module exception stops it too; a new read starts over.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x402, PanelRecorder::Fail);
    link.reads.clear();
    button(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, (QStringList{"HR 0400 x1", "HR 0401 x1", "HR 0402 x1"}));
    QVERIFY(!button(&panel, "btWrite")->isEnabled());

    link.clearReplies();
    link.reads.clear();
    button(&panel, "btRead")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads.size(), 6);
    QVERIFY(button(&panel, "btWrite")->isEnabled());
}

QTEST_MAIN(tst_pid_modul)
#include "tst_pid_modul.moc"
