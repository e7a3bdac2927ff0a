#include <QtTest>
#include <QStatusBar>

#include <QScreen>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "modulselect.h"
#include "simlog.h"
#include "simprocess.h"
#include "statusline.h"
#include "testfonts.h"
#include "umodul.h"
#include "windowfixture.h"

// "Универсальный модуль" through the real main window, its chooser and
// frame, on a simulated module over Modbus TCP.
class tst_umodul_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void readPassAndWrite();
    void decodesAndTakesOnlyItsFailures();
    void writeOutcomeOnStatusLine();
    void typedKeptUntilWritten_data();
    void typedKeptUntilWritten();
    void noMapSaysWhy_data();
    void noMapSaysWhy();
    void doubleClickOpensChooser();
    void chooserOnAModulOfItsOwn_data();
    void chooserOnAModulOfItsOwn();
    void dataColumnShowsSixteenInputs_data();
    void dataColumnShowsSixteenInputs();
    void refused();

private:
    MainWindow *window(SimProcess &sim, bool connect);

    QTemporaryDir m_dir;
    QString m_map;
};

namespace {

const QByteArray Map = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KX-8AI">
  <RTU Name="Канал 0" Addr="0x0000" Len="8" Reg="3" RW="2" DataT="int16"/>
  <RTU Name="Входы" Addr="0x0000" Len="8" Reg="1" RW="2"/>
  <RTU Name="Сбой" Addr="0x0030" Len="1" Reg="4" RW="0" DataT="uint16"/>
 </Modul>
 <Modul Name="KXS-16DI">
  <RTU Name="Имя модуля" Addr="0x00C8" Len="4" Reg="4" RW="2" DataT="string"/>
  <RTU Name="Val" Addr="0x0010" Len="2" Reg="4" RW="0" DataT="uint32"/>
  <RTU Name="Cmd" Addr="0x0020" Len="1" Reg="4" RW="1" DataT="uint16"/>
 </Modul>
 <Modul Name="KX-16DI">
  <RTU Name="Входы" Addr="0x0000" Len="16" Reg="1" RW="2" DataT="bit"/>
 </Modul>
</MODULS>
)";

// Answers the chooser with a type and an address.
std::function<void(QWidget *)> choose(const QString &type, int id)
{
    return [type, id](QWidget *w) {
        auto *chooser = qobject_cast<ModulSelect *>(w);
        if (!chooser) {
            w->close();
            return;
        }
        child<QComboBox>(chooser, "cbNames")->setCurrentText(type);
        child<QSpinBox>(chooser, "edID")->setValue(id);
        child<QPushButton>(chooser, "btOK")->click();
    };
}

QString requestLine(const SimRequest &r)
{
    QStringList values;
    for (quint16 v : r.values)
        values << QString::number(v);
    return QStringLiteral("%1 fn%2 %3x%4 %5").arg(r.unit).arg(r.function).arg(r.address).arg(r.count)
        .arg(values.join(','));
}

} // namespace

void tst_umodul_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    m_map = m_dir.filePath(QStringLiteral("rtu.xml"));
    QFile file(m_map);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Map);
}

void tst_umodul_e2e::init()
{
    clearSettingsStore();
}

MainWindow *tst_umodul_e2e::window(SimProcess &sim, bool connect)
{
    const QJsonObject unit{
        {"name", "KXS-16DI"},
        {"holding", QJsonObject{{"16", QJsonArray{5, 0}}, {"512", 3}, {"513", 6}, {"517", 1}, {"522", 0}}},
        {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x10}, {"exception", 2}}}}};
    return newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"3", unit}}}},
                        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}, {"Main/PathRtuFile", m_map}}, connect);
}

// The pass reads the name and the failing register and still ends; the
// write-only register is never read, and a value typed for it is written.
void tst_umodul_e2e::readPassAndWrite()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim, true));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QAction *open = action(*w, QStringLiteral("Универсальный модуль"));
    QVERIFY(open && open->isEnabled());

    bool seen = false;
    dialogs.answerWith(choose(QStringLiteral("KXS-16DI"), 3));
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = true;
        // 900 wide at least, where the screen is as wide (the body scrolls
        // on a narrower one).
        const int room = frame->screen()->availableGeometry().width() - (frame->frameGeometry().width() - frame->width());
        QCOMPARE(frame->minimumWidth(), qMin(900, room));
        auto *panel = frame->findChild<UModul *>();
        QVERIFY(panel);
        QCOMPARE(w->receiverFor(UModul::PanelCode), panel);
        QVERIFY(QTest::qWaitFor([frame] { return frameStatus(frame) == FrameReadDone; }, 20000));
        sim.clearLog();

        auto *read = child<QPushButton>(panel, "btReadAll");
        read->click();
        QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled(), 15000);
        auto *model = qobject_cast<QStandardItemModel *>(child<QTableView>(panel, "tableView")->model());
        QCOMPARE(model->item(0, 5)->text(), QStringLiteral("KXS-16DI"));
        QCOMPARE(model->item(1, 5)->text(), QStringLiteral("-"));

        model->item(2, 6)->setText(QStringLiteral("5"));
        child<QPushButton>(panel, "btWriteAll")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().isEmpty() && sim.requests().last().function == 6, 10000);
    }));
    open->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
    QCOMPARE(w->currentID(), 3);

    QStringList log;
    for (const SimRequest &r : sim.requests())
        log << requestLine(r);
    QCOMPARE(log, (QStringList{"3 fn3 200x4 ", "3 fn3 16x2 ", "3 fn6 32x1 5"}));
}

// An int16 block and a block of discrete inputs show as the map's types
// say; a failed read of the pass shows unread; a failure the main window
// reports for another reader's read leaves the pass's own answer alone.
void tst_umodul_e2e::decodesAndTakesOnlyItsFailures()
{
    const QJsonObject unit{
        {"name", "KX-8AI"},
        {"input", QJsonObject{{"0", QJsonArray{-16384, 16384, 0, 1, 2, 3, 4, -1}}}},
        {"discrete", QJsonObject{{"0", QJsonArray{0, 1, 1, 0, 0, 0, 0, 1}}}},
        {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x30}, {"exception", 2}},
                              QJsonObject{{"function", 4}, {"address", 0}, {"delay_ms", 300}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"4", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", m_map}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith(choose(QStringLiteral("KX-8AI"), 4));
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = true;
        auto *panel = frame->findChild<UModul *>();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitFor([frame] { return frameStatus(frame) == FrameReadDone; }, 20000));
        auto *model = qobject_cast<QStandardItemModel *>(child<QTableView>(panel, "tableView")->model());
        auto *read = child<QPushButton>(panel, "btReadAll");
        for (int pass = 0; pass < 2; ++pass) {
            sim.clearLog();
            read->click();
            // The channels' read is under way: another reader's failure.
            QTRY_VERIFY_WITH_TIMEOUT(!sim.requests().isEmpty(), 10000);
            emit w->sendErrorRead();
            QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled(), 15000);
            QCOMPARE(model->item(0, 5)->text(), QStringLiteral("-16384 16384 0 1 2 3 4 -1"));
            QCOMPARE(model->item(1, 5)->text(), QStringLiteral("0 1 1 0 0 0 0 1"));
            QCOMPARE(model->item(2, 5)->text(), QStringLiteral("-"));
            QStringList log;
            for (const SimRequest &r : sim.requests())
                log << requestLine(r);
            QCOMPARE(log, (QStringList{"4 fn4 0x8 ", "4 fn2 0x8 ", "4 fn3 48x1 "}));
        }
    }));
    action(*w, QStringLiteral("Универсальный модуль"))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
}

// A typed value the module confirmed shows under "Данные" and the frame's
// status line says it was written; a write the module refuses is said
// there too and leaves the cell; "Записать" with nothing typed says so.
void tst_umodul_e2e::writeOutcomeOnStatusLine()
{
    const QJsonObject unit{
        {"name", "KXS-16DI"},
        {"holding", QJsonObject{{"16", QJsonArray{5, 0}}, {"32", 0}, {"200", QJsonArray{0x4B58, 0x532D, 0x3136, 0x4449}},
                                {"512", 3}, {"513", 6}, {"517", 1}, {"522", 0}}},
        {"faults", QJsonArray{QJsonObject{{"function", 6}, {"address", 0x20}, {"exception", 3}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"3", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", m_map}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith(choose(QStringLiteral("KXS-16DI"), 3));
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = true;
        auto *panel = frame->findChild<UModul *>();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitFor([frame] { return frameStatus(frame) == FrameReadDone; }, 20000));
        auto *model = qobject_cast<QStandardItemModel *>(child<QTableView>(panel, "tableView")->model());
        auto *read = child<QPushButton>(panel, "btReadAll");
        auto *write = child<QPushButton>(panel, "btWriteAll");
        auto *status = child<QLabel>(frame, "lbStatus");
        read->click();
        QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled(), 15000);
        QCOMPARE(model->item(1, 5)->text(), QStringLiteral("5"));

        sim.clearLog();
        model->item(1, 6)->setText(QStringLiteral("70000"));
        write->click();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Статус: : Записано: регистр 0x0010"), 10000);
        QCOMPARE(simValueWrites(sim), QStringList{"16=4464,1"});
        QCOMPARE(model->item(1, 5)->text(), QStringLiteral("70000"));

        model->item(2, 6)->setText(QStringLiteral("9"));
        write->click();
        // The click's one outcome, as the road tells it; the panel's own
        // word on the same failure does not take its place.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("Ошибка: Не записано: ID:3 регистр 0x0020 - ")),
                                 10000);
        QVERIFY2(!status->text().contains(QStringLiteral("Ошибка записи")), qPrintable(status->text()));
        QCOMPARE(model->item(2, 5)->text(), QStringLiteral("-"));

        // What was typed stays until it is written; cleared by the user,
        // nothing is left to write.
        QCOMPARE(model->item(2, 6)->text(), QStringLiteral("9"));
        model->item(2, 6)->setText(QString());
        write->click();
        // A refusal after it: told alone, in place of the failure before.
        QCOMPARE(status->text(), QStringLiteral("Статус: : Нет новых значений для записи (столбец «Нов.знач.»)"));
    }));
    action(*w, QStringLiteral("Универсальный модуль"))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_umodul_e2e::typedKeptUntilWritten_data()
{
    QTest::addColumn<QString>("fault");     // of the module at the write of 0x0010: "", "exception", "silent", "taken"
    QTest::addColumn<QString>("kept");      // under "Нов.знач." once the write has ended
    QTest::addColumn<QString>("data");      // under "Данные" then
    QTest::addColumn<QString>("outcome");   // how the frame's status line starts

    QTest::newRow("confirmed") << "" << "" << "70000" << "Статус: : Записано: регистр 0x0010";
    QTest::newRow("refused") << "exception" << "70000" << "5" << "Ошибка: Не записано: ID:3 регистры 0x0010-0x0011 - ";
    // The module may hold the value typed: what it holds is not known.
    QTest::newRow("not confirmed") << "silent" << "70000" << "-" << "Ошибка: Не подтверждено: ID:3 регистры 0x0010-0x0011 - ";
    QTest::newRow("taken, 0x04") << "taken" << "70000" << "-" << "Ошибка: Не подтверждено: ID:3 регистры 0x0010-0x0011 - ";
}

// A value typed under "Нов.знач." stays there until the module has
// confirmed its write: a refused or unanswered write leaves it to be
// written again. "Данные" shows what the module holds: the value written
// once confirmed, its own after a refusal, nothing known after a write it
// may have taken without confirming it.
void tst_umodul_e2e::typedKeptUntilWritten()
{
    QFETCH(QString, fault);
    QFETCH(QString, kept);
    QFETCH(QString, data);
    QFETCH(QString, outcome);

    QJsonObject unit{{"name", "KXS-16DI"},
                     {"holding", QJsonObject{{"16", QJsonArray{5, 0}}, {"32", 0},
                                             {"200", QJsonArray{0x4B58, 0x532D, 0x3136, 0x4449}},
                                             {"512", 3}, {"513", 6}, {"517", 1}, {"522", 0}}}};
    if (fault == QLatin1String("exception"))
        unit.insert("faults", QJsonArray{QJsonObject{{"function", 16}, {"address", 0x10}, {"exception", 3}}});
    else if (fault == QLatin1String("silent"))
        unit.insert("faults", QJsonArray{QJsonObject{{"function", 16}, {"address", 0x10}, {"silent", true}}});
    else if (fault == QLatin1String("taken"))
        unit.insert("faults",
                    QJsonArray{QJsonObject{{"function", 16}, {"address", 0x10}, {"exception", 4}, {"take", true}}});
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"3", unit}}}},
                                              {{"Port/TimeOut", 1000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", m_map}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    bool seen = false;
    QString typedShown, keptShown, dataShown, status;
    dialogs.answerWith(choose(QStringLiteral("KXS-16DI"), 3));
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = true;
        auto *panel = frame->findChild<UModul *>();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitFor([frame] { return frameStatus(frame) == FrameReadDone; }, 20000));
        auto *table = child<QTableView>(panel, "tableView");
        auto *model = qobject_cast<QStandardItemModel *>(table->model());
        auto *read = child<QPushButton>(panel, "btReadAll");
        read->click();
        QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled(), 15000);
        QCOMPARE(model->item(1, 5)->text(), QStringLiteral("5"));

        // Typed into the cell's editor, as the user does.
        const QModelIndex cell = model->index(1, 6);
        table->setCurrentIndex(cell);
        table->edit(cell);
        auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(cell));
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("70000"));
        // The view takes what was typed once the event loop turns.
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !model->item(1, 6)->text().isEmpty(); }, 5000));
        typedShown = model->item(1, 6)->text();

        sim.clearLog();
        child<QPushButton>(panel, "btWriteAll")->click();
        QVERIFY2(QTest::qWaitFor([&] { return frameStatus(frame).startsWith(outcome); }, 15000),
                 qPrintable(frameStatus(frame)));
        status = frameStatus(frame);
        keptShown = model->item(1, 6)->text();
        dataShown = model->item(1, 5)->text();
    }));
    action(*w, QStringLiteral("Универсальный модуль"))->trigger();
    QVERIFY(seen);
    QCOMPARE(typedShown, QStringLiteral("70000"));
    QVERIFY2(status.startsWith(outcome), qPrintable(status));
    QCOMPARE(keptShown, kept);
    QCOMPARE(dataShown, data);
    QCOMPARE(simValueWrites(sim), QStringList{"16=4464,1"});
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_umodul_e2e::noMapSaysWhy_data()
{
    QTest::addColumn<QString>("map");        // the path set in the options; "": none, as after install
    QTest::addColumn<QString>("problem");    // "%1": the path

    const QString choose = QStringLiteral("Выберите файл карты регистров (Modbus RTU конфигураций) в меню "
                                          "«Файл» - «Параметры».");
    QTest::newRow("none set") << QString() << "Карта регистров не выбрана. " + choose;
    QTest::newRow("no file") << "none.xml" << "Файл карты регистров не найден: %1. " + choose;
}

// With no register map the universal module offers no type: the opener
// says that a map must be chosen in the options, on a warning, the status
// bar and the run log, and opens neither the chooser nor a frame.
void tst_umodul_e2e::noMapSaysWhy()
{
    QFETCH(QString, map);
    QFETCH(QString, problem);
    const QString path = map.isEmpty() ? QString() : m_dir.filePath(map);
    const QString why = problem.contains(QLatin1String("%1")) ? problem.arg(path) : problem;

    const QJsonObject block{{"name", "KXS-16DI"},
                            {"holding", QJsonObject{{"200", QJsonArray{0x4B58, 0x532D, 0x3136, 0x4449}},
                                                    {"512", 3}, {"513", 6}, {"517", 1}, {"522", 0}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(),
                                              QJsonObject{{"units", QJsonObject{{"3", block}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", path}}));
    QVERIFY(w);
    sim.clearLog();
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    action(*w, QStringLiteral("Универсальный модуль"))->trigger();
    QCOMPARE(dialogs.titles(), QStringList{"Универсальный модуль"});
    QCOMPARE(dialogs.texts(), QStringList{why});
    QVERIFY(!w->currentModulForm());
    QCOMPARE(w->statusBar()->currentMessage(), why);
    QVERIFY(w->runLog().contains(why));
    QVERIFY(sim.requests().isEmpty());
    QVERIFY(dialogs.unexpected().isEmpty());
}

// A scanned module that has no panel of its own opens the chooser.
void tst_umodul_e2e::doubleClickOpensChooser()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim, true));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    auto *list = child<QListWidget>(w.data(), "modulList");
    list->addItem(QStringLiteral("XYZ-77 ID:3"));
    int offered = 0;
    dialogs.answerWith([&offered](QWidget *widget) {
        auto *chooser = qobject_cast<ModulSelect *>(widget);
        QVERIFY(chooser);
        offered = child<QSpinBox>(chooser, "edID")->value();
        chooser->reject();
    });
    emit list->itemDoubleClicked(list->item(list->count() - 1));
    QCOMPARE(dialogs.titles(), QStringList{"Выбор модуля и ID"});
    // The line's address is offered; cancelled, nothing opens and the
    // address stays a slave address.
    QCOMPARE(offered, 3);
    QCOMPARE(w->currentID(), 3);
    QVERIFY(!w->currentModulForm());
}

// The chooser opened for a module (here from the menu, on the address of
// a scanned line) chooses no type for it; "Поиск" says when the map has
// none that fits what was typed, and "OK" that a type must be chosen.
// Once one is, the frame warns, as every frame does, when the module at
// the address names itself as another type.
void tst_umodul_e2e::chooserOnAModulOfItsOwn_data()
{
    QTest::addColumn<QString>("modul");     // the name the module gives
    QTest::addColumn<QString>("typed");     // into "Поиск"
    QTest::addColumn<QString>("note");      // what the chooser says then
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("warning");   // the frame's, empty: none

    QTest::newRow("a type the map lacks") << "KX-3THP" << "3THP" << "В карте регистров нет модуля «3THP»"
                                          << "KX-8AI" << "Модуль по адресу 3: KX-3THP — не тот модуль для этой формы";
    QTest::newRow("its own type") << "KXS-16DI" << "kxs" << "" << "KXS-16DI" << "";
}

void tst_umodul_e2e::chooserOnAModulOfItsOwn()
{
    QFETCH(QString, modul);
    QFETCH(QString, typed);
    QFETCH(QString, note);
    QFETCH(QString, chosen);
    QFETCH(QString, warning);

    const QJsonObject unit{{"name", modul},
                           {"holding", QJsonObject{{"16", QJsonArray{5, 0}}, {"512", 3}, {"513", 6}, {"517", 1},
                                                   {"522", 0}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"3", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", m_map}}));
    QVERIFY(w);
    w->onSetCurrentID(3);
    ModalDialogHelper dialogs;
    bool offered = false;
    QString refused;
    dialogs.answerWith([&](QWidget *widget) {
        auto *chooser = qobject_cast<ModulSelect *>(widget);
        QVERIFY(chooser);
        auto *names = child<QComboBox>(chooser, "cbNames");
        QCOMPARE(names->currentText(), QString());
        QCOMPARE(child<QSpinBox>(chooser, "edID")->value(), 3);
        QTest::keyClicks(child<QLineEdit>(chooser, "lineEdit"), typed);
        QCOMPARE(child<QLabel>(chooser, "lbNote")->text(), note);
        if (note.isEmpty())
            QCOMPARE(names->currentText(), chosen);
        else
            QCOMPARE(names->currentText(), QString());
        auto *ok = child<QPushButton>(chooser, "btOK");
        if (names->currentIndex() < 0) {
            ok->click();
            QVERIFY(chooser->isVisible());
            refused = child<QLabel>(chooser, "lbNote")->text();
            names->setCurrentText(chosen);
        }
        offered = true;
        ok->click();
    });
    bool seen = false;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = true;
        QVERIFY(waitFrameRead(frame));
        auto *said = child<StatusLine>(frame, "lbStatusWarning");
        QCOMPARE(said->text(), warning);
        QCOMPARE(said->isVisibleTo(frame), !warning.isEmpty());
        QCOMPARE(frame->findChild<UModul *>()->findChild<QLabel *>("lbModulName")->text(), chosen);
    }));
    action(*w, QStringLiteral("Универсальный модуль"))->trigger();
    QVERIFY(offered);
    QVERIFY(seen);
    QCOMPARE(refused, QString(note.isEmpty() ? "" : "Модуль не выбран"));
    QVERIFY(dialogs.unexpected().isEmpty());
}

// "Данные" of a block of 16 inputs shows them all where the table has the
// room, in either font and theme.
void tst_umodul_e2e::dataColumnShowsSixteenInputs_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("dark");
    QTest::newRow("DejaVu, standard") << "DejaVu Sans" << 0 << false;
    QTest::newRow("Arial-like 12pt, dark") << "Liberation Sans" << 12 << true;
}

void tst_umodul_e2e::dataColumnShowsSixteenInputs()
{
    QFETCH(QString, family);
    QFETCH(int, points);
    QFETCH(bool, dark);
    const QFont before = QApplication::font();
    const QString failed = useTestFont(family, points);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QJsonArray inputs{1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1};
    const QJsonObject unit{{"name", "KX-16DI"},
                           {"discrete", QJsonObject{{"0", inputs}}},
                           {"holding", QJsonObject{{"512", 3}, {"513", 6}, {"517", 1}, {"522", 0}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"3", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", m_map}, {"Main/MainTeam", dark}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith(choose(QStringLiteral("KX-16DI"), 3));
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        seen = true;
        QVERIFY(waitFrameRead(frame));
        auto *panel = frame->findChild<UModul *>();
        auto *table = child<QTableView>(panel, "tableView");
        auto *read = child<QPushButton>(panel, "btReadAll");
        read->click();
        QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled(), 15000);
        const QString shown = QStringLiteral("1 0 1 1 0 0 1 0 1 1 1 1 0 0 0 1");
        QCOMPARE(table->model()->index(0, 5).data().toString(), shown);
        // The text with the cell's margins and the grid line, as the
        // style draws it.
        const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
        const int needed = table->fontMetrics().horizontalAdvance(shown) + 2 * margin + 1;
        QVERIFY2(table->columnWidth(5) >= needed,
                 qPrintable(QStringLiteral("%1 px for %2").arg(table->columnWidth(5)).arg(needed)));
    }));
    action(*w, QStringLiteral("Универсальный модуль"))->trigger();
    QApplication::setFont(before);
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_umodul_e2e::refused()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(window(sim, true));
    QVERIFY(w);
    QVERIFY(disconnectAndWait(*w));
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    action(*w, QStringLiteral("Универсальный модуль"))->trigger();
    QCOMPARE(dialogs.titles(), QStringList{"Универсальный модуль"});
    QCOMPARE(dialogs.texts(), QStringList{"Порт не активен! Установите соединение"});
    QVERIFY(!w->currentModulForm());
}

QTEST_MAIN(tst_umodul_e2e)
#include "tst_umodul_e2e.moc"
