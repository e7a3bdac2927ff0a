#include <QtTest>

#include <QComboBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

#include "can_win.h"
#include "dialogfixture.h"
#include "editmoduls.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modulform.h"
#include "modaldialoghelper.h"
#include "modulcatalog.h"
#include "multitester.h"
#include "rtu_win.h"
#include "rtuwidget.h"
#include "ptypair.h"
#include "serialports.h"
#include "simlog.h"
#include "setupmoduls.h"
#include "simprocess.h"
#include "usbcanpeer.h"
#include "userwrite.h"
#include "windowfixture.h"

// Every question of the program defaults to No. Asked before a command to
// a module or a line, Return on it sends nothing: one row per question,
// with how it is reached and what it says; what reached the line is the
// USB-CAN adapter's log or kxsim's. Asked before work is discarded,
// deleted or overwritten, Return on it keeps the work: one row per
// question of the tools.
class tst_questions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void returnSendsNothing_data();
    void returnSendsNothing();
    void calibrationAsksFirst();
    void returnKeepsWork_data();
    void returnKeepsWork();

private:
    QTemporaryDir m_dir;
};

namespace {

// What a message box showed, and the button Return pressed.
struct Asked
{
    QString title;
    QString text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton pressed = QMessageBox::NoButton;
};

// Answers the next message box with Return.
void pressReturn(ModalDialogHelper &dialogs, Asked &asked)
{
    dialogs.answerWith([&asked](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box) {
            w->close();
            return;
        }
        asked.title = box->windowTitle();
        asked.text = box->text();
        asked.defaultButton = box->standardButton(box->defaultButton());
        QTest::keyClick(box, Qt::Key_Return);
        asked.pressed = box->standardButton(box->clickedButton());
    });
}

QList<QByteArray> receivedBytes(const UsbCanPeer &can)
{
    QList<QByteArray> all;
    for (const UsbCanPeer::Received &r : can.received())
        all << r.bytes;
    return all;
}

const char *const GroupText = "Внимание! Групповая команда.\r\nКоманда \"%1\" будет отправлена всем узлам сети.\r\n"
                              "Вы Уверены?";

} // namespace

void tst_questions::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_questions::returnSendsNothing_data()
{
    QTest::addColumn<QString>("tool");     // "can": the CANopen configurator, "list": the module list
    QTest::addColumn<QString>("target");   // the button, or the line of the list
    QTest::addColumn<QString>("node");     // the configurator's node
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("CAN: ID of every module")
        << "can" << "btWrID" << "5" << "Изменение ID модуля"
        << "Внимание! Групповая команда.\r\nID будут установленно на всех модулях.\r\nВы Уверены?";
    QTest::newRow("CAN: bit rate of every module")
        << "can" << "btWrSpeed" << "5" << "Изменение скорости CAN"
        << "Внимание! Групповая команда.\r\nДействие будует применено\r ко всем модулям. Вы Уверены?";
    QTest::newRow("CAN: bit rate of the adapter")
        << "can" << "btUSBSpeed" << "5" << "Изменение скорости USB-CAN" << "Вы Уверены?";
    const QPair<const char *, const char *> nmt[] = {{"btResetMode", "Перезагрузка"},
                                                     {"btStopMode", "Стоп"},
                                                     {"btWorkMode", "Рабочий режим"},
                                                     {"btConfMode", "Режим конфигурации"}};
    for (const auto &row : nmt)
        QTest::newRow(qPrintable(QStringLiteral("CAN: %1 to node 0").arg(QLatin1String(row.first))))
            << "can" << row.first << "0" << "Команда NMT"
            << QString::fromUtf8(GroupText).arg(QString::fromUtf8(row.second));
    QTest::newRow("CAN: search, a reset of every node")
        << "can" << "btStart" << "5" << "Команда NMT" << QString::fromUtf8(GroupText).arg(QStringLiteral("Перезагрузка"));
    QTest::newRow("CAN: restore defaults")
        << "can" << "btLoadPar" << "5" << "Параметры по умолчанию"
        << "Параметры узла 5 будут заменены параметрами по умолчанию.\r\nВы Уверены?";
    QTest::newRow("module list: switch to DCON")
        << "list" << "KXS-16DI ID:3" << "" << "Перевод в DCON"
        << "Модуль: KXS-16DI ID:3\nТребуется выключение питания!";
}

void tst_questions::returnSendsNothing()
{
    QFETCH(QString, tool);
    QFETCH(QString, target);
    QFETCH(QString, node);
    QFETCH(QString, title);
    QFETCH(QString, text);

    ModalDialogHelper dialogs;
    Asked asked;
    if (tool == QLatin1String("can")) {
        PtyPair pty;
        QVERIFY2(pty.open(), qPrintable(pty.errorString()));
        useAddedSerialPortsOnly();
        addSerialPortName(pty.programEnd());
        UsbCanPeer can;
        QVERIFY2(can.open(pty.simEnd()), qPrintable(can.errorString()));
        can.addNode(5);
        CAN_Win win(m_dir.filePath(QStringLiteral("none.xml")));
        win.show();
        child<QPushButton>(&win, "btOpen")->click();
        QCOMPARE(child<QPushButton>(&win, "btOpen")->text(), QStringLiteral("Закрыть порт"));
        child<QLineEdit>(&win, "edNewID")->setText(QStringLiteral("7"));
        child<QLineEdit>(&win, "edID")->setText(node);

        pressReturn(dialogs, asked);
        child<QPushButton>(&win, target)->click();
        QVERIFY(dialogs.waitAnswered());
        // A stop to node 5, which asks nothing, is the first the adapter gets.
        child<QLineEdit>(&win, "edID")->setText(QStringLiteral("5"));
        child<QPushButton>(&win, "btStopMode")->click();
        QTRY_VERIFY(!can.received().isEmpty());
        QCOMPARE(receivedBytes(can), QList<QByteArray>{QByteArray::fromHex("AE0000020205000000000000AE")});
        useSystemSerialPorts();
    } else {
        const QString list = m_dir.filePath(QStringLiteral("list.txt"));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(target.toUtf8() + '\n');
        file.close();
        const QJsonObject profile = QJsonDocument::fromJson(R"({"units": {"3": {"name": "KXS-16DI",
                                                                              "holding": {"512": 3, "517": 1}}}})")
                                        .object();
        SimProcess sim;
        QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile, {{"Main/PathListModul", list}}));
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.data()));
        auto *modulList = child<QListWidget>(w.data(), "modulList");
        modulList->setFocus();
        QTRY_VERIFY(modulList->hasFocus());
        QListWidgetItem *item = modulList->findItems(target, Qt::MatchExactly).value(0);
        QVERIFY(item);
        const QPoint at = modulList->visualItemRect(item).center();
        QTest::mouseClick(modulList->viewport(), Qt::LeftButton, {}, at);

        dialogs.answerMenu(QStringLiteral("Перевести в DCON -> ") + target);
        pressReturn(dialogs, asked);
        sim.clearLog();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, modulList->viewport()->mapToGlobal(at));
        QApplication::sendEvent(modulList->viewport(), &event);
        QVERIFY(dialogs.waitAnswered(2));
        // A write of our own behind whatever the answer sent.
        QModbusDataUnit marker(QModbusDataUnit::HoldingRegisters, 600, 1);
        marker.setValue(0, 77);
        {
            UserWrite typed;
            w->onWriteDataUnit(marker);
        }
        QTRY_VERIFY(!sim.requests().isEmpty() && sim.requests().last().address == 600);
        QCOMPARE(sim.requests().size(), 1);
    }
    QCOMPARE(asked.title, title);
    QCOMPARE(asked.text, text);
    QVERIFY2(asked.defaultButton == QMessageBox::No || asked.defaultButton == QMessageBox::Cancel,
             qPrintable(QStringLiteral("default button %1").arg(int(asked.defaultButton))));
    QVERIFY(asked.pressed == QMessageBox::No || asked.pressed == QMessageBox::Cancel);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// Every calibration button of every frame asks first, naming the module
// and the channel chosen: Return sends nothing; "Да" sends the command,
// and the frame's status line says whether the module confirmed it (the
// module takes the offset calibration and refuses the gain's).
void tst_questions::calibrationAsksFirst()
{
    const int unit = 7;
    const QJsonObject profile = QJsonDocument::fromJson(R"({"units": {"7": {"name": "ZRT4AI-M",
        "faults": [{"address": 9376, "function": 6, "exception": 3}]}}})")
                                    .object();
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile, {}));
    QVERIFY(w);
    QStringList pressed;
    for (const QString &opener : MainWindow::frameOpeners()) {
        w->onSetCurrentID(unit);
        QScopedPointer<ModulForm> frame(w->buildFrame(opener));
        QVERIFY(frame);
        frame->show();
        for (QPushButton *button : frame->findChildren<QPushButton *>()) {
            if (!button->text().startsWith(QStringLiteral("Калибровка")) || !button->isEnabled())
                continue;
            const QString row = opener + QLatin1Char('/') + button->objectName();
            pressed << row;
            const bool offset = button->text() == QStringLiteral("Калибровка смещения канала");
            QVERIFY2(offset || button->text() == QStringLiteral("Калибровка усиления канала"), qPrintable(row));
            // The channel box of the panel, where it has one.
            QComboBox *chanel = button->window()->findChild<QComboBox *>(QStringLiteral("cbChanel"));
            if (!chanel)
                chanel = button->window()->findChild<QComboBox *>(QStringLiteral("cbChanels"));
            if (chanel)
                chanel->setCurrentIndex(2);

            ModalDialogHelper dialogs;
            Asked asked;
            sim.clearLog();
            pressReturn(dialogs, asked);
            button->click();
            QVERIFY2(dialogs.waitAnswered(), qPrintable(row));
            QCOMPARE(asked.title, button->text());
            QVERIFY2(asked.text.contains(QStringLiteral(" ID:%1\n").arg(unit)), qPrintable(row + ": " + asked.text));
            QVERIFY2(asked.text.contains(QStringLiteral("опорный сигнал")), qPrintable(asked.text));
            if (chanel)
                QVERIFY2(asked.text.contains(QStringLiteral("Канал: ") + chanel->currentText()), qPrintable(asked.text));
            QCOMPARE(asked.defaultButton, QMessageBox::No);
            QCOMPARE(asked.pressed, QMessageBox::No);

            dialogs.answerMessageBox(QMessageBox::Yes);
            button->click();
            QVERIFY2(dialogs.waitAnswered(), qPrintable(row));
            QStringList writes;
            QVERIFY2(waitSimWrites(sim, unit, 1, &writes), qPrintable(row));
            QCOMPARE(writes, QStringList{simWrite(6, offset ? 0x2480 : 0x24A0, {0})});
            const QLabel *status = frame->findChild<QLabel *>(QStringLiteral("lbStatus"), Qt::FindDirectChildrenOnly);
            QVERIFY(status);
            // Confirmed, the command's word; refused, the click's one
            // outcome as the road tells it.
            const QString said = offset ? QStringLiteral("%1: модуль подтвердил (ID: %2)").arg(button->text()).arg(unit)
                                        : QStringLiteral("Ошибка: Не записано: ID:%1 регистр 0x24A0 - ").arg(unit);
            QTRY_VERIFY2_WITH_TIMEOUT(status->text().contains(said), qPrintable(row + ": " + status->text()), 20000);
            QCOMPARE(dialogs.unexpected(), QStringList());
        }
    }
    QCOMPARE(pressed, (QStringList{"openZRT4AI/btCalib0", "openZRT4AI/btCalib1", "openZRT4TI/btCalib0",
                                   "openZRT4TI/btCalib1", "openZRT2RTD/btCalib0", "openZRT2RTD/btCalib1"}));
}

namespace {

// A question that would lose work: `setUp` makes the tool with work in it
// and returns the function that asks (through the tool's own control) and
// the check that everything is still there afterwards.
struct KeptWork
{
    const char *row;
    QString title;
    QString text;   // what the question starts with
    std::function<void(const QString &folder, ModalDialogHelper &dialogs, std::function<void()> *ask,
                       std::function<void()> *check)>
        setUp;
};

const QByteArray Map = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KXS-16DI">
  <RTU Name="Имя модуля" Addr="0x00C8" Len="4" Reg="4" RW="2" DataT="string"/>
 </Modul>
</MODULS>
)";

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

// The register map editor with a module renamed and not saved; `how`
// closes it or opens another map.
KeptWork mapEditor(const char *row, const std::function<void(RTUWidget *)> &how)
{
    return {row, QStringLiteral("Редактор-тестер регистров Modbus RTU"), QStringLiteral("Изменения не сохранены. Продолжить?"),
            [how](const QString &folder, ModalDialogHelper &dialogs, std::function<void()> *ask,
                  std::function<void()> *check) {
                auto editor = QSharedPointer<RTUWidget>::create();
                QVERIFY(editor->openFile(writeFile(folder + "/map.xml", Map)));
                dialogs.ignoreWidget(editor.data());
                editor->show();
                QVERIFY(QTest::qWaitForWindowExposed(editor.data()));
                auto *view = child<QTreeView>(editor.data(), "treeView");
                emit view->clicked(view->model()->index(0, 0));
                child<QLineEdit>(editor.data(), "edModulName")->setText(QStringLiteral("KXS-8DI"));
                child<QPushButton>(editor.data(), "btEditModulname")->click();
                QVERIFY(editor->hasUnsavedEdits());
                *ask = [editor, how] { how(editor.data()); };
                *check = [editor] {
                    QVERIFY(editor->isVisible());
                    QVERIFY(editor->hasUnsavedEdits());
                    QCOMPARE(editor->workingMap().keys(), QStringList{"KXS-8DI"});
                };
            }};
}

const QByteArray Catalogue = R"([{"modul_name": "ZRT 4AI Modbus RTU"}, {"modul_name": "KX 8DI Modbus RTU"}])";

QList<KeptWork> keptWork()
{
    return {
        mapEditor("map editor: Выход with edits", [](RTUWidget *w) { child<QToolButton>(w, "btExit")->click(); }),
        mapEditor("map editor: Escape with edits", [](RTUWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }),
        mapEditor("map editor: Открыть... with edits",
                  [](RTUWidget *w) { child<QToolButton>(w, "btOPenFileXml")->click(); }),
        {"module catalogue editor: Удалить", QStringLiteral("Удаление модуля"), QStringLiteral("Удалить модуль из справочника?"),
         [](const QString &folder, ModalDialogHelper &dialogs, std::function<void()> *ask,
            std::function<void()> *check) {
             auto editor = QSharedPointer<SetupModuls>::create(writeFile(folder + "/moduls.json", Catalogue));
             dialogs.ignoreWidget(editor.data());
             editor->show();
             auto *list = child<QListWidget>(editor.data(), "mList");
             QCOMPARE(list->count(), 2);
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
             *ask = [editor] { child<QPushButton>(editor.data(), "btDelete")->click(); };
             *check = [editor, list] {
                 QCOMPARE(list->count(), 2);
                 QCOMPARE(editor->modulCatalog()->count(), 2);
             };
         }},
        {"module catalogue tree editor: Удалить", QStringLiteral("Удаление модуля"), QStringLiteral("Удалить модуль из справочника?"),
         [](const QString &folder, ModalDialogHelper &dialogs, std::function<void()> *ask,
            std::function<void()> *check) {
             auto catalog = QSharedPointer<ModulCatalog>::create();
             QVERIFY(catalog->load(writeFile(folder + "/tree.json", Catalogue)));
             auto editor = QSharedPointer<EditModuls>::create(catalog.data());
             dialogs.ignoreWidget(editor.data());
             editor->show();
             auto *tree = child<QTreeWidget>(editor.data(), "treeWidget");
             QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                               tree->visualItemRect(tree->topLevelItem(0)).center());
             *ask = [editor] { child<QPushButton>(editor.data(), "btDelModul")->click(); };
             *check = [catalog, editor, tree] {
                 QCOMPARE(catalog->count(), 2);
                 QCOMPARE(tree->topLevelItemCount(), 2);
             };
         }},
        {"RTU configurator: Выход", QStringLiteral("Modbus RTU"), QStringLiteral("Выйти???"),
         [](const QString &folder, ModalDialogHelper &dialogs, std::function<void()> *ask,
            std::function<void()> *check) {
             auto win = QSharedPointer<RTU_Win>::create(writeFile(folder + "/rtu.xml", Map));
             dialogs.ignoreWidget(win.data());
             win->show();
             *ask = [win] { child<QPushButton>(win.data(), "btExit")->click(); };
             *check = [win] { QVERIFY(win->isVisible()); };
         }},
        {"RTU configurator: Esc", QStringLiteral("Modbus RTU"), QStringLiteral("Выйти???"),
         [](const QString &folder, ModalDialogHelper &dialogs, std::function<void()> *ask,
            std::function<void()> *check) {
             auto win = QSharedPointer<RTU_Win>::create(writeFile(folder + "/rtu.xml", Map));
             dialogs.ignoreWidget(win.data());
             win->show();
             *ask = [win] { QTest::keyClick(win.data(), Qt::Key_Escape); };
             *check = [win] { QVERIFY(win->isVisible()); };
         }},
        {"RTU configurator: the window's close button", QStringLiteral("Modbus RTU"), QStringLiteral("Выйти???"),
         [](const QString &folder, ModalDialogHelper &dialogs, std::function<void()> *ask,
            std::function<void()> *check) {
             auto win = QSharedPointer<RTU_Win>::create(writeFile(folder + "/rtu.xml", Map));
             dialogs.ignoreWidget(win.data());
             win->show();
             // As the window system sends it.
             *ask = [win] {
                 QCloseEvent close;
                 QSpontaneKeyEvent::setSpontaneous(&close);
                 QApplication::instance()->notify(win.data(), &close);
             };
             *check = [win] { QVERIFY(win->isVisible()); };
         }},
        // A map declared UTF-8 but written in windows-1251: a module
        // renamed in Cyrillic would go into it in UTF-8.
        {"register map editor: a new name among bytes of another encoding",
         QStringLiteral("Редактор-тестер регистров Modbus RTU"), QStringLiteral("Файл записан не в кодировке UTF-8"),
         [](const QString &folder, ModalDialogHelper &dialogs, std::function<void()> *ask,
            std::function<void()> *check) {
             const QByteArray bytes = QTextCodec::codecForName("windows-1251")->fromUnicode(QString::fromUtf8(Map));
             const QString path = writeFile(folder + "/map.xml", bytes);
             auto editor = QSharedPointer<RTUWidget>::create();
             dialogs.ignoreWidget(editor.data());
             dialogs.answerMessageBox(QMessageBox::Ok);   // the file does not read as UTF-8
             QVERIFY(editor->openFile(path));
             editor->show();
             auto *view = child<QTreeView>(editor.data(), "treeView");
             emit view->clicked(view->model()->index(0, 0));
             child<QLineEdit>(editor.data(), "edModulName")->setText(QStringLiteral("Модуль"));
             child<QPushButton>(editor.data(), "btEditModulname")->click();
             QVERIFY(dialogs.waitAnswered());
             dialogs.answerFile(path);
             *ask = [editor] { child<QToolButton>(editor.data(), "btSaveFileXml")->click(); };
             *check = [editor, path, bytes] {
                 QVERIFY(editor->hasUnsavedEdits());
                 QFile file(path);
                 QVERIFY(file.open(QIODevice::ReadOnly));
                 QCOMPARE(file.readAll(), bytes);
             };
         }},
        // Its list cannot be written (a file stands where its folder
        // should be): closing would lose the rows.
        {"multimeter: closing with its list unwritable", QStringLiteral("Мультиметр"),
         QStringLiteral("Список регистров не сохранён.\n"),
         [](const QString &folder, ModalDialogHelper &dialogs, std::function<void()> *ask,
            std::function<void()> *check) {
             const QString blocker = writeFile(folder + "/blocker", "x");
             auto meter = QSharedPointer<MultiTester>::create();
             meter->useListFile(blocker + "/multi.json");
             dialogs.ignoreWidget(meter.data());
             meter->show();
             child<QPushButton>(meter.data(), "btAdd")->click();   // a row the list would lose
             *ask = [meter] { meter->close(); };
             *check = [meter] { QVERIFY(meter->isVisible()); };
         }},
    };
}

} // namespace

void tst_questions::returnKeepsWork_data()
{
    QTest::addColumn<int>("index");
    const QList<KeptWork> rows = keptWork();
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(rows.at(i).row) << i;
}

void tst_questions::returnKeepsWork()
{
    QFETCH(int, index);
    const KeptWork row = keptWork().at(index);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ModalDialogHelper dialogs;
    std::function<void()> ask, check;
    row.setUp(folder.path(), dialogs, &ask, &check);
    QVERIFY(!QTest::currentTestFailed() && ask && check);

    Asked asked;
    pressReturn(dialogs, asked);
    ask();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(asked.title, row.title);
    QVERIFY2(asked.text.startsWith(row.text), qPrintable(asked.text));
    QVERIFY2(asked.defaultButton == QMessageBox::No || asked.defaultButton == QMessageBox::Cancel,
             qPrintable(QStringLiteral("default button %1").arg(int(asked.defaultButton))));
    QVERIFY(asked.pressed == QMessageBox::No || asked.pressed == QMessageBox::Cancel);
    check();
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_questions)
#include "tst_questions.moc"
