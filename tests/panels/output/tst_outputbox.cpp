#include <QtTest>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "dialogfixture.h"
#include "outputbox.h"
#include "panelrecorder.h"
#include "qledlabel.h"
#include "userwrite.h"

Q_DECLARE_METATYPE(QModbusDataUnit)

namespace {

QLedLabel *led(OutputBox &box, int n)
{
    return child<QLedLabel>(&box, QStringLiteral("led%1").arg(n));
}

QString title(OutputBox &box)
{
    return child<QLabel>(&box, "lbTitle")->text();
}

// The title while an output of the mask is unknown.
QString unreadTitle(int outputs)
{
    return QStringLiteral("   (Coils %1) Дискретныe выходы  (-)  -").arg(outputs);
}

QString titleOf(int outputs, quint32 mask)
{
    return QStringLiteral("   (Coils %1) Дискретныe выходы  (%2)  0x%3")
        .arg(outputs)
        .arg(mask)
        .arg(QString::number(mask, 16).toUpper());
}

// The lamps of the active outputs, as the bits of a mask.
quint32 ledMask(OutputBox &box, int outputs)
{
    quint32 mask = 0;
    for (int n = 0; n < outputs; ++n) {
        if (led(box, n)->isOn())
            mask |= 1u << n;
    }
    return mask;
}

void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

} // namespace

class tst_OutputBox : public QObject
{
    Q_OBJECT

private slots:
    void construction_data()
    {
        QTest::addColumn<int>("outputs");
        QTest::newRow("16 outputs") << 16;
        QTest::newRow("8 relays") << 8;
        QTest::newRow("2 relays 2 outputs") << 4;
    }

    // Before a read every lamp is gray (nothing known), the active ones
    // numbered; the others blank and inert.
    void construction()
    {
        QFETCH(int, outputs);
        OutputBox box(3, uchar(outputs));
        PanelRecorder link(&box);
        QCOMPARE(title(box), unreadTitle(outputs));
        QVERIFY(child<QRadioButton>(&box, "rbSet")->isChecked());
        for (int n = 0; n < 32; ++n) {
            QCOMPARE(led(box, n)->state(), int(QLedLabel::StateDisabled));
            QCOMPARE(led(box, n)->text(), n < outputs ? QString::number(n) : QString());
        }
        click(led(box, outputs));
        click(led(box, 31));
        QCOMPARE(led(box, outputs)->state(), int(QLedLabel::StateDisabled));
        QCOMPARE(link.events, QStringList());
        QCOMPARE(title(box), unreadTitle(outputs));
    }

    void readAndWriteMask_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QString>("address");
        QTest::newRow("present states") << "rbSet" << "0000";
        QTest::newRow("after power-on") << "rbPowerOn" << "0300";
        QTest::newRow("emergency") << "rbSafe" << "0301";
    }

    // The checked radio picks the register of the read and of the write;
    // the word is shown unsigned, in the lamps and in the title.
    void readAndWriteMask()
    {
        QFETCH(QString, radio);
        QFETCH(QString, address);
        OutputBox box(1, 16);
        PanelRecorder link(&box);
        link.holding = {{0x0000, 0x8001}, {0x0300, 0x8001}, {0x0301, 0x8001}};
        child<QRadioButton>(&box, radio)->setChecked(true);

        child<QPushButton>(&box, "btRead")->click();
        QVERIFY(link.waitIdle());
        QTRY_COMPARE(box.currentMask(), quint32(0x8001));
        QCOMPARE(ledMask(box, 16), quint32(0x8001));
        QCOMPARE(title(box), QStringLiteral("   (Coils 16) Дискретныe выходы  (32769)  0x8001"));

        child<QPushButton>(&box, "btWrite")->click();
        QCOMPARE(link.events, QStringList({"code 100", "read HR " + address + " x1", "write HR " + address + "=8001"}));
    }

    void allOnAllOff_data()
    {
        QTest::addColumn<int>("outputs");
        QTest::newRow("16") << 16;
        QTest::newRow("8") << 8;
        QTest::newRow("4") << 4;
    }

    // "x1" writes every bit whatever the number of outputs; both follow
    // in the title at once.
    void allOnAllOff()
    {
        QFETCH(int, outputs);
        OutputBox box(1, uchar(outputs));
        PanelRecorder link(&box);
        child<QPushButton>(&box, "btOne")->click();
        QCOMPARE(title(box), titleOf(outputs, 0xFFFF));
        QCOMPARE(ledMask(box, outputs), (1u << outputs) - 1);
        QCOMPARE(led(box, outputs)->state(), int(QLedLabel::StateDisabled));
        child<QPushButton>(&box, "btZero")->click();
        QCOMPARE(title(box), titleOf(outputs, 0));
        QCOMPARE(ledMask(box, outputs), quint32(0));
        QCOMPARE(link.events, QStringList({"write HR 0000=FFFF", "write HR 0000=0000"}));
    }

    void ledClicks_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("set: each click switches its coil") << "rbSet" << QStringList{"write CO 0000=0001", "write CO 0002=0001", "write CO 0000=0000"};
        QTest::newRow("after power-on: mask only") << "rbPowerOn" << QStringList();
        QTest::newRow("emergency: mask only") << "rbSafe" << QStringList();
    }

    void ledClicks()
    {
        QFETCH(QString, radio);
        QFETCH(QStringList, events);
        OutputBox box(1, 16);
        PanelRecorder link(&box);
        link.holding = {{0x0000, 0}, {0x0300, 0}, {0x0301, 0}};
        // Output 3 as the module has it, read back after its lamp's write.
        link.coils = {{3, 0}};
        child<QRadioButton>(&box, radio)->setChecked(true);

        // Before a read a gray lamp turns on at a click (in "Установить"
        // mode switching its output); the mask is not known, so
        // " Записать " sends nothing.
        click(led(box, 3));
        QCOMPARE(led(box, 3)->state(), int(QLedLabel::StateOn));
        QCOMPARE(title(box), unreadTitle(16));
        child<QPushButton>(&box, "btWrite")->click();
        QCOMPARE(link.events, radio == "rbSet" ? QStringList{"write CO 0003=0001"} : QStringList());
        child<QPushButton>(&box, "btRead")->click();
        QVERIFY(link.waitIdle());
        QCOMPARE(title(box), titleOf(16, 0));
        link.events.clear();

        click(led(box, 0));
        click(led(box, 2));
        QCOMPARE(title(box), titleOf(16, 5));
        click(led(box, 0));
        QCOMPARE(title(box), titleOf(16, 4));
        QCOMPARE(ledMask(box, 16), quint32(4));
        QCOMPARE(link.events, events);

        // The edited mask is what the next write sends.
        link.events.clear();
        child<QPushButton>(&box, "btWrite")->click();
        QCOMPARE(link.events.size(), 1);
        QVERIFY(link.events.first().endsWith("=0004"));
    }

    void repliesThatDoNotFit_data()
    {
        QTest::addColumn<bool>("readFirst");
        QTest::addColumn<QModbusDataUnit>("reply");

        const QModbusDataUnit good(QModbusDataUnit::HoldingRegisters, 0x0301, QVector<quint16>{0x00FF});
        QTest::newRow("before any read") << false << good;
        QTest::newRow("empty") << true << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x0301, 0);
        QTest::newRow("other register") << true
                                        << QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x0000, QVector<quint16>{0x00FF});
        QTest::newRow("other type") << true << QModbusDataUnit(QModbusDataUnit::InputRegisters, 0x0301, QVector<quint16>{0x00FF});
        QTest::newRow("discrete inputs") << true << QModbusDataUnit(QModbusDataUnit::DiscreteInputs, 0x0301, QVector<quint16>{1, 1, 1});
    }

    // A reply that is not the answer to the mask read changes nothing.
    void repliesThatDoNotFit()
    {
        QFETCH(bool, readFirst);
        QFETCH(QModbusDataUnit, reply);
        OutputBox box(1, 16);
        PanelRecorder link(&box);
        link.answering = false;
        child<QRadioButton>(&box, "rbSafe")->setChecked(true);
        child<QPushButton>(&box, "btOne")->click();
        if (readFirst)
            child<QPushButton>(&box, "btRead")->click();
        link.reply(reply);
        QCOMPARE(box.currentMask(), quint32(0xFFFF));
        QCOMPARE(ledMask(box, 16), quint32(0xFFFF));
        QCOMPARE(title(box), titleOf(16, 0xFFFF));

        // Its own answer still comes through.
        if (readFirst) {
            link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x0301, QVector<quint16>{0x0003}));
            QCOMPARE(ledMask(box, 16), quint32(3));
        }
    }

    void userPattern_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QStringList>("steps");   // btRead, btZero, btOne, failRead, ledN, btWrite
        QTest::addColumn<QStringList>("writes");  // "<unit> user" for a UserWrite

        // "x0" and "x1" write at once and read the word back: the lamps
        // then set bits of a word read.
        QTest::newRow("x0, two lamps") << "rbPowerOn" << QStringList{"btZero", "led1", "led3", "btWrite"}
                                       << QStringList{"HR 0300=0000 user", "HR 0300=000A"};
        QTest::newRow("x1, lamps, set mode") << "rbSet" << QStringList{"btOne", "led0", "btWrite"}
                                             << QStringList{"HR 0000=FFFF user", "CO 0000=0000 user", "HR 0000=FFFE"};
        // Read, then lamps: partly read, it goes as read (the road decides).
        QTest::newRow("read, lamps") << "rbSafe" << QStringList{"btRead", "led1", "btWrite"}
                                     << QStringList{"HR 0301=8003"};
        // A read after "x0" makes the pattern read again.
        QTest::newRow("x0, read, lamps") << "rbSafe" << QStringList{"btZero", "btRead", "led1", "btWrite"}
                                         << QStringList{"HR 0301=0000 user", "HR 0301=0002"};
        // A failed read leaves nothing the user set: nothing goes.
        QTest::newRow("x0, failed read, lamps") << "rbSafe" << QStringList{"btZero", "failRead", "led1", "btWrite"}
                                                << QStringList{"HR 0301=0000 user"};
        // Every lamp of an unread word clicked: all 16 bits are the user's.
        QStringList lamps;
        for (int n = 0; n < 16; ++n)
            lamps << QStringLiteral("led%1").arg(n);
        QTest::newRow("every lamp clicked") << "rbPowerOn" << (lamps + QStringList{"btWrite"})
                                            << QStringList{"HR 0300=FFFF user"};
        QTest::newRow("all but one lamp clicked") << "rbPowerOn" << (lamps.mid(1) + QStringList{"btWrite"})
                                                  << QStringList();
    }

    // A pattern whose every bit the user set ("x0"/"x1", then lamps) goes
    // out as the user's; one that carries a bit read goes as read.
    void userPattern()
    {
        QFETCH(QString, radio);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, writes);
        OutputBox box(1, 16);
        PanelRecorder link(&box);
        link.holding = {{0x0000, 0x8001}, {0x0300, 0x8001}, {0x0301, 0x8001}};
        QStringList got;
        // The module takes every write: "x0" and "x1" are read back as
        // written.
        connect(&box, &OutputBox::writeDataUnit, this, [&got, &link](const QModbusDataUnit &unit) {
            const bool coil = unit.registerType() == QModbusDataUnit::Coils;
            got << QStringLiteral("%1 %2=%3%4")
                       .arg(coil ? QStringLiteral("CO") : QStringLiteral("HR"), hex4(unit.startAddress()),
                            hex4(unit.value(0)), UserWrite::active() ? QStringLiteral(" user") : QString());
            (coil ? link.coils : link.holding).insert(unit.startAddress(), unit.value(0));
        });
        child<QRadioButton>(&box, radio)->setChecked(true);
        for (const QString &step : steps) {
            if (step.startsWith(QLatin1String("led"))) {
                click(led(box, step.mid(3).toInt()));
            } else if (step == QLatin1String("failRead")) {
                link.setReply(QModbusDataUnit::HoldingRegisters, 0x0301, PanelRecorder::Fail);
                child<QPushButton>(&box, "btRead")->click();
                QVERIFY(link.waitIdle());
            } else {
                child<QPushButton>(&box, step)->click();
                QVERIFY(link.waitIdle());
            }
        }
        QCOMPARE(got, writes);
    }

    // Each radio shows its own register's mask; a failed read of one
    // leaves it unknown, and a mask not known is not written.
    void masksPerRegister()
    {
        OutputBox box(1, 8);
        PanelRecorder link(&box);
        link.holding = {{0x0000, 0x0081}};
        child<QPushButton>(&box, "btRead")->click();
        QVERIFY(link.waitIdle());
        QCOMPARE(title(box), titleOf(8, 0x81));

        child<QRadioButton>(&box, "rbPowerOn")->setChecked(true);
        QCOMPARE(title(box), unreadTitle(8));
        QCOMPARE(led(box, 0)->state(), int(QLedLabel::StateDisabled));
        child<QPushButton>(&box, "btRead")->click();   // 0x0300 is missing: the read fails
        QVERIFY(link.waitIdle());
        QCOMPARE(title(box), unreadTitle(8));
        link.events.clear();
        child<QPushButton>(&box, "btWrite")->click();
        QCOMPARE(link.events, QStringList());

        child<QRadioButton>(&box, "rbSet")->setChecked(true);
        QCOMPARE(title(box), titleOf(8, 0x81));
        QCOMPARE(ledMask(box, 8), quint32(0x81));
    }
};

QTEST_MAIN(tst_OutputBox)
#include "tst_outputbox.moc"
