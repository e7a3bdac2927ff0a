/*
 * Clicks the lamps and buttons of a DO_Modul and compares the word it shows with the writes its
 * BaseModul emits. Two values matter throughout: the word on display, which lamp clicks change,
 * and the written word, against which setOut() picks the coils to send. Rig joins panel and module
 * and keeps the writes as short texts.
 */
#include <QtTest>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "basemodul.h"
#include "dialogfixture.h"
#include "do_modul.h"
#include "qledlabel.h"

// The discrete output panel, writing through a base module whose writes
// are recorded.
class tst_do_modul : public QObject
{
    Q_OBJECT

private slots:
    void clicksShowWithoutWriting();
    void clickWrite();
    void setOutWritesOnlyChanges();
    void wordWriteLeavesCoilRecord();
    void withoutBaseModul();
    void otherRowsInert();

private:
    // The order of members matters: modul takes the address of road, so road comes first. The
    // connection captures this, so a Rig has to stay where it was built.
    struct Rig
    {
        QObject road;
        BaseModul modul{QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml"), QStringLiteral("KX-16DO"), &road};
        DO_Modul panel;
        QStringList writes;
        Rig()
        {
            panel.setBaseModul(&modul);
            // A write becomes its register kind, decimal address and first value in hexadecimal:
            // 0x8001 to register 0 reads "HR 0=8001". A unit without values would read as 0.
            QObject::connect(&modul, &BaseModul::writeDataUnit, &road, [this](const QModbusDataUnit &u) {
                writes << QStringLiteral("%1 %2=%3")
                              .arg(u.registerType() == QModbusDataUnit::Coils ? "coil" : "HR")
                              .arg(u.startAddress())
                              .arg(u.values().value(0), 0, 16);
            });
        }
        void click(int bit) { QTest::mouseClick(panel.outputLed(bit), Qt::LeftButton); }
        // Called by name, so setOut has to remain a slot or invokable. A failed QVERIFY leaves
        // this helper only, and the calling test runs on.
        void setOut() { QVERIFY(QMetaObject::invokeMethod(&panel, "setOut")); }
        QString shown() { return child<QLabel>(&panel, "lbOut")->text(); }
    };
};

void tst_do_modul::clicksShowWithoutWriting()
{
    Rig rig;
    // The decimal part is absent until the first click; afterwards it stays, even for zero, as
    // clickWrite() shows.
    QCOMPARE(rig.shown(), QStringLiteral("0x0000"));
    rig.click(3);
    QCOMPARE(rig.shown(), QStringLiteral("0x0008 (8)"));
    QVERIFY(rig.writes.isEmpty());
    rig.setOut();
    QCOMPARE(rig.writes, QStringList({"coil 3=1"}));
    QCOMPARE(rig.panel.writtenWord(), 8u);
    // The written word now equals the shown one, so a second call has nothing to send.
    rig.setOut();
    QCOMPARE(rig.writes.size(), 1);
}

void tst_do_modul::clickWrite()
{
    Rig rig;
    // Ticking the box writes nothing by itself; from then on a lamp click sends its coil at once,
    // without setOut().
    QTest::mouseClick(child<QCheckBox>(&rig.panel, "chkClick"), Qt::LeftButton);
    QVERIFY(rig.writes.isEmpty());
    rig.click(0);
    rig.click(0);
    QCOMPARE(rig.writes, QStringList({"coil 0=1", "coil 0=0"}));
    QCOMPARE(rig.shown(), QStringLiteral("0x0000 (0)"));
}

void tst_do_modul::setOutWritesOnlyChanges()
{
    Rig rig;
    rig.click(1);
    rig.click(2);
    rig.click(1);
    rig.setOut();
    // Bit 1 was switched on and off again, so bit 2 alone differs from the written word 0.
    QCOMPARE(rig.writes, QStringList({"coil 2=1"}));
}

void tst_do_modul::wordWriteLeavesCoilRecord()
{
    Rig rig;
    rig.click(0);
    rig.click(15);
    QCOMPARE(rig.shown(), QStringLiteral("0x8001 (32769)"));
    child<QPushButton>(&rig.panel, "btWriteOut")->click();
    QCOMPARE(rig.writes, QStringList({"HR 0=8001"}));
    // The word went out as one holding register, and the record of written coils stays 0. That is
    // why the next setOut() still sends coils 0 and 15, lowest first.
    QCOMPARE(rig.panel.writtenWord(), 0u);
    rig.setOut();
    QCOMPARE(rig.writes.mid(1), QStringList({"coil 0=1", "coil 15=1"}));
}

void tst_do_modul::withoutBaseModul()
{
    QObject road;
    BaseModul modul(QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml"), QStringLiteral("KX-16DO"), &road);
    QSignalSpy writes(&modul, &BaseModul::writeDataUnit);
    DO_Modul panel;
    auto *chk = child<QCheckBox>(&panel, "chkClick");
    auto *bt = child<QPushButton>(&panel, "btWriteOut");
    QVERIFY(!chk->isEnabled());
    QVERIFY(!bt->isEnabled());
    QTest::mouseClick(panel.outputLed(4), Qt::LeftButton);
    QCOMPARE(child<QLabel>(&panel, "lbOut")->text(), QStringLiteral("0x0010 (16)"));
    // With no base module the call succeeds but sends nothing and leaves the written word at 0, so
    // bit 4 is still due once a module is set and goes out as the single write counted below.
    QVERIFY(QMetaObject::invokeMethod(&panel, "setOut"));
    QCOMPARE(panel.writtenWord(), 0u);

    panel.setBaseModul(&modul);
    QVERIFY(chk->isEnabled() && bt->isEnabled());
    QVERIFY(QMetaObject::invokeMethod(&panel, "setOut"));
    QCOMPARE(writes.count(), 1);
}

void tst_do_modul::otherRowsInert()
{
    Rig rig;
    // The first, a middle and the last bit stand for the whole row.
    for (int bit : {0, 7, 15}) {
        QTest::mouseClick(rig.panel.powerOnLed(bit), Qt::LeftButton);
        QTest::mouseClick(rig.panel.saveLed(bit), Qt::LeftButton);
        QCOMPARE(rig.panel.powerOnLed(bit)->state(), int(QLedLabel::StateDisabled));
        QCOMPARE(rig.panel.saveLed(bit)->state(), int(QLedLabel::StateDisabled));
    }
    // Clicks on the power-on and save rows must not reach the output word either.
    QCOMPARE(rig.panel.currentWord(), 0u);
    QCOMPARE(child<QLabel>(&rig.panel, "lbPW")->text(), QStringLiteral("0x0000"));
    for (const char *name : {"btWritePower", "btWriteSave", "pushButton"})
        QVERIFY(!child<QPushButton>(&rig.panel, name)->isEnabled());
    QVERIFY(!child<QGroupBox>(&rig.panel, "groupBox_4")->isEnabled());
    QCOMPARE(child<QGroupBox>(&rig.panel, "groupBox_2")->title(),
             QStringLiteral("Данные на выходе  после включения \"Power ON\""));
    QCOMPARE(child<QGroupBox>(&rig.panel, "groupBox_3")->title(),
             QStringLiteral(" Данные на выходе в режиме \"Save mode\""));
    QVERIFY(rig.writes.isEmpty());
}

QTEST_MAIN(tst_do_modul)
#include "tst_do_modul.moc"
