/*
 * Checks the captions, starting state and buttons of a register view dialog, and the bare layout
 * of a register group form. Both are built without a module or a main window, so what is seen is
 * how the forms look before any data is loaded.
 */
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>

#include "dialogfixture.h"
#include "reggroup.h"
#include "viewregisters.h"

// The register view dialog and the register group form.
class tst_viewregisters : public QObject
{
    Q_OBJECT

private slots:
    void dialog();
    void regGroup();
};

void tst_viewregisters::dialog()
{
    ViewRegisters view;
    QCOMPARE(view.windowTitle(), QStringLiteral("Список регистров модуля"));
    auto *tabs = child<QTabWidget>(&view, QStringLiteral("tabWidget"));
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles, QStringList({"Holding Registers", "Coils", "Discret Inputs", "Input Registers"}));
    QCOMPARE(tabs->currentIndex(), 0);
    // A table without a model and a table whose model has no rows both count as empty.
    QVERIFY(!child<QTableView>(&view, QStringLiteral("tableView"))->model()
            || child<QTableView>(&view, QStringLiteral("tableView"))->model()->rowCount() == 0);
    QCOMPARE(child<QLabel>(&view, QStringLiteral("label"))->text(),
             QStringLiteral("Параметры модуля в табличном виде"));

    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Each click on the reload button must send the signal once and leave the dialog open; leaving
    // through the exit button must not send it again.
    QSignalSpy reload(&view, &ViewRegisters::reloadRegisters);
    auto *reread = child<QPushButton>(&view, QStringLiteral("btReRead"));
    QCOMPARE(reread->text(), QStringLiteral("Обновить параметры"));
    reread->click();
    reread->click();
    QCOMPARE(reload.count(), 2);
    QVERIFY(view.isVisible());

    auto *exit = child<QPushButton>(&view, QStringLiteral("btExit"));
    QCOMPARE(exit->text(), QStringLiteral("Выход"));
    exit->click();
    QVERIFY(!view.isVisible());
    QCOMPARE(reload.count(), 2);
    // Hidden, not gone: the owner shows it again.
    view.show();
    QVERIFY(view.isVisible());
}

// The form is still generic: every label has the same placeholder text and every field is empty.
void tst_viewregisters::regGroup()
{
    RegGroup group;
    QCOMPARE(group.findChildren<QLineEdit *>().size(), 17);
    for (QLabel *label : group.findChildren<QLabel *>())
        QCOMPARE(label->text(), QStringLiteral("TextLabel"));
    for (QLineEdit *edit : group.findChildren<QLineEdit *>())
        QVERIFY(edit->text().isEmpty());
    // Looks up the highest numbered field by name, as the count of 17 alone does not prove the
    // naming.
    QVERIFY(child<QLineEdit>(&group, QStringLiteral("lineEdit_17")));
}

QTEST_MAIN(tst_viewregisters)
#include "tst_viewregisters.moc"
