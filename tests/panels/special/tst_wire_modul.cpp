/*
 * Drives the Wire_Modul panel through its child widgets, found by object name, and compares what
 * they show with computed texts. The eight-row register window is flattened into one string, so
 * paging tests compare whole windows instead of single fields. The address table test attaches a
 * PanelRecorder to show that the panel sends nothing. Each test builds its own panel, so no state
 * passes from one to the next.
 */
#include <QtTest>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "dialogfixture.h"
#include "panelrecorder.h"
#include "wire_modul.h"

// The VE-1D485O tab: its switch, the register window and the address table.
class tst_wire_modul : public QObject
{
    Q_OBJECT

private slots:
    void enableSwitch();
    void paging();
    void heldButtonRepeats();
    void addressTable();
};

namespace {

// Labels and values go into one string, so a failed compare prints the whole window and a wrong
// address is caught along with a wrong value.
QString window(Wire_Modul &panel)
{
    QStringList cells;
    for (int i = 0; i < 8; ++i)
        cells << child<QLabel>(&panel, QStringLiteral("lbA%1").arg(i))->text() + QLatin1Char('=')
                     + child<QLineEdit>(&panel, QStringLiteral("edA%1").arg(i))->text();
    return cells.join(QLatin1Char(' '));
}

// For first = 2 this gives "2= 3=" and so on up to "9=".
QString windowAt(int first)
{
    QStringList cells;
    for (int i = 0; i < 8; ++i)
        cells << QStringLiteral("%1=").arg(first + i);   // never read: no value
    return cells.join(QLatin1Char(' '));
}

} // namespace

void tst_wire_modul::enableSwitch()
{
    Wire_Modul panel;
    const char *groups[] = {"grRemote", "grAddr", "grList"};
    for (const char *g : groups)
        QVERIFY(!child<QGroupBox>(&panel, QLatin1String(g))->isEnabled());
    auto *enable = child<QCheckBox>(&panel, "chkEnable");
    enable->setChecked(true);
    for (const char *g : groups)
        QVERIFY(child<QGroupBox>(&panel, QLatin1String(g))->isEnabled());
    enable->setChecked(false);
    for (const char *g : groups)
        QVERIFY(!child<QGroupBox>(&panel, QLatin1String(g))->isEnabled());
}

void tst_wire_modul::paging()
{
    Wire_Modul panel;
    child<QCheckBox>(&panel, "chkEnable")->setChecked(true);
    QCOMPARE(window(panel), windowAt(0));
    // At the lower end a step back must leave the window where it is.
    child<QPushButton>(&panel, "brMinus")->click();
    QCOMPARE(window(panel), windowAt(0));
    // Forty clicks reach the last window, 40 to 47; the other five must change nothing.
    for (int i = 0; i < 45; ++i)
        child<QPushButton>(&panel, "btPlus")->click();
    QCOMPARE(window(panel), windowAt(40));
    child<QPushButton>(&panel, "brMinus")->click();
    QCOMPARE(window(panel), windowAt(39));

    // Typed text goes nowhere: the next refresh replaces it.
    child<QLineEdit>(&panel, "edA0")->setText(QStringLiteral("0x55"));
    child<QPushButton>(&panel, "btPlus")->click();
    QCOMPARE(window(panel), windowAt(40));
}

// Held down, a paging button steps at every tick of its repeat timer; the
// release stops it.
void tst_wire_modul::heldButtonRepeats()
{
    Wire_Modul panel;
    child<QCheckBox>(&panel, "chkEnable")->setChecked(true);
    auto *plus = child<QPushButton>(&panel, "btPlus");
    QTimer *repeat = nullptr;
    // The repeat timer is recognised by its 100 ms interval alone, so changing that interval in
    // the panel means changing it here.
    for (QTimer *t : panel.findChildren<QTimer *>()) {
        if (t->interval() == 100)
            repeat = t;
    }
    QVERIFY(repeat);
    emit plus->pressed();
    QVERIFY(repeat->isActive());
    // Firing the signal by hand avoids waiting for real time. The event loop does not run in
    // between, so the two steps are exact, and the press itself adds none.
    QVERIFY(QMetaObject::invokeMethod(repeat, "timeout"));
    QVERIFY(QMetaObject::invokeMethod(repeat, "timeout"));
    QCOMPARE(window(panel), windowAt(2));
    emit plus->released();
    QVERIFY(!repeat->isActive());
    QVERIFY(QMetaObject::invokeMethod(repeat, "timeout"));
    QCOMPARE(window(panel), windowAt(2));

    // The same timer now has to step the other way, from 2 to 1.
    emit child<QPushButton>(&panel, "brMinus")->pressed();
    QVERIFY(QMetaObject::invokeMethod(repeat, "timeout"));
    QCOMPARE(window(panel), windowAt(1));
    emit child<QPushButton>(&panel, "brMinus")->released();
}

void tst_wire_modul::addressTable()
{
    Wire_Modul panel;
    PanelRecorder link(&panel);
    auto *list = child<QListWidget>(&panel, "mList");
    QCOMPARE(list->count(), 0);

    child<QCheckBox>(&panel, "chkEnable")->setChecked(true);
    QStringList expected;
    // 0x400 up to but not including 0x500 in steps of 8 makes 32 lines.
    for (int a = 0x400; a < 0x500; a += 8)
        expected << QStringLiteral("0x0") + QString::number(a, 16).toUpper();
    // The second round shows that reading again leaves the same 32 lines and does not append to
    // them.
    for (int round = 0; round < 2; ++round) {
        child<QPushButton>(&panel, "btRead")->click();
        QTRY_COMPARE(list->count(), 32);
        QVERIFY(link.waitIdle());
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        QCOMPARE(texts, expected);
    }
    QCOMPARE(expected.first(), QStringLiteral("0x0400"));
    QCOMPARE(expected.last(), QStringLiteral("0x04F8"));
    QCOMPARE(child<QLineEdit>(&panel, "lineEdit")->text(), QString());
    // The panel puts nothing on the bus.
    for (const char *name : {"btInit", "btFindFC", "btFindEC", "btWrite"})
        child<QPushButton>(&panel, QLatin1String(name))->click();
    // The events are not cleared during the test, so this covers both rounds of btRead as well.
    QVERIFY(link.events.isEmpty());
}

QTEST_MAIN(tst_wire_modul)
#include "tst_wire_modul.moc"
