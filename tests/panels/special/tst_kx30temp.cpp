#include <QtTest>

#include <QLCDNumber>
#include <QPushButton>

#include "dialogfixture.h"
#include "kx30temp.h"
#include "panelrecorder.h"

// The single temperature sensor tab.
class tst_kx30temp : public QObject
{
    Q_OBJECT

private slots:
    void startReadsTemperature_data();
    void startReadsTemperature();
    void foreignOrEmptyReplies();
};

void tst_kx30temp::startReadsTemperature_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<double>("shown");
    QTest::newRow("23.5") << 235 << 23.5;
    QTest::newRow("-10") << 0xFF9C << -10.0;
    QTest::newRow("0") << 0 << 0.0;
}

void tst_kx30temp::startReadsTemperature()
{
    QFETCH(int, word);
    QFETCH(double, shown);

    KX30Temp panel;
    PanelRecorder link(&panel);
    link.input[0] = quint16(word);
    child<QLCDNumber>(&panel, "lcdNumber")->display(99);
    child<QPushButton>(&panel, "btPusk")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.events, (QStringList{"code 201", "write HR 0500=0001", "code 201", "read IR 0000 x1"}));
    QCOMPARE(child<QLCDNumber>(&panel, "lcdNumber")->value(), shown);
}

void tst_kx30temp::foreignOrEmptyReplies()
{
    KX30Temp panel;
    PanelRecorder link(&panel);
    auto *lcd = child<QLCDNumber>(&panel, "lcdNumber");
    lcd->display(12.5);
    link.input[0] = 235;
    for (PanelRecorder::Reply how : {PanelRecorder::Foreign, PanelRecorder::OtherType, PanelRecorder::Fail}) {
        link.setReply(QModbusDataUnit::InputRegisters, 0, how);
        child<QPushButton>(&panel, "btPusk")->click();
        QVERIFY(link.waitIdle(2000) || how != PanelRecorder::Fail);
        QCOMPARE(lcd->value(), 12.5);
    }
    link.clearReplies();
    link.answering = false;
    child<QPushButton>(&panel, "btPusk")->click();
    QTRY_VERIFY(!link.readUnits.isEmpty());
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, QVector<quint16>{}));
    QCOMPARE(lcd->value(), 12.5);
}

QTEST_MAIN(tst_kx30temp)
#include "tst_kx30temp.moc"
