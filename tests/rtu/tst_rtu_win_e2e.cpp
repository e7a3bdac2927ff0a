#include <QtTest>

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QModbusClient>
#include <QPushButton>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "rtu_win.h"
#include "simprocess.h"
#include "windowfixture.h"

// "RTU Конфигуратор" through the real main window and its opener, on a
// simulated module over Modbus TCP.
class tst_rtu_win_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void readWriteAndFailure();
    void refusedWithoutConnection();

private:
    QTemporaryDir m_dir;
};

namespace {

const QByteArray Map = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KXS-16DI">
  <RTU Name="Имя модуля" Addr="0x00C8" Len="4" Reg="4" RW="2" DataT="string"/>
  <RTU Name="Val" Addr="0x0010" Len="2" Reg="4" RW="0" DataT="uint32"/>
  <RTU Name="Сбой" Addr="0x0030" Len="1" Reg="4" RW="2" DataT="uint16"/>
  <RTU Name="Запрет" Addr="0x0040" Len="1" Reg="4" RW="0" DataT="uint16"/>
 </Modul>
</MODULS>
)";

void clickRegister(RTU_Win *w, const QString &line)
{
    auto *regs = child<QListWidget>(w, "listReg");
    const QList<QListWidgetItem *> found = regs->findItems(line, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(line));
    emit regs->itemClicked(found.first());
}

QString label(RTU_Win *w, const char *name)
{
    return child<QLabel>(w, name)->text();
}

} // namespace

void tst_rtu_win_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_rtu_win_e2e::init()
{
    clearSettingsStore();
}

void tst_rtu_win_e2e::readWriteAndFailure()
{
    const QString mapPath = m_dir.filePath(QStringLiteral("rtu.xml"));
    const QString listPath = m_dir.filePath(QStringLiteral("list.txt"));
    {
        QFile map(mapPath);
        QVERIFY(map.open(QIODevice::WriteOnly));
        map.write(Map);
        QFile scan(listPath);
        QVERIFY(scan.open(QIODevice::WriteOnly));
        scan.write("KXS-16DI ID:12\nKXS-16DI ID:13\n");
    }
    const QJsonObject unit{{"name", "KXS-16DI"},
                           {"holding", QJsonObject{{"16", QJsonArray{0x0102, 0x0304}}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x30}, {"exception", 2}},
                                                 QJsonObject{{"function", 6}, {"address", 0x40}, {"exception", 4}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"12", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", mapPath}, {"Main/PathListModul", listPath}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QAction *open = action(*w, QStringLiteral("RTU Конфигуратор"));
    QVERIFY(open && open->isEnabled());

    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *win = qobject_cast<RTU_Win *>(widget);
        QVERIFY(win);
        seen = true;
        QCOMPARE(w->receiverFor(RTU_Win::PanelCode), win);
        auto *lines = child<QListWidget>(win, "listConnect");
        QCOMPARE(lines->count(), 2);
        // Nothing read yet: no number on the displays.
        QCOMPARE(label(win, "lbBuff"), QString());
        QCOMPARE(child<QLCDNumber>(win, "lcdDec")->value(), 0.0);
        emit lines->itemClicked(lines->item(0));
        QCOMPARE(w->currentID(), 12);

        // The name register, read as soon as it is picked.
        clickRegister(win, QStringLiteral("0x00C8; Имя модуля;4;4;2;string"));
        QTRY_COMPARE_WITH_TIMEOUT(label(win, "lbBuff"), QStringLiteral("04 00 C8 04 4B 58 53 2D 31 36 44 49 "),
                                  10000);
        QCOMPARE(label(win, "lbBuffStr"), QStringLiteral("KXS-16DI"));

        clickRegister(win, QStringLiteral("0x0010; Val;2;4;0;uint32"));
        QTRY_COMPARE_WITH_TIMEOUT(win->currentValue(), quint32(0x03040102), 10000);
        child<QLineEdit>(win, "edDataWR")->setText(QStringLiteral("1"));
        child<QPushButton>(win, "btWriteReg")->click();
        // The outcome of the write, in the dialog.
        QTRY_COMPARE_WITH_TIMEOUT(label(win, "lbStatus"), QStringLiteral("Записано: регистр 0x0010, ID:12"), 10000);
        child<QPushButton>(win, "btReadReg")->click();
        QTRY_COMPARE_WITH_TIMEOUT(win->currentValue(), quint32(1), 10000);

        // A write the module refuses: said in the dialog.
        clickRegister(win, QStringLiteral("0x0040; Запрет;1;4;0;uint16"));
        QTRY_COMPARE_WITH_TIMEOUT(label(win, "lbBuff"), QStringLiteral("04 00 40 01 00 00 "), 10000);
        child<QLineEdit>(win, "edDataWR")->setText(QStringLiteral("7"));
        child<QPushButton>(win, "btWriteReg")->click();
        QTRY_VERIFY_WITH_TIMEOUT(label(win, "lbStatus").startsWith(QStringLiteral("Ошибка записи: регистр 0x0040, ID:12 - ")),
                                 10000);

        // A module exception after good reads: the displays show unread,
        // the dialog names the failure, and the error box comes.
        clickRegister(win, QStringLiteral("0x0030; Сбой;1;4;2;uint16"));
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.texts().contains(QStringLiteral("Ошибка чтения!")), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.pendingAnswers(), 1, 15000);
        QCOMPARE(label(win, "lbStatus"), QStringLiteral("Ошибка чтения: регистр 0x0030, ID:12"));
        QCOMPARE(label(win, "lbBuff"), QString());
        QCOMPARE(child<QListWidget>(win, "listWidget")->count(), 0);

        // Another module line: nothing of the last module is picked or
        // shown, and nothing can be written until a register is picked.
        clickRegister(win, QStringLiteral("0x0010; Val;2;4;0;uint32"));
        QTRY_COMPARE_WITH_TIMEOUT(win->currentValue(), quint32(1), 10000);
        emit lines->itemClicked(lines->item(1));
        QCOMPARE(w->currentID(), 13);
        QCOMPARE(child<QLineEdit>(win, "edReg")->text(), QString());
        QVERIFY(!child<QPushButton>(win, "btWriteReg")->isEnabled());
        QVERIFY(!child<QPushButton>(win, "btReadReg")->isEnabled());
        QCOMPARE(label(win, "lbBuff"), QString());
        QCOMPARE(child<QLCDNumber>(win, "lcdDec")->value(), 0.0);

        // Unit 13 is not on the line: its read fails after the good ones.
        clickRegister(win, QStringLiteral("0x0010; Val;2;4;0;uint32"));
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.pendingAnswers(), 0, 15000);
        QCOMPARE(label(win, "lbStatus"), QStringLiteral("Ошибка чтения: регистр 0x0010, ID:13"));
        QCOMPARE(label(win, "lbBuff"), QString());
        win->hide();
    });
    dialogs.answerMessageBox(QMessageBox::Ok);
    dialogs.answerMessageBox(QMessageBox::Ok);
    open->trigger();

    QVERIFY(seen);
    QCOMPARE(dialogs.titles().value(1), QStringLiteral("Modbus RTU"));
    QCOMPARE(dialogs.texts().value(1), QStringLiteral("Ошибка чтения!"));
    QCOMPARE(dialogs.texts().value(2), QStringLiteral("Ошибка чтения!"));
    QVERIFY(dialogs.unexpected().isEmpty());
    QVERIFY(!w->receiverFor(RTU_Win::PanelCode));

    QList<QString> log;
    for (const SimRequest &r : sim.requests()) {
        QStringList values;
        for (quint16 v : r.values)
            values << QString::number(v);
        log << QStringLiteral("%1 fn%2 %3x%4 %5").arg(r.unit).arg(r.function).arg(r.address).arg(r.count)
                   .arg(values.join(','));
    }
    QCOMPARE(log, (QList<QString>{"12 fn3 200x4 ", "12 fn3 16x2 ", "12 fn16 16x2 1,0", "12 fn3 16x2 ",
                                  "12 fn3 64x1 ", "12 fn6 64x1 7", "12 fn3 48x1 ", "12 fn3 16x2 ", "13 fn3 16x2 "}));
}

void tst_rtu_win_e2e::refusedWithoutConnection()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{}}}, {}, false));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    w->onRtuConfigurator();
    QCOMPARE(dialogs.titles(), QStringList{"Modbus RTU конфигуратор"});
    QCOMPARE(dialogs.texts(), QStringList{"Порт не активен! Установите соединение"});
    QVERIFY(!w->receiverFor(RTU_Win::PanelCode));
}

QTEST_MAIN(tst_rtu_win_e2e)
#include "tst_rtu_win_e2e.moc"
