/*
 * Drives the register editor dialog inside the main window against a simulated Modbus module, and
 * checks both what the dialog shows and which requests reached the module. The cases share one
 * register map file, written once at the start. The cases that work in the editor start a
 * simulator, build a window on it, queue answers for the modal dialogs and then trigger the menu
 * action. Work on the open editor runs inside the `answerWith` lambda and ends with `reject()`, so
 * control comes back from `trigger()` with the editor closed. After that the dialog texts and the
 * simulator's request log are compared whole.
 */
#include <QtTest>

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QModbusClient>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "ptypair.h"
#include "rtuwidget.h"
#include "simprocess.h"
#include "testfiles.h"
#include "windowfixture.h"

// "&Modbus редактор (тестер)" through the real main window and its opener,
// on a simulated module over Modbus TCP.
class tst_rtuwidget_e2e : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the cases, so what it writes to `m_dir` is there for every one of them.
    void initTestCase();
    // Qt Test calls this before each case and also before each data row.
    void init();

    void readAndWriteBlock();
    void eachModuleItsOwnValues();
    void writeOutcomeShown_data();
    void writeOutcomeShown();
    void oneRegisterRead();
    void anotherMapPicksNothing();
    void renameShowsRenamedRegister();
    void refused_data();
    void refused();

private:
    // Root of the settings folder and the map files. Being a member, it outlives the windows built
    // in the cases and is removed with the test object.
    QTemporaryDir m_dir;
    // Path of the map with the three registers of `Map`, set in `initTestCase()`.
    QString m_map;
};

namespace {

// The cases look registers up by texts built from these attributes, and expect the same addresses
// and lengths in the request log, so a change here has to be carried into them. "Val" is a block
// of two registers, "Сбой" a single one, and "Имя модуля" has a type and mode unlike the other
// two.
const QByteArray Map = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KXS-16DI">
  <RTU Name="Имя модуля" Addr="0x00C8" Len="4" Reg="4" RW="2" DataT="string"/>
  <RTU Name="Val" Addr="0x0010" Len="2" Reg="4" RW="0" DataT="uint32"/>
  <RTU Name="Сбой" Addr="0x0030" Len="1" Reg="4" RW="0" DataT="uint16"/>
 </Modul>
</MODULS>
)";

// Unit 7 with two holding registers. The key "16" is the decimal start address, the map's 0x0010,
// so 0x1234 sits at 0x0010 and 0x0042 at 0x0011.
QJsonObject profile()
{
    const QJsonObject unit{{"name", "KXS-16DI"}, {"holding", QJsonObject{{"16", QJsonArray{0x1234, 0x0042}}}}};
    return QJsonObject{{"units", QJsonObject{{"7", unit}}}};
}

} // namespace

void tst_rtuwidget_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    // Done before any window is built, since the windows read their settings from the store.
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    m_map = m_dir.filePath(QStringLiteral("rtu.xml"));
    // Closed when the function returns, so the text is flushed to disk before the first case opens
    // the map.
    QFile file(m_map);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Map);
}

void tst_rtuwidget_e2e::init()
{
    // Without this the map path, timeout or retries of one case could carry over into the next, as
    // `refused()` sets only the map path.
    clearSettingsStore();
}

// One full round: pick, read, type one value, write. The dialog's cells are checked while it is
// open, the requests once it has closed.
void tst_rtuwidget_e2e::readAndWriteBlock()
{
    SimProcess sim;
    // Declared after `sim`, so the window is destroyed first and the simulator is still there
    // while it shuts down. Zero retries keep a request from being logged twice, which the exact
    // log size below counts on.
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile(),
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", m_map}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QAction *open = action(*w, QStringLiteral("&Modbus редактор (тестер)"));
    QVERIFY(open && open->isEnabled());

    // QVERIFY in a lambda leaves only the lambda, and a lambda that never ran would fail nothing.
    // The flag, checked after `trigger()`, catches the case where no editor opened.
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *editor = qobject_cast<RTUWidget *>(widget);
        QVERIFY(editor);
        seen = true;
        // While the editor is open the window names it as the receiver for its panel code; after
        // closing, the same call has to give null.
        QCOMPARE(w->receiverFor(RTUWidget::PanelCode), editor);
        auto *view = child<QTreeView>(editor, "treeView");
        auto *tree = qobject_cast<QStandardItemModel *>(view->model());
        // The exact match pins the whole item text: address, length, register type, mode and data
        // type as the map gives them. The search is recursive because registers lie below their
        // module's item.
        const QList<QStandardItem *> found =
            tree->findItems(QStringLiteral("Val /A:0x0010 /L:0x02 /R:0x04 /WR:0x00 /T:uint32"),
                            Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        // The pick goes through the view's signal, so the item needs no mouse position and no
        // expanded branch.
        emit view->clicked(found.first()->index());

        child<QSpinBox>(editor, "edID")->setValue(7);
        child<QPushButton>(editor, "btRead")->click();
        auto *table = qobject_cast<QStandardItemModel *>(child<QTableView>(editor, "tableView")->model());
        // A cell without an item reads as empty text, so the cell can be polled before the reply
        // has filled it.
        auto cell = [table](int row, int column) {
            QStandardItem *item = table->item(row, column);
            return item ? item->text() : QString();
        };
        // The read is asynchronous, so the event loop has to turn until the reply is in. The wait
        // is on the second row, and the first is then compared without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, 1), QStringLiteral("0x0042"), 10000);
        QCOMPARE(cell(0, 1), QStringLiteral("0x1234"));
        QCOMPARE(cell(0, 0), QStringLiteral("0x0010"));

        // Column 2 takes the new values. Only row 0 gets one, so row 1 has to be sent with what
        // was read.
        table->setItem(0, 2, new QStandardItem(QStringLiteral("5")));
        child<QPushButton>(editor, "btWrite")->click();
        // Function 16 is Modbus "write multiple registers". The test for an empty log comes first
        // because `last()` needs an element.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().isEmpty() && sim.requests().last().function == 16, 10000);
        editor->reject();
    });
    open->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
    QVERIFY(!w->receiverFor(RTUWidget::PanelCode));

    // Exactly one read (function 3) and one write. The write covers both registers: 5 from the
    // typed cell and 0x0042, the value read for the row left untouched.
    const QList<SimRequest> log = sim.requests();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).unit, 7);
    QCOMPARE(log.at(0).function, 3);
    QCOMPARE(log.at(0).address, 0x10);
    QCOMPARE(log.at(0).count, 2);
    QCOMPARE(log.at(1).unit, 7);
    QCOMPARE(log.at(1).function, 16);
    QCOMPARE(log.at(1).address, 0x10);
    QCOMPARE(log.at(1).values, (QVector<quint16>{5, 0x0042}));
}

// Read from one module, switch to another, type one value: the other
// module gets nothing of the first one's values. "Считать" before a
// register is picked sends nothing and keeps the link. A failed read
// after good ones shows unread and says which.
void tst_rtuwidget_e2e::eachModuleItsOwnValues()
{
    // Unit 1 answers reads of 0x0010 but replies to function 3 at 0x0030 with exception 2, which
    // gives the failed read at the end of the case.
    const QJsonObject one{{"name", "KXS-16DI"},
                          {"holding", QJsonObject{{"16", QJsonArray{0x1111, 0x2222}}}},
                          {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x30}, {"exception", 2}}}}};
    // Same module name and address as unit 1 but other values, so a value carried over from the
    // wrong unit shows in the log.
    const QJsonObject two{{"name", "KXS-16DI"}, {"holding", QJsonObject{{"16", QJsonArray{0x3333, 0x4444}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"1", one}, {"2", two}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", m_map}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *editor = qobject_cast<RTUWidget *>(widget);
        QVERIFY(editor);
        seen = true;
        auto *view = child<QTreeView>(editor, "treeView");
        auto *tree = qobject_cast<QStandardItemModel *>(view->model());
        // The slash after the name ends the prefix, so a longer name with the same beginning would
        // not match. One hit is required.
        auto pickRegister = [&](const QString &text) {
            const QList<QStandardItem *> found = tree->findItems(text, Qt::MatchStartsWith | Qt::MatchRecursive);
            QCOMPARE(found.size(), 1);
            emit view->clicked(found.first()->index());
        };
        auto *table = qobject_cast<QStandardItemModel *>(child<QTableView>(editor, "tableView")->model());
        auto cell = [table](int row, int column) {
            QStandardItem *item = table->item(row, column);
            return item ? item->text() : QString();
        };
        auto *id = child<QSpinBox>(editor, "edID");

        // No register is picked yet, so this click has to raise the first of the two queued
        // message boxes. The pending count going from 2 to 1 shows that it came.
        child<QPushButton>(editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.pendingAnswers(), 1, 10000);
        QCOMPARE(w->modbusDevice()->state(), QModbusDevice::ConnectedState);

        pickRegister(QStringLiteral("Val /"));
        id->setValue(1);
        child<QPushButton>(editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, 1), QStringLiteral("0x2222"), 10000);

        // Changing the unit has to empty the read values at once, so the next line compares
        // without waiting.
        id->setValue(2);
        QCOMPARE(cell(1, 1), QString());
        table->setItem(0, 2, new QStandardItem(QStringLiteral("5")));
        // Nothing has been read from unit 2, so the value for the row not typed is unknown. The
        // write is turned down with the second queued box, and the pending count drops to 0.
        child<QPushButton>(editor, "btWrite")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.pendingAnswers(), 0, 10000);

        child<QPushButton>(editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, 1), QStringLiteral("0x4444"), 10000);
        table->setItem(0, 2, new QStandardItem(QStringLiteral("5")));
        child<QPushButton>(editor, "btWrite")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().isEmpty() && sim.requests().last().function == 16, 10000);

        // The module refuses a read after the good ones: the status line
        // names the register and why, as the road's read errors do.
        pickRegister(QStringLiteral("Сбой /"));
        id->setValue(1);
        child<QPushButton>(editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(editor, "lbStatus")->text(),
                                  QStringLiteral("Ошибка чтения! ID:1 регистр 0x0030 - Modbus-Ошибка протокола "
                                                 "(Mobus exception: 0x2)"),
                                  10000);
        // A dash marks a register whose read failed, unlike an empty cell, which means no value at
        // all.
        QCOMPARE(cell(0, 1), QStringLiteral("-"));
        editor->reject();
    });
    // Queued before `trigger()`, because that call does not come back until the editor is closed.
    // The order matches the two clicks that raise a box: the early read, then the early write.
    dialogs.answerMessageBox(QMessageBox::Ok);
    dialogs.answerMessageBox(QMessageBox::Ok);
    action(*w, QStringLiteral("&Modbus редактор (тестер)"))->trigger();
    QVERIFY(seen);
    // Entry 0 belongs to the editor itself, so the boxes are 1 and 2. `value()` gives an empty
    // text for an index out of range, so a box that never came fails the comparison.
    QCOMPARE(dialogs.texts().value(1), QStringLiteral("Запрос не отправлен: не выбран регистр"));
    QCOMPARE(dialogs.texts().value(2), QStringLiteral("Считайте регистры перед записью"));
    QVERIFY(dialogs.unexpected().isEmpty());

    // Each request becomes one line: unit, function, hex address x count, hex values. The write to
    // unit 2 reads "2 fn16 10x2 5,4444". Reads carry no values and so end in a space.
    QStringList log;
    for (const SimRequest &r : sim.requests()) {
        QStringList values;
        for (quint16 v : r.values)
            values << QString::number(v, 16);
        log << QStringLiteral("%1 fn%2 %3x%4 %5").arg(r.unit).arg(r.function).arg(r.address, 0, 16).arg(r.count)
                   .arg(values.join(','));
    }
    // Comparing the whole list also proves that the two clicks answered by a message box sent
    // nothing, and that 0x4444 of unit 2, not 0x2222 of unit 1, filled the second register.
    QCOMPARE(log, (QStringList{"1 fn3 10x2 ", "2 fn3 10x2 ", "2 fn16 10x2 5,4444", "1 fn3 30x1 "}));
}

namespace {

// The editor opened by its action on `map`, with `body` run on it; the
// simulated units and the store's settings as the other cases have them.
struct EditorRun
{
    // The three pointers are null until `attach()` and are not owned here. After another map is
    // opened `attach()` is called again, so that the models are taken anew from the views.
    RTUWidget *editor = nullptr;
    QStandardItemModel *tree = nullptr;
    QStandardItemModel *table = nullptr;

    void attach(QWidget *widget)
    {
        editor = qobject_cast<RTUWidget *>(widget);
        QVERIFY(editor);
        tree = qobject_cast<QStandardItemModel *>(child<QTreeView>(editor, "treeView")->model());
        table = qobject_cast<QStandardItemModel *>(child<QTableView>(editor, "tableView")->model());
    }
    // Gives null when no item or more than one begins with `start`, so an ambiguous prefix counts
    // as not found.
    QStandardItem *item(const QString &start) const
    {
        const QList<QStandardItem *> found = tree->findItems(start, Qt::MatchStartsWith | Qt::MatchRecursive);
        return found.size() == 1 ? found.first() : nullptr;
    }
    // Moves the current index as well as sending the click, since `setCurrentIndex()` does not
    // emit `clicked` by itself. On failure the message names the text looked for.
    void pick(const QString &start) const
    {
        QStandardItem *found = item(start);
        QVERIFY2(found, qPrintable(start));
        auto *view = child<QTreeView>(editor, "treeView");
        view->setCurrentIndex(found->index());
        emit view->clicked(found->index());
    }
    QString cell(int row, int column) const
    {
        QStandardItem *it = table->item(row, column);
        return it ? it->text() : QString();
    }
    QString status() const { return child<QLabel>(editor, "lbStatus")->text(); }
    // "Данные" of the first two rows.
    QStringList data() const { return {cell(0, 1), cell(1, 1)}; }
    // Types `text` under "Нов.знач." of `row`, by keys into the cell's
    // editor, and ends with Return.
    void type(int row, const QString &text) const
    {
        auto *view = child<QTableView>(editor, "tableView");
        const QModelIndex index = table->index(row, 2);
        // `edit()` opens the cell's own line edit inside the viewport, which is why the search
        // below goes through the viewport's children.
        view->setCurrentIndex(index);
        view->edit(index);
        // The cell's editor (one closed before may not be gone yet).
        QLineEdit *field = nullptr;
        for (QLineEdit *open : view->viewport()->findChildren<QLineEdit *>()) {
            if (open->isVisible())
                field = open;
        }
        QVERIFY(field);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        // The view takes what was typed once the event loop turns.
        QTRY_COMPARE_WITH_TIMEOUT(cell(row, 2), text, 5000);
    }
};

} // namespace

// Values typed by keys under "Нов.знач." and "Записать": a value the module
// confirmed shows under "Данные" (the rows not typed keep what was read),
// the status line says it was written and what was typed is done with; a
// write the module refuses or does not confirm shows the block not known
// and keeps what was typed. A read then shows what the module holds, and
// leaves what was typed. Over Modbus TCP with its retries (one row loses
// only the first try of the write, and the retry is taken) and over the
// serial line.
void tst_rtuwidget_e2e::writeOutcomeShown_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QJsonObject>("fault");    // on the write of the block; none when empty
    QTest::addColumn<QString>("told");         // how the status line starts once the write ended
    QTest::addColumn<QStringList>("shown");    // "Данные" of rows 0 and 1 after the write
    QTest::addColumn<QStringList>("held");     // the same after a read: what the module holds

    // The texts in "told" are compared as prefixes, so the reason that follows a failed write is
    // left open.
    const QString written = QStringLiteral("Записано: ID:7 регистры 0x0010-0x0011");
    // The faults name function 16 only, so reads of the same block still work. The first answers
    // with an exception, the second gives no answer, the third stays silent for one request and
    // then works.
    const QJsonObject refused{{"function", 16}, {"address", 0x10}, {"exception", 2}};
    const QJsonObject silent{{"function", 16}, {"address", 0x10}, {"silent", true}};
    const QJsonObject firstTryLost{{"function", 16}, {"address", 0x10}, {"silent", true}, {"times", 1}};
    const QStringList before{"0x1234", "0x0042"};
    // Both rows turn unknown, even when only one was typed, because the block is written as a
    // whole.
    const QStringList unknown{"-", "-"};
    // The typed text "300" is decimal: 300 is 0x012C. Row 1 keeps the 0x0042 that was read.
    const QStringList first{"0x012C", "0x0042"};
    QTest::newRow("whole block typed") << false << QStringList{"5", "6"} << QJsonObject() << written
                                       << QStringList{"0x0005", "0x0006"} << QStringList{"0x0005", "0x0006"};
    // Four outcomes on each link, with the link in the row's name. A refusal is reported as not
    // written, silence as not confirmed, since without a reply the outcome is not known; in both
    // the following read finds the old values.
    for (const bool serial : {false, true}) {
        const char *link = serial ? "RTU" : "TCP";
        QTest::addRow("%s first row typed", link) << serial << QStringList{"300"} << QJsonObject() << written << first
                                                  << first;
        QTest::addRow("%s first try lost", link) << serial << QStringList{"300"} << firstTryLost << written << first
                                                 << first;
        QTest::addRow("%s refused", link) << serial << QStringList{"5", "6"} << refused
                                          << QStringLiteral("Не записано: ID:7 регистры 0x0010-0x0011 - ") << unknown
                                          << before;
        QTest::addRow("%s silent", link) << serial << QStringList{"300"} << silent
                                         << QStringLiteral("Не подтверждено: ID:7 регистры 0x0010-0x0011 - ")
                                         << unknown << before;
    }
}

void tst_rtuwidget_e2e::writeOutcomeShown()
{
    QFETCH(bool, serial);
    QFETCH(QStringList, typed);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, told);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, held);

    // JSON values are copies, so the unit is taken out of the profile, given its fault and put
    // back under the same key.
    QJsonObject unit = profile().value("units").toObject().value("7").toObject();
    if (!fault.isEmpty())
        unit.insert("faults", QJsonArray{fault});
    const QJsonObject units{{"units", QJsonObject{{"7", unit}}}};
    // Retries are on, unlike in `readAndWriteBlock()`, because one row needs a second try. The
    // short timeout lets a silent write use up its tries within the wait for the status line.
    const StoreValues more{{"Port/TimeOut", 500}, {"Port/Retries", 3}, {"Main/PathRtuFile", m_map}};
    SimProcess sim;
    // Used for the serial rows only. It stands before the window so that it is destroyed after it.
    PtyPair pty;
    QScopedPointer<MainWindow> w(serial ? newRtuWindow(sim, pty, m_dir.path(), units, more)
                                        : newTcpWindow(sim, m_dir.path(), units, more));
    QVERIFY(w);
    // The failure texts begin with "Не", so this prefix is found only in the rows where the module
    // confirmed the write.
    const bool confirmed = told.startsWith(QStringLiteral("Записано"));
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        EditorRun run;
        run.attach(widget);
        seen = true;
        run.pick(QStringLiteral("Val /"));
        child<QSpinBox>(run.editor, "edID")->setValue(7);
        child<QPushButton>(run.editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(run.cell(1, 1), QStringLiteral("0x0042"), 10000);

        for (int r = 0; r < typed.size(); ++r)
            run.type(r, typed.at(r));
        QTest::mouseClick(child<QPushButton>(run.editor, "btWrite"), Qt::LeftButton);
        // The status line is what tells that the write, with its retries, has ended; the cells are
        // compared only after that. The text found is part of the failure message.
        QTRY_VERIFY2_WITH_TIMEOUT(run.status().startsWith(told), qPrintable(run.status()), 15000);
        QCOMPARE(run.data(), shown);
        // What was typed stays until the module has confirmed its write.
        for (int r = 0; r < typed.size(); ++r)
            QCOMPARE(run.cell(r, 2), confirmed ? QString() : typed.at(r));

        // In the confirmed rows the table already shows what the read should give, so comparing
        // cells alone could pass before any read took place. The wait therefore asks for a new
        // request and an idle link first.
        const int sent = sim.requests().size();
        QTest::mouseClick(child<QPushButton>(run.editor, "btRead"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sim.requests().size() > sent && roadIdle(*w), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(run.data(), held, 10000);
        for (int r = 0; r < typed.size(); ++r)
            QCOMPARE(run.cell(r, 2), confirmed ? QString() : typed.at(r));
        run.editor->reject();
    });
    action(*w, QStringLiteral("&Modbus редактор (тестер)"))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
    // Counts the tries of the write as well, since each one is logged. A fault without "times"
    // gives 0, so only the row with one lost try is held to exactly two writes.
    int writes = 0;
    for (const SimRequest &r : sim.requests())
        writes += r.function == 16 ? 1 : 0;
    QVERIFY(writes >= 1);
    // The row that loses the first try takes the retry.
    QVERIFY2(fault.value("times").toInt() != 1 || writes == 2, qPrintable(QString::number(writes)));
}

// A block of one register fills one row: the rows past the block are
// empty, not marked as failed reads.
void tst_rtuwidget_e2e::oneRegisterRead()
{
    QJsonObject unit = profile().value("units").toObject().value("7").toObject();
    // Replaces the whole "holding" object, so the block at 16 is given again. 48 is 0x0030, the
    // address of the single register.
    unit.insert("holding", QJsonObject{{"16", QJsonArray{0x1234, 0x0042}}, {"48", QJsonArray{0x0007}}});
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"7", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", m_map}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        EditorRun run;
        run.attach(widget);
        seen = true;
        child<QSpinBox>(run.editor, "edID")->setValue(7);
        // The two-register block is read first, so that row 1 holds a value that the shorter block
        // has to clear.
        run.pick(QStringLiteral("Val /"));
        child<QPushButton>(run.editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(run.cell(1, 1), QStringLiteral("0x0042"), 10000);

        run.pick(QStringLiteral("Сбой /"));
        child<QPushButton>(run.editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(run.cell(0, 1), QStringLiteral("0x0007"), 10000);
        QCOMPARE(run.cell(0, 0), QStringLiteral("0x0030"));
        // Starts at row 1, the first past the block, and goes to the end of the table. A dash left
        // there would count as not empty. Column 2, where new values are typed, is not checked
        // here.
        for (int r = 1; r < RTUWidget::TableRows; ++r) {
            for (int c : {0, 1, 3})
                QVERIFY2(run.cell(r, c).isEmpty(), qPrintable(QStringLiteral("row %1 column %2: %3").arg(r).arg(c).arg(run.cell(r, c))));
        }
        run.editor->reject();
    });
    action(*w, QStringLiteral("&Modbus редактор (тестер)"))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
}

// Picking another register shows its rows only, and drops what was typed
// for the one before. After "Открыть..." of another map nothing is picked:
// the tabs show no register, "Считать" and "Записать" send nothing and say
// why, and the old map's register is never read or written; a register
// of the new map is read once picked.
void tst_rtuwidget_e2e::anotherMapPicksNothing()
{
    // Another module with one register at 0x0040, an address the first map does not have, so the
    // log shows which map a request came from.
    const QString other = writeTestFile(m_dir, QStringLiteral("other.xml"), R"(<?xml version="1.0"?>
<MODULS><Modul Name="KX-OTHER"><RTU Name="Темп" Addr="0x0040" Len="1" Reg="4" RW="0" DataT="uint16"/></Modul></MODULS>
)");
    QJsonObject unit = profile().value("units").toObject().value("7").toObject();
    // The simulator holds values for the registers of both maps: 16, 48 and 64 are 0x0010, 0x0030
    // and 0x0040.
    unit.insert("holding", QJsonObject{{"16", QJsonArray{0x1234, 0x0042}}, {"48", QJsonArray{0x0007}},
                                       {"64", QJsonArray{0x0055}}});
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"7", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", m_map}}));
    QVERIFY(w);
    const QString nothingPicked = QStringLiteral("Запрос не отправлен: не выбран регистр");
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        EditorRun run;
        run.attach(widget);
        seen = true;
        child<QSpinBox>(run.editor, "edID")->setValue(7);
        run.pick(QStringLiteral("Val /"));
        child<QPushButton>(run.editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(run.data(), (QStringList{"0x1234", "0x0042"}), 10000);
        // Typed but never written. It sits in row 1, which the next register does not have, so it
        // would stay visible if picking did not clear the table.
        run.type(1, QStringLiteral("9"));

        run.pick(QStringLiteral("Сбой /"));
        QCOMPARE(run.cell(0, 0), QStringLiteral("0x0030"));
        // The dash in row 0 is a register not read yet; the empty text in row 1 lies past the
        // block.
        QCOMPARE(run.data(), (QStringList{"-", ""}));
        for (int c = 0; c < 4; ++c)
            QCOMPARE(run.cell(1, c), QString());
        child<QPushButton>(run.editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(run.data(), (QStringList{"0x0007", ""}), 10000);

        // The file dialog this opens is answered with `other` from the queue, and the new path is
        // there as soon as the click returns.
        child<QToolButton>(run.editor, "btOPenFileXml")->click();
        QCOMPARE(run.editor->filePath(), other);
        run.attach(widget);
        QVERIFY(run.item(QStringLiteral("Темп /")));
        // The register's fields exist twice, once for each tab, with "_2" ending the second set of
        // names. With nothing picked the address reads "0", not empty.
        for (const QString &tab : {QString(), QStringLiteral("_2")}) {
            QCOMPARE(child<QLineEdit>(run.editor, "edRegName" + tab)->text(), QString());
            QCOMPARE(child<QLineEdit>(run.editor, "edRegAddrHex" + tab)->text(), QStringLiteral("0"));
        }
        QCOMPARE(run.data(), (QStringList{"", ""}));
        // Both clicks should end in a message box. Waiting for the queue to run dry and then
        // comparing the count shows that neither sent a request.
        const int sent = sim.requests().size();
        child<QPushButton>(run.editor, "btRead")->click();
        child<QPushButton>(run.editor, "btWrite")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.pendingAnswers(), 0, 10000);
        QCOMPARE(sim.requests().size(), sent);

        run.pick(QStringLiteral("Темп /"));
        child<QPushButton>(run.editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(run.data(), (QStringList{"0x0055", ""}), 10000);
        run.editor->reject();
    });
    // Taken in the order the dialogs appear: the file dialog first, then the boxes for the read
    // and the write.
    dialogs.answerFile(other);
    dialogs.answerMessageBox(QMessageBox::Ok);
    dialogs.answerMessageBox(QMessageBox::Ok);
    action(*w, QStringLiteral("&Modbus редактор (тестер)"))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
    // Skips the entries of the editor and the file dialog, leaving the two boxes.
    QCOMPARE(dialogs.titles().mid(2), (QStringList{"Чтение данных", "Запись данных"}));
    QCOMPARE(dialogs.texts().mid(2), (QStringList{nothingPicked, nothingPicked}));
    QStringList log;
    for (const SimRequest &r : sim.requests())
        log << QStringLiteral("%1 fn%2 %3x%4").arg(r.unit).arg(r.function).arg(r.address, 0, 16).arg(r.count);
    // After the read of 0x0030 the next request is for 0x0040, so the first map's registers were
    // not touched again once the second was open.
    QCOMPARE(log, (QStringList{"7 fn3 10x2", "7 fn3 30x1", "7 fn3 40x1"}));
}

// "Изменить  наименование регистра" on another register than the one
// picked: both tabs show the renamed register whole, and a read reads it.
void tst_rtuwidget_e2e::renameShowsRenamedRegister()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile(),
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", m_map}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        EditorRun run;
        run.attach(widget);
        seen = true;
        run.pick(QStringLiteral("Val /"));
        auto *view = child<QTreeView>(run.editor, "treeView");
        // Only the current index moves and no click is sent, so "Val" stays the picked register
        // while the menu is asked for on another one.
        view->setCurrentIndex(run.item(QStringLiteral("Имя модуля /"))->index());
        // Both answers must be queued before the signal below: the menu entry first, then the text
        // for the input dialog it leads to.
        dialogs.answerMenu(QStringLiteral("Изменить  наименование регистра: Имя модуля"));
        dialogs.answerInputText(QStringLiteral("Название"));
        emit view->customContextMenuRequested(QPoint());
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(run.editor, "edRegName")->text(), QStringLiteral("Название"), 10000);
        // Besides the new name, the fields have to carry the renamed register's own data from the
        // map: address 0x00C8, length 4, type 4, mode 2, string. Values of "Val" here would mean
        // that only the name was changed.
        for (const QString &tab : {QString(), QStringLiteral("_2")}) {
            QCOMPARE(child<QLineEdit>(run.editor, "edRegName" + tab)->text(), QStringLiteral("Название"));
            QCOMPARE(child<QLineEdit>(run.editor, "edRegAddrHex" + tab)->text(), QStringLiteral("00C8"));
            QCOMPARE(child<QSpinBox>(run.editor, "edLen" + tab)->value(), 4);
            QCOMPARE(child<QComboBox>(run.editor, "cbRegType" + tab)->currentIndex(), 4);
            QCOMPARE(child<QComboBox>(run.editor, "cbRegMode" + tab)->currentIndex(), 2);
            QCOMPARE(child<QComboBox>(run.editor, "cbDataType" + tab)->currentText(), QStringLiteral("string"));
        }
        child<QSpinBox>(run.editor, "edID")->setValue(7);
        child<QPushButton>(run.editor, "btRead")->click();
        // The case is about which register is asked for, so it waits for the request to arrive and
        // not for values in the table.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().isEmpty(), 10000);
        dialogs.answerMessageBox(QMessageBox::No);   // unsaved edits: stay
        run.editor->reject();
        // The "No" before left the editor open, so a second `reject()` with its own answer is
        // needed to close it.
        dialogs.answerMessageBox(QMessageBox::Yes);
        run.editor->reject();
    });
    action(*w, QStringLiteral("&Modbus редактор (тестер)"))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
    // One request for four registers at 0x00C8: the read followed the renamed register and not
    // "Val", picked before it.
    QCOMPARE(sim.requests().size(), 1);
    QCOMPARE(sim.requests().at(0).address, 0xC8);
    QCOMPARE(sim.requests().at(0).count, 4);
}

// In each row exactly one condition fails, so the text shows which of the two checks turned the
// editor down.
void tst_rtuwidget_e2e::refused_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("mapThere");
    QTest::addColumn<QString>("text");

    QTest::newRow("no map") << true << false << "Ненайден файл регистров MB RTU *.xml";
    QTest::newRow("not connected") << false << true << "Установите Modbus соединение!";
}

// The action is triggered but the editor must not open; a single message box comes in its place.
void tst_rtuwidget_e2e::refused()
{
    QFETCH(bool, connected);
    QFETCH(bool, mapThere);
    QFETCH(QString, text);

    SimProcess sim;
    // "missing.xml" is never written to the folder, so the path in the settings points to no file.
    const QString map = mapThere ? m_map : m_dir.filePath(QStringLiteral("missing.xml"));
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile(), {{"Main/PathRtuFile", map}}, connected));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    action(*w, QStringLiteral("&Modbus редактор (тестер)"))->trigger();
    // The list holds just one title, so no editor was shown before or after the box.
    QCOMPARE(dialogs.titles(), QStringList{"Modbus RTU редактор"});
    QCOMPARE(dialogs.texts(), QStringList{text});
    QVERIFY(dialogs.unexpected().isEmpty());
    // Nothing may stay registered for the panel code after the refusal.
    QVERIFY(!w->receiverFor(RTUWidget::PanelCode));
}

// Supplies `main()` with an application object that can show widgets. The .moc include after it is
// needed because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(tst_rtuwidget_e2e)
#include "tst_rtuwidget_e2e.moc"
