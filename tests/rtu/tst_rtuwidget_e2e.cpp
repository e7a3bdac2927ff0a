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
#include <QTreeView>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "rtuwidget.h"
#include "simprocess.h"
#include "windowfixture.h"

// "&Modbus редактор (тестер)" through the real main window and its opener,
// on a simulated module over Modbus TCP.
class tst_rtuwidget_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void readAndWriteBlock();
    void eachModuleItsOwnValues();
    void writeOutcomeShown_data();
    void writeOutcomeShown();
    void oneRegisterRead();
    void renameShowsRenamedRegister();
    void refused_data();
    void refused();

private:
    QTemporaryDir m_dir;
    QString m_map;
};

namespace {

const QByteArray Map = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KXS-16DI">
  <RTU Name="Имя модуля" Addr="0x00C8" Len="4" Reg="4" RW="2" DataT="string"/>
  <RTU Name="Val" Addr="0x0010" Len="2" Reg="4" RW="0" DataT="uint32"/>
  <RTU Name="Сбой" Addr="0x0030" Len="1" Reg="4" RW="0" DataT="uint16"/>
 </Modul>
</MODULS>
)";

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
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    m_map = m_dir.filePath(QStringLiteral("rtu.xml"));
    QFile file(m_map);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Map);
}

void tst_rtuwidget_e2e::init()
{
    clearSettingsStore();
}

void tst_rtuwidget_e2e::readAndWriteBlock()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile(),
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", m_map}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QAction *open = action(*w, QStringLiteral("&Modbus редактор (тестер)"));
    QVERIFY(open && open->isEnabled());

    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *editor = qobject_cast<RTUWidget *>(widget);
        QVERIFY(editor);
        seen = true;
        QCOMPARE(w->receiverFor(RTUWidget::PanelCode), editor);
        auto *view = child<QTreeView>(editor, "treeView");
        auto *tree = qobject_cast<QStandardItemModel *>(view->model());
        const QList<QStandardItem *> found =
            tree->findItems(QStringLiteral("Val /A:0x0010 /L:0x02 /R:0x04 /WR:0x00 /T:uint32"),
                            Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        emit view->clicked(found.first()->index());

        child<QSpinBox>(editor, "edID")->setValue(7);
        child<QPushButton>(editor, "btRead")->click();
        auto *table = qobject_cast<QStandardItemModel *>(child<QTableView>(editor, "tableView")->model());
        auto cell = [table](int row, int column) {
            QStandardItem *item = table->item(row, column);
            return item ? item->text() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, 1), QStringLiteral("0x0042"), 10000);
        QCOMPARE(cell(0, 1), QStringLiteral("0x1234"));
        QCOMPARE(cell(0, 0), QStringLiteral("0x0010"));

        table->setItem(0, 2, new QStandardItem(QStringLiteral("5")));
        child<QPushButton>(editor, "btWrite")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().isEmpty() && sim.requests().last().function == 16, 10000);
        editor->reject();
    });
    open->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
    QVERIFY(!w->receiverFor(RTUWidget::PanelCode));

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
    const QJsonObject one{{"name", "KXS-16DI"},
                          {"holding", QJsonObject{{"16", QJsonArray{0x1111, 0x2222}}}},
                          {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x30}, {"exception", 2}}}}};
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

        child<QPushButton>(editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.pendingAnswers(), 1, 10000);
        QCOMPARE(w->modbusDevice()->state(), QModbusDevice::ConnectedState);

        pickRegister(QStringLiteral("Val /"));
        id->setValue(1);
        child<QPushButton>(editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, 1), QStringLiteral("0x2222"), 10000);

        id->setValue(2);
        QCOMPARE(cell(1, 1), QString());
        table->setItem(0, 2, new QStandardItem(QStringLiteral("5")));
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
        QCOMPARE(cell(0, 1), QStringLiteral("-"));
        editor->reject();
    });
    dialogs.answerMessageBox(QMessageBox::Ok);
    dialogs.answerMessageBox(QMessageBox::Ok);
    action(*w, QStringLiteral("&Modbus редактор (тестер)"))->trigger();
    QVERIFY(seen);
    QCOMPARE(dialogs.texts().value(1), QStringLiteral("Запрос не отправлен: неверный тип регистра"));
    QCOMPARE(dialogs.texts().value(2), QStringLiteral("Считайте регистры перед записью"));
    QVERIFY(dialogs.unexpected().isEmpty());

    QStringList log;
    for (const SimRequest &r : sim.requests()) {
        QStringList values;
        for (quint16 v : r.values)
            values << QString::number(v, 16);
        log << QStringLiteral("%1 fn%2 %3x%4 %5").arg(r.unit).arg(r.function).arg(r.address, 0, 16).arg(r.count)
                   .arg(values.join(','));
    }
    QCOMPARE(log, (QStringList{"1 fn3 10x2 ", "2 fn3 10x2 ", "2 fn16 10x2 5,4444", "1 fn3 30x1 "}));
}

namespace {

// The editor opened by its action on `map`, with `body` run on it; the
// simulated units and the store's settings as the other cases have them.
struct EditorRun
{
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
    QStandardItem *item(const QString &start) const
    {
        const QList<QStandardItem *> found = tree->findItems(start, Qt::MatchStartsWith | Qt::MatchRecursive);
        return found.size() == 1 ? found.first() : nullptr;
    }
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
};

} // namespace

// A typed value the module confirmed shows in "Данные" (the rows not typed
// keep what was read) and the status line says it was written; a write
// the module refuses says so and shows no value it did not give.
void tst_rtuwidget_e2e::writeOutcomeShown_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("shown");   // "Данные" of rows 0 and 1 after the write

    QTest::newRow("whole block typed") << QStringList{"5", "6"} << false << QStringList{"0x0005", "0x0006"};
    QTest::newRow("first row typed") << QStringList{"300"} << false << QStringList{"0x012C", "0x0042"};
    QTest::newRow("refused by the module") << QStringList{"5", "6"} << true << QStringList{"0x1234", "0x0042"};
}

void tst_rtuwidget_e2e::writeOutcomeShown()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, refused);
    QFETCH(QStringList, shown);

    QJsonObject unit = profile().value("units").toObject().value("7").toObject();
    if (refused)
        unit.insert("faults", QJsonArray{QJsonObject{{"function", 16}, {"address", 0x10}, {"exception", 2}}});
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
        run.pick(QStringLiteral("Val /"));
        child<QSpinBox>(run.editor, "edID")->setValue(7);
        child<QPushButton>(run.editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(run.cell(1, 1), QStringLiteral("0x0042"), 10000);

        for (int r = 0; r < typed.size(); ++r)
            run.table->setItem(r, 2, new QStandardItem(typed.at(r)));
        child<QPushButton>(run.editor, "btWrite")->click();
        if (refused) {
            QTRY_VERIFY_WITH_TIMEOUT(run.status().startsWith("Не записано: ID:7 регистры 0x0010-0x0011 - "), 10000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(run.status(), QStringLiteral("Записано: ID:7 регистры 0x0010-0x0011"), 10000);
        }
        QCOMPARE((QStringList{run.cell(0, 1), run.cell(1, 1)}), shown);

        // What the table shows is what the module holds now.
        child<QPushButton>(run.editor, "btRead")->click();
        QTRY_VERIFY_WITH_TIMEOUT(sim.requests().size() == 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT((QStringList{run.cell(0, 1), run.cell(1, 1)}), shown, 10000);
        run.editor->reject();
    });
    action(*w, QStringLiteral("&Modbus редактор (тестер)"))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
    QCOMPARE(sim.requests().value(1).function, 16);
}

// A block of one register fills one row: the rows past the block are
// empty, not marked as failed reads.
void tst_rtuwidget_e2e::oneRegisterRead()
{
    QJsonObject unit = profile().value("units").toObject().value("7").toObject();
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
        run.pick(QStringLiteral("Val /"));
        child<QPushButton>(run.editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(run.cell(1, 1), QStringLiteral("0x0042"), 10000);

        run.pick(QStringLiteral("Сбой /"));
        child<QPushButton>(run.editor, "btRead")->click();
        QTRY_COMPARE_WITH_TIMEOUT(run.cell(0, 1), QStringLiteral("0x0007"), 10000);
        QCOMPARE(run.cell(0, 0), QStringLiteral("0x0030"));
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
        view->setCurrentIndex(run.item(QStringLiteral("Имя модуля /"))->index());
        dialogs.answerMenu(QStringLiteral("Изменить  наименование регистра: Имя модуля"));
        dialogs.answerInputText(QStringLiteral("Название"));
        emit view->customContextMenuRequested(QPoint());
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(run.editor, "edRegName")->text(), QStringLiteral("Название"), 10000);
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
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().isEmpty(), 10000);
        dialogs.answerMessageBox(QMessageBox::No);   // unsaved edits: stay
        run.editor->reject();
        dialogs.answerMessageBox(QMessageBox::Yes);
        run.editor->reject();
    });
    action(*w, QStringLiteral("&Modbus редактор (тестер)"))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
    QCOMPARE(sim.requests().size(), 1);
    QCOMPARE(sim.requests().at(0).address, 0xC8);
    QCOMPARE(sim.requests().at(0).count, 4);
}

void tst_rtuwidget_e2e::refused_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("mapThere");
    QTest::addColumn<QString>("text");

    QTest::newRow("no map") << true << false << "Ненайден файл регистров MB RTU *.xml";
    QTest::newRow("not connected") << false << true << "Установите Modbus соединение!";
}

void tst_rtuwidget_e2e::refused()
{
    QFETCH(bool, connected);
    QFETCH(bool, mapThere);
    QFETCH(QString, text);

    SimProcess sim;
    const QString map = mapThere ? m_map : m_dir.filePath(QStringLiteral("missing.xml"));
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile(), {{"Main/PathRtuFile", map}}, connected));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    action(*w, QStringLiteral("&Modbus редактор (тестер)"))->trigger();
    QCOMPARE(dialogs.titles(), QStringList{"Modbus RTU редактор"});
    QCOMPARE(dialogs.texts(), QStringList{text});
    QVERIFY(dialogs.unexpected().isEmpty());
    QVERIFY(!w->receiverFor(RTUWidget::PanelCode));
}

QTEST_MAIN(tst_rtuwidget_e2e)
#include "tst_rtuwidget_e2e.moc"
