#include <QtTest>

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "rtu_win.h"
#include "rtuwidget.h"
#include "safewrites.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// The address a module's window talks to, case by case, through the real
// actions, the module list and the openers: a cancelled prompt changes no
// address and lets nothing reach another unit, a scanned line's address is
// what the prompts offer, and the watchdog tab follows "Установить  ID".
class tst_safewrites_cases : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cancelledPromptKeepsAddress();
    void scannedAddressOffered_data();
    void scannedAddressOffered();
    void watchdogFollowsId();
    void editorValuesStayWithTheirAddress();
    void configuratorForgetsRegisterOfOtherLine();

private:
    QTemporaryDir m_dir;
};

void tst_safewrites_cases::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_safewrites_cases::init()
{
    clearSettingsStore();
}

// A prompt cancelled, then a frame of the menu that asks for no address:
// the frame works on the address the window had, and nothing goes to
// unit 255 or any other. (The four-channel frame reads four registers of
// its block.)
void tst_safewrites_cases::cancelledPromptKeepsAddress()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    dialogs.cancel();
    action(*w, QStringLiteral("ZO-1VI"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Текущий адрес модуля"});
    const int afterCancel = w->currentID();

    // The frame reads its block a second after it opens: until the reads
    // have been answered, or have failed at some other unit.
    QString shownId;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        shownId = child<QLineEdit>(frame, QStringLiteral("edAltID"))->text();
        QVERIFY(QTest::qWaitFor([&] { return sim.requests().size() >= 4; }, 20000));
        QVERIFY(settle(sim, dialogs, frame));
    }));
    action(*w, QStringLiteral("ZRT-4AI-M"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    const QStringList outside = requestsOutside(sim.requests(), SafeUnit);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    QCOMPARE(afterCancel, SafeUnit);
    QCOMPARE(shownId, QString::number(SafeUnit));
}

void tst_safewrites_cases::scannedAddressOffered_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("choice");   // the button of the chain chooser; "" for none

    // The universal module's chooser.
    QTest::newRow("unknown name") << "XYZ-77 ID:9" << QString();
    // The chain family's chooser, then the prompt of the single chain and
    // of the converter.
    QTest::newRow("ZI30RU single chain") << "ZI30RU ID:9" << "pushButton_2";
    QTest::newRow("ZI30RU converter") << "ZI30RU ID:9" << "pushButton_3";
}

void tst_safewrites_cases::scannedAddressOffered()
{
    QFETCH(QString, line);
    QFETCH(QString, choice);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit, OtherUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    int offered = -1;
    if (!choice.isEmpty()) {
        dialogs.answerWith([choice](QWidget *chooser) {
            child<QPushButton>(chooser, choice)->click();
        });
    }
    dialogs.answerWith([&offered](QWidget *prompt) {
        if (auto *input = qobject_cast<QInputDialog *>(prompt))
            offered = input->intValue();
        else if (auto *id = prompt->findChild<QSpinBox *>(QStringLiteral("edID")))
            offered = id->value();
        static_cast<QDialog *>(prompt)->reject();
    });
    openListedModule(*w, line);
    QVERIFY(dialogs.waitAnswered(choice.isEmpty() ? 1 : 2));
    QCOMPARE(offered, OtherUnit);
    QCOMPARE(dialogs.unexpected(), QStringList());
    QCOMPARE(requestsOutside(sim.requests(), OtherUnit), QStringList());
}

// The watchdog tab of the analog output frame, moved to another address
// before anything is read: its reads and writes go there.
void tst_safewrites_cases::watchdogFollowsId()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit, OtherUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    const QList<Press> presses = pressAllTwice(w.data(), QStringLiteral("open4AO"), sim, dialogs, OtherUnit);
    QList<SimRequest> watchdog;
    for (const Press &p : presses) {
        if (p.label.startsWith(QStringLiteral("[Сторож. таймер]")))
            watchdog += p.requests;
    }
    QStringList writes;
    for (const SimRequest &r : watchdog) {
        if (r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16)
            writes << simLine(r);
    }
    const QStringList outside = requestsOutside(watchdog, OtherUnit);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    QVERIFY2(!writes.isEmpty(), "the watchdog tab wrote nothing");
}

// The register map editor reads a block of two registers from one
// module, is pointed at another and one value of the block is typed: the
// other module gets nothing of the first module's block.
void tst_safewrites_cases::editorValuesStayWithTheirAddress()
{
    const QString map = m_dir.filePath(QStringLiteral("block.xml"));
    QFile file(map);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KXSAFE">
  <RTU Name="Блок" Addr="0x0010" Len="2" Reg="4" RW="0" DataT="uint32"/>
 </Modul>
</MODULS>
)");
    file.close();
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit, OtherUnit}, {},
                                               {{QStringLiteral("Main/PathRtuFile"), map}}));
    QVERIFY(w);
    // The first module's block differs from the other's.
    QVERIFY2(sim.setRegisters(SafeUnit, "holding", 0x10, {0x1111, 0x2222}), qPrintable(sim.errorString()));
    ModalDialogHelper dialogs;

    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *editor = qobject_cast<RTUWidget *>(widget);
        QVERIFY(editor);
        seen = true;
        auto *view = child<QTreeView>(editor, "treeView");
        auto *tree = qobject_cast<QStandardItemModel *>(view->model());
        const QList<QStandardItem *> found = tree->findItems(QStringLiteral("Блок /A:0x0010 /L:0x02 /R:0x04 /WR:0x00 /T:uint32"),
                                                             Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        emit view->clicked(found.first()->index());
        child<QSpinBox>(editor, "edID")->setValue(SafeUnit);
        child<QPushButton>(editor, "btRead")->click();
        auto *table = qobject_cast<QStandardItemModel *>(child<QTableView>(editor, "tableView")->model());
        QTRY_VERIFY_WITH_TIMEOUT(table->item(1, 1) && table->item(1, 1)->text() == QStringLiteral("0x2222"), 10000);

        // The other module, and one value typed where the table offers one.
        child<QSpinBox>(editor, "edID")->setValue(OtherUnit);
        table = qobject_cast<QStandardItemModel *>(child<QTableView>(editor, "tableView")->model());
        if (table && table->rowCount() > 0)
            table->setItem(0, 2, new QStandardItem(QStringLiteral("5")));
        child<QPushButton>(editor, "btWrite")->click();
        QVERIFY(settle(sim, dialogs, editor));
        editor->reject();
    });
    QMetaObject::invokeMethod(w.data(), "onModbusEditorShow", Qt::DirectConnection);
    QVERIFY(seen);
    for (const SimRequest &r : sim.requests({6, 16})) {
        if (r.unit == OtherUnit)
            QVERIFY2(!r.values.contains(0x2222), qPrintable(simLine(r)));
    }
}

// The RTU configurator: a register of one module line picked and a value
// typed, then the line of another module chosen and "Записать" pressed:
// the other module gets nothing of the first one's register.
void tst_safewrites_cases::configuratorForgetsRegisterOfOtherLine()
{
    const QString map = m_dir.filePath(QStringLiteral("lines.xml"));
    const QString list = m_dir.filePath(QStringLiteral("lines.txt"));
    {
        QFile file(map);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KXSAFE">
  <RTU Name="Скорость" Addr="0x0201" Len="1" Reg="4" RW="0" DataT="uint16"/>
 </Modul>
 <Modul Name="KX-16DO">
  <RTU Name="Выходы" Addr="0x0000" Len="1" Reg="4" RW="0" DataT="uint16"/>
 </Modul>
</MODULS>
)");
        QFile lines(list);
        QVERIFY(lines.open(QIODevice::WriteOnly));
        lines.write(QStringLiteral("KXSAFE ID:%1\nKX-16DO ID:%2\n").arg(SafeUnit).arg(OtherUnit).toLatin1());
    }
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit, OtherUnit}, {},
                                               {{QStringLiteral("Main/PathRtuFile"), map},
                                                {QStringLiteral("Main/PathListModul"), list}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *win = qobject_cast<RTU_Win *>(widget);
        QVERIFY(win);
        seen = true;
        auto *lines = child<QListWidget>(win, "listConnect");
        QCOMPARE(lines->count(), 2);
        emit lines->itemClicked(lines->item(0));
        auto *regs = child<QListWidget>(win, "listReg");
        const QList<QListWidgetItem *> found = regs->findItems(QStringLiteral("0x0201; Скорость;1;4;0;uint16"),
                                                               Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        emit regs->itemClicked(found.first());
        QVERIFY(settle(sim, dialogs, win));
        child<QLineEdit>(win, "edDataWR")->setText(QStringLiteral("5"));

        emit lines->itemClicked(lines->item(1));
        QVERIFY(settle(sim, dialogs, win));
        child<QPushButton>(win, "btWriteReg")->click();
        QVERIFY(settle(sim, dialogs, win));
        win->hide();
    });
    w->onRtuConfigurator();
    QVERIFY(seen);
    QVERIFY(simReads(sim, SafeUnit).contains(simRead(3, 0x201, 1)));
    for (const SimRequest &r : sim.requests({6, 16}))
        QVERIFY2(r.unit != OtherUnit || r.address != 0x201, qPrintable(simLine(r)));
}

QTEST_MAIN(tst_safewrites_cases)
#include "tst_safewrites_cases.moc"
