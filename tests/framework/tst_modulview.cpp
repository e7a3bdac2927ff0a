/*
 * Checks how a module's name decides the look of its window, and how that window treats its tabs
 * and buttons. look() compares each row twice, with the result of modulViewLook() and with a
 * ModulView built from the same name, so the two cannot drift apart. frame() follows one view from
 * no tabs, through two tabs, to its closing.
 */
#include <QtTest>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "dialogfixture.h"
#include "modulview.h"

// The module frame: its caption and size by module name, tabs and buttons.
class tst_modulview : public QObject
{
    Q_OBJECT

private slots:
    void look_data();
    void look();
    void frame();
};

void tst_modulview::look_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");   // 0: none set

    // A code inside the name picks the look, and text may follow it, as in "ZRT-4TI-M".
    QTest::newRow("16DI") << "KXS-16DI" << "Модуль дискретного ввода" << 500 << 0;
    QTest::newRow("16DO") << "KXS-16DO" << "Модуль дискретных выходов" << 480 << 0;
    QTest::newRow("8AI") << "KXS-8AI" << "Модуль аналоговых входов" << 600 << 600;
    QTest::newRow("4TI") << "ZRT-4TI-M" << "Модуль аналогового ввода сигналов термопар" << 600 << 550;
    // This caption starts with a Latin M where the other rows have the Cyrillic letter. They look
    // alike but compare as different, so retyping it breaks the row.
    QTest::newRow("RTD, Latin M") << "KXS-4RTD" << "Mодуль аналогового ввода сигналов термосопротивлений" << 580 << 0;
    QTest::newRow("AO") << "KXS-4AO" << "Модуль аналогового вывода" << 600 << 0;
    QTest::newRow("SG") << "KXS-SG" << "Модуль ввода сигналов тензодатчиков" << 600 << 0;
    QTest::newRow("2C") << "KXS-2C" << "Модуль счетчиков" << 640 << 0;
    QTest::newRow("4C") << "KXS-4C" << "Модуль счетчиков" << 550 << 0;
    QTest::newRow("8D2R20") << "KXS-8D2R20" << "Комбинированный модуль" << 640 << 0;
    // "AI" then "TI": the later caption and width, the height set once stays.
    QTest::newRow("AI and TI") << "AITI" << "Модуль аналогового ввода сигналов термопар" << 600 << 550;
    // SG sets no height, so the 600 from AI survives. In the row above, TI brings its own 550,
    // which replaces AI's 600.
    QTest::newRow("AI then SG keeps 600 high") << "AI-SG" << "Модуль ввода сигналов тензодатчиков" << 600 << 600;
    QTest::newRow("ZO-2Z") << "ZO-2Z" << "Модуль ввода/вывода" << 550 << 0;
    // Codes match in upper case only, so this name falls through to the general caption and width
    // 550.
    QTest::newRow("lower case") << "kxs-16di" << "Модуль ввода/вывода" << 550 << 0;
    QTest::newRow("X") << "X" << "Модуль ввода/вывода" << 550 << 0;
}

void tst_modulview::look()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, width);
    QFETCH(int, height);
    const ModulViewLook look = modulViewLook(name);
    QCOMPARE(look.caption, caption);
    QCOMPARE(look.minimumWidth, width);
    QCOMPARE(look.minimumHeight, height);

    ModulView view(name);
    QCOMPARE(view.windowTitle(), name);
    QCOMPARE(child<QLabel>(&view, "labModul")->text(), caption);
    QCOMPARE(view.minimumWidth(), width);
    // A widget without a minimum height reports 0, which is why 0 stands for "none set" in the
    // rows.
    QCOMPARE(view.minimumHeight(), height);
}

void tst_modulview::frame()
{
    ModulView view("KXS-16DO");
    auto *tabs = child<QTabWidget>(&view, "tabWidget");
    QCOMPARE(tabs->count(), 0);
    // Must be harmless without tabs; -1 is QTabWidget's index for no current tab.
    view.showFirstTab();
    QCOMPARE(tabs->currentIndex(), -1);

    auto *first = new QWidget;
    view.addTab(first, " [DO] ");
    view.addTab(new QWidget, " [Второй] ");
    // QTabWidget makes the first page added current by itself. Without this switch showFirstTab()
    // would have nothing to change.
    tabs->setCurrentIndex(1);
    view.showFirstTab();
    QCOMPARE(tabs->currentWidget(), first);
    QCOMPARE(tabs->tabText(0), QStringLiteral(" [DO] "));
    QCOMPARE(tabs->tabPosition(), QTabWidget::West);

    QSignalSpy reconnect(&view, &ModulView::reconnect);
    auto *btReconnect = child<QPushButton>(&view, "btReconnect");
    QCOMPARE(btReconnect->text(), QStringLiteral(" Восстановить связь..."));
    btReconnect->click();
    QCOMPARE(reconnect.count(), 1);

    // A widget that was never shown already counts as hidden, so without this the last check would
    // pass even if the button did nothing.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    child<QPushButton>(&view, "btExit")->click();
    QVERIFY(view.isHidden());
}

QTEST_MAIN(tst_modulview)
#include "tst_modulview.moc"
