#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <cmath>
#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QInputDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QListWidget>
#include <QMessageBox>
#include <QModbusClient>
#include <QPushButton>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "kxresources.h"
#include "lcdshown.h"
#include "lcdstyles.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "qledlabel.h"
#include "convert.h"
#include "ptypair.h"
#include "rs485line.h"
#include "rtu_win.h"
#include "serialports.h"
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
    void cleanup();

    void readWriteAndFailure();
    void valueDisplay_data();
    void valueDisplay();
    void valueAfterWrite_data();
    void valueAfterWrite();
    void refusedWithoutConnection();
    void pollThroughModuleOffAndOn();
    void addedModulStartsAtTheShownId();
    void modulesOnLineAfterScan();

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
  <RTU Name="Уставка" Addr="0x0600" Len="1" Reg="4" RW="0" DataT="uint16"/>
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

// Blocks of every size and type the displays take, on one module.
const QByteArray BlockMap = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KX-8AI">
  <RTU Name="Канал 0" Addr="0x0000" Len="8" Reg="3" RW="2" DataT="int16"/>
  <RTU Name="Знак" Addr="0x0010" Len="1" Reg="3" RW="2" DataT="int16"/>
  <RTU Name="Шесть" Addr="0x0020" Len="1" Reg="4" RW="0" DataT="uint16"/>
  <RTU Name="Маска" Addr="0x0021" Len="1" Reg="4" RW="0" DataT="hex"/>
  <RTU Name="Счёт" Addr="0x0030" Len="2" Reg="4" RW="0" DataT="uint32"/>
  <RTU Name="Смещение" Addr="0x0040" Len="2" Reg="4" RW="0" DataT="int32"/>
  <RTU Name="Темп" Addr="0x0050" Len="2" Reg="4" RW="0" DataT="float"/>
  <RTU Name="Темпы" Addr="0x0060" Len="4" Reg="4" RW="0" DataT="float"/>
  <RTU Name="Полфлоат" Addr="0x0070" Len="1" Reg="4" RW="0" DataT="float"/>
  <RTU Name="Пара" Addr="0x0080" Len="2" Reg="4" RW="0" DataT=""/>
  <RTU Name="Имя модуля" Addr="0x00C8" Len="4" Reg="4" RW="2" DataT="string"/>
 </Modul>
</MODULS>
)";

bool lcdUnread(QLCDNumber *lcd)
{
    return !lcdShowsValue(lcd) && lcdShows(lcd, QStringLiteral("-"));
}

// What an LCD shows: "-" unread, else its value.
QString lcdText(QLCDNumber *lcd)
{
    if (lcdUnread(lcd))
        return QStringLiteral("-");
    if (!lcdShowsValue(lcd))
        return QStringLiteral("?");
    return QString::number(lcd->value(), 'g', 10);
}

// Writes the register map and a scan list of `list` to their files.
bool writeMapAndList(const QString &mapPath, const QString &listPath, const QByteArray &list)
{
    QFile map(mapPath);
    QFile scan(listPath);
    return map.open(QIODevice::WriteOnly) && map.write(Map) == Map.size() && scan.open(QIODevice::WriteOnly)
           && scan.write(list) == list.size();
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

void tst_rtu_win_e2e::cleanup()
{
    useSystemSerialPorts();
}

void tst_rtu_win_e2e::readWriteAndFailure()
{
    const QString mapPath = m_dir.filePath(QStringLiteral("rtu.xml"));
    const QString listPath = m_dir.filePath(QStringLiteral("list.txt"));
    QVERIFY(writeMapAndList(mapPath, listPath, "KXS-16DI ID:12\nKXS-16DI ID:13\n"));
    const QJsonObject unit{{"name", "KXS-16DI"},
                           {"holding", QJsonObject{{"16", QJsonArray{0x0102, 0x0304}}}},
                           {"faults", QJsonArray{QJsonObject{{"function", 3}, {"address", 0x30}, {"exception", 2}},
                                                 QJsonObject{{"function", 6}, {"address", 0x40}, {"exception", 3}}}}};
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
        QTRY_COMPARE_WITH_TIMEOUT(label(win, "lbStatus"), QStringLiteral("Записано: ID:12 регистры 0x0010-0x0011"), 10000);
        child<QPushButton>(win, "btReadReg")->click();
        QTRY_COMPARE_WITH_TIMEOUT(win->currentValue(), quint32(1), 10000);

        // A write the module refuses: said in the dialog.
        clickRegister(win, QStringLiteral("0x0040; Запрет;1;4;0;uint16"));
        QTRY_COMPARE_WITH_TIMEOUT(label(win, "lbBuff"), QStringLiteral("04 00 40 01 00 00 "), 10000);
        child<QLineEdit>(win, "edDataWR")->setText(QStringLiteral("7"));
        child<QPushButton>(win, "btWriteReg")->click();
        QTRY_VERIFY_WITH_TIMEOUT(label(win, "lbStatus").startsWith(QStringLiteral("Не записано: ID:12 регистр 0x0040 - ")),
                                 10000);

        // A module exception after good reads: the displays show unread,
        // the dialog names the failure, and the error box comes.
        clickRegister(win, QStringLiteral("0x0030; Сбой;1;4;2;uint16"));
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.texts().contains(QStringLiteral("Ошибка чтения!")), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.pendingAnswers(), 1, 15000);
        // With the reason, in the words the frames use.
        QCOMPARE(label(win, "lbStatus"),
                 QStringLiteral("Ошибка чтения: регистр 0x0030, ID:12 - Modbus-Ошибка протокола (Mobus exception: 0x2)"));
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
        QCOMPARE(label(win, "lbStatus"), QStringLiteral("Ошибка чтения: регистр 0x0010, ID:13 - Modbus-Ошибка протокола (Mobus exception: 0xb)"));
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

// (register) -> what each display shows once its block is read: the hex
// digits, DEC, the scaled or float display ("-": no number), and the note.
// Then the other of "Float"/"Регистры" redraws the float display at once.
void tst_rtu_win_e2e::valueDisplay_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("hex");        // "-": no number
    QTest::addColumn<QString>("dec");
    QTest::addColumn<QString>("shown");      // the float display as it comes up
    QTest::addColumn<bool>("asFloat");       // "Float" chosen by the type
    QTest::addColumn<bool>("floatOn");       // "Float" may be chosen
    QTest::addColumn<QString>("switched");   // the float display after the other button
    QTest::addColumn<QString>("note");

    const QString below = QStringLiteral("весь блок - в списке ниже");
    auto g = [](double v) { return QString::number(double(float(v)), 'g', 10); };
    QTest::newRow("int16 x8") << "0x0000; Канал 0;8;3;2;int16" << "05DC" << "1500" << g(1500.0 * 10 / 32767)
                              << false << false << "-" << "Первый регистр из 8; " + below;
    QTest::newRow("int16 negative") << "0x0010; Знак;1;3;2;int16" << "FFFE" << "-2" << g(-2.0 * 10 / 32767) << false
                                    << false << "-" << "";
    QTest::newRow("uint16 6") << "0x0020; Шесть;1;4;0;uint16" << "0006" << "6" << g(6.0 * 10 / 65535) << false
                              << false << "-" << "";
    QTest::newRow("hex") << "0x0021; Маска;1;4;0;hex" << "00FF" << "255" << g(255.0 * 10 / 65535) << false << false
                         << "-" << "";
    QTest::newRow("uint32 low first") << "0x0030; Счёт;2;4;0;uint32" << "00010002" << "65538"
                                      << g(65538.0 * 10 / 4294967295.0) << false << true
                                      << g(double(wordsToFloat(2, 1))) << "";
    QTest::newRow("int32 -1") << "0x0040; Смещение;2;4;0;int32" << "FFFFFFFF" << "-1" << g(-10.0 / 2147483647)
                              << false << true << "nan" << "";
    QTest::newRow("float") << "0x0050; Темп;2;4;0;float" << "41C80000" << "1103626240" << "25" << true << true
                           << g(double(0x41C80000u) * 10 / 4294967295.0) << "";
    QTest::newRow("float x4") << "0x0060; Темпы;4;4;0;float" << "3F800000" << "1065353216" << "1" << true << true
                              << g(double(0x3F800000u) * 10 / 4294967295.0)
                              << "Первое значение (2 регистра из 4); " + below;
    QTest::newRow("float in one register")
        << "0x0070; Полфлоат;1;4;0;float" << "-" << "-" << "-" << false << false << "-"
        << "Тип float занимает 2 регистра, прочитан 1: число не показано, регистр - в списке ниже";
    QTest::newRow("no type, two registers") << "0x0080; Пара;2;4;0;" << "12345678" << "305419896"
                                            << g(305419896.0 * 10 / 4294967295.0) << false << true
                                            << g(double(wordsToFloat(0x5678, 0x1234))) << "";
    QTest::newRow("string") << "0x00C8; Имя модуля;4;4;2;string" << "-" << "-" << "-" << false << false << "-"
                            << "Строка: число не показано, " + below;
}

void tst_rtu_win_e2e::valueDisplay()
{
    QFETCH(QString, line);
    QFETCH(QString, hex);
    QFETCH(QString, dec);
    QFETCH(QString, shown);
    QFETCH(bool, asFloat);
    QFETCH(bool, floatOn);
    QFETCH(QString, switched);
    QFETCH(QString, note);

    const QString mapPath = m_dir.filePath(QStringLiteral("blocks.xml"));
    const QString listPath = m_dir.filePath(QStringLiteral("blocks.txt"));
    {
        QFile map(mapPath);
        QVERIFY(map.open(QIODevice::WriteOnly));
        map.write(BlockMap);
        QFile scan(listPath);
        QVERIFY(scan.open(QIODevice::WriteOnly));
        scan.write("KX-8AI ID:7\n");
    }
    const QJsonObject unit{
        {"name", "KX-8AI"},
        {"input", QJsonObject{{"0", QJsonArray{1500, 2, 3, 4, 5, 6, 7, 8}}, {"16", QJsonArray{0xFFFE}}}},
        {"holding", QJsonObject{{"32", QJsonArray{6, 0x00FF}},
                                {"48", QJsonArray{2, 1}},
                                {"64", QJsonArray{0xFFFF, 0xFFFF}},
                                {"80", QJsonArray{0x0000, 0x41C8}},
                                {"96", QJsonArray{0x0000, 0x3F80, 0x0000, 0x4000}},
                                {"112", QJsonArray{0x4120}},
                                {"128", QJsonArray{0x5678, 0x1234}},
                                {"200", QJsonArray{0x4B58, 0x2D38, 0x4149, 0}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"7", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", mapPath}, {"Main/PathListModul", listPath}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *win = qobject_cast<RTU_Win *>(widget);
        QVERIFY(win);
        seen = true;
        auto *lines = child<QListWidget>(win, "listConnect");
        emit lines->itemClicked(lines->item(0));
        auto *lcdHex = child<QLCDNumber>(win, "lcdHex");
        auto *lcdDec = child<QLCDNumber>(win, "lcdDec");
        auto *lcdFloat = child<QLCDNumber>(win, "lcdFloat");
        clickRegister(win, line);
        // Nothing of the block before its answer.
        QVERIFY(lcdUnread(lcdHex) && lcdUnread(lcdDec) && lcdUnread(lcdFloat));
        QTRY_VERIFY_WITH_TIMEOUT(!label(win, "lbBuff").isEmpty(), 10000);

        QCOMPARE(lcdShows(lcdHex, hex), true);
        QCOMPARE(lcdUnread(lcdHex), hex == QLatin1String("-"));
        QCOMPARE(lcdText(lcdDec), dec);
        QCOMPARE(lcdText(lcdFloat), shown);
        QCOMPARE(label(win, "lbValueNote"), note);
        auto *rbFloat = child<QRadioButton>(win, "rbFloat");
        auto *rbReg = child<QRadioButton>(win, "rbReg");
        QCOMPARE(rbFloat->isChecked(), asFloat);
        QCOMPARE(rbFloat->isEnabled(), floatOn);
        // A 16-bit value never gets a 32-bit width.
        auto *bits = child<QComboBox>(win, "cbBits");
        QCOMPARE(bits->currentText(), QString(floatOn ? "32 бита" : "16 бит"));

        if (floatOn) {
            (asFloat ? rbReg : rbFloat)->click();
            QCOMPARE(lcdText(lcdFloat), switched);
            (asFloat ? rbFloat : rbReg)->click();
            QCOMPARE(lcdText(lcdFloat), shown);
        }
        win->hide();
    });
    action(*w, QStringLiteral("RTU Конфигуратор"))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
}

// Select 0x0600 (the module holds 55), type 77, "Записать": once the write
// has ended, the value panel shows what the module holds, the value
// written when the module confirmed it, nothing known after a refusal or
// no answer; a read then shows the module's own. Over Modbus TCP with its
// retries (one row loses only the first try of the write, and the retry
// is taken) and over the serial line.
void tst_rtu_win_e2e::valueAfterWrite_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QJsonObject>("fault");   // on the write of 0x0600; none when empty
    QTest::addColumn<QString>("told");        // how the status line starts once the write ended
    QTest::addColumn<bool>("known");          // the panel shows 77, else nothing known
    QTest::addColumn<int>("held");            // what the module holds then

    const QJsonObject refused{{"function", 6}, {"address", 0x600}, {"exception", 3}};
    const QJsonObject silent{{"function", 6}, {"address", 0x600}, {"silent", true}};
    const QJsonObject firstTryLost{{"function", 6}, {"address", 0x600}, {"silent", true}, {"times", 1}};
    const QString written = QStringLiteral("Записано: ID:12 регистр 0x0600");
    for (const bool serial : {false, true}) {
        const char *link = serial ? "RTU" : "TCP";
        QTest::addRow("%s accepted", link) << serial << QJsonObject() << written << true << 77;
        QTest::addRow("%s first try lost", link) << serial << firstTryLost << written << true << 77;
        QTest::addRow("%s refused", link) << serial << refused
                                          << QStringLiteral("Не записано: ID:12 регистр 0x0600 - ") << false << 55;
        QTest::addRow("%s silent", link) << serial << silent
                                         << QStringLiteral("Не подтверждено: ID:12 регистр 0x0600 - ") << false << 55;
    }
}

void tst_rtu_win_e2e::valueAfterWrite()
{
    QFETCH(bool, serial);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, told);
    QFETCH(bool, known);
    QFETCH(int, held);

    const QString mapPath = m_dir.filePath(QStringLiteral("write.xml"));
    const QString listPath = m_dir.filePath(QStringLiteral("write.txt"));
    QVERIFY(writeMapAndList(mapPath, listPath, "KXS-16DI ID:12\n"));
    QJsonObject unit{{"name", "KXS-16DI"}, {"holding", QJsonObject{{"0x600", 55}}}};
    if (!fault.isEmpty())
        unit.insert("faults", QJsonArray{fault});
    const QJsonObject profile{{"units", QJsonObject{{"12", unit}}}};
    const StoreValues more{{"Port/TimeOut", 500}, {"Port/Retries", 3},
                           {"Main/PathRtuFile", mapPath}, {"Main/PathListModul", listPath}};
    SimProcess sim;
    PtyPair pty;
    QScopedPointer<MainWindow> w(serial ? newRtuWindow(sim, pty, m_dir.path(), profile, more)
                                        : newTcpWindow(sim, m_dir.path(), profile, more));
    QVERIFY(w);

    // HEX, DEC, "Значение", "Отклик чтения" and the lamps of the 16 bits
    // ("-", nothing and gray lamps: not known; a lamp off would say 0); an
    // LCD keeps no text, so HEX is told as `expected` or not.
    auto panel = [](RTU_Win *win, const QStringList &expected) {
        auto *lines = child<QListWidget>(win, "listWidget");
        const QString hex = expected.value(0);
        QString lamps(16, QLatin1Char('?'));
        for (QLedLabel *led : win->findChildren<QLedLabel *>()) {
            const int bit = led->text().toInt();
            if (bit < 16)
                lamps[bit] = led->state() == QLedLabel::StateOn ? 'G' : led->state() == QLedLabel::StateOff ? 'O' : '-';
        }
        return QStringList{lcdShows(child<QLCDNumber>(win, "lcdHex"), hex) ? hex : QStringLiteral("not ") + hex,
                           lcdText(child<QLCDNumber>(win, "lcdDec")), lcdText(child<QLCDNumber>(win, "lcdFloat")),
                           lines->count() ? lines->item(0)->text() : QString(), lamps};
    };
    auto showing = [](int v) {
        QString lamps;
        for (int bit = 0; bit < 16; ++bit)
            lamps += (v >> bit & 1) ? QLatin1Char('G') : QLatin1Char('O');
        return QStringList{toHex(quint32(v), 4), QString::number(v),
                           QString::number(double(float(v * 10.0 / 65535)), 'g', 10),
                           QStringLiteral("ADDR: 0x600  DATA: 0x%1 HL-reg").arg(QString::number(v, 16).toUpper()),
                           lamps};
    };
    const QStringList unknown{"-", "-", "-", "", QString(16, QLatin1Char('-'))};
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *win = qobject_cast<RTU_Win *>(widget);
        QVERIFY(win);
        seen = true;
        auto *lines = child<QListWidget>(win, "listConnect");
        emit lines->itemClicked(lines->item(0));
        clickRegister(win, QStringLiteral("0x0600; Уставка;1;4;0;uint16"));
        QTRY_COMPARE_WITH_TIMEOUT(label(win, "lbBuff"), QStringLiteral("04 06 00 01 00 37 "), 10000);
        QCOMPARE(panel(win, showing(55)), showing(55));

        auto *typed = child<QLineEdit>(win, "edDataWR");
        typed->setFocus();
        QTest::keyClick(typed, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(typed, QStringLiteral("77"));
        QCOMPARE(typed->text(), QStringLiteral("77"));
        QTest::mouseClick(child<QPushButton>(win, "btWriteReg"), Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(label(win, "lbStatus").startsWith(told), qPrintable(label(win, "lbStatus")), 15000);
        const QStringList after = known ? showing(77) : unknown;
        QCOMPARE(panel(win, after), after);
        QCOMPARE(label(win, "lbBuff"), known ? QStringLiteral("04 06 00 01 00 4D ") : QString());

        // A read shows what the module holds.
        const int sent = sim.requests().size();
        QTest::mouseClick(child<QPushButton>(win, "btReadReg"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sim.requests().size() > sent && roadIdle(*w), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(panel(win, showing(held)), showing(held), 10000);
        win->hide();
    });
    action(*w, QStringLiteral("RTU Конфигуратор"))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
    int writes = 0;
    for (const SimRequest &r : sim.requests())
        writes += r.function == 6 ? 1 : 0;
    // The row that loses the first try takes the retry.
    QVERIFY2(fault.value("times").toInt() != 1 || writes == 2, qPrintable(QString::number(writes)));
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

// "Авто" over an RS-485 line on which the module is switched off and on
// again: no box stops the poll, the dialog's status line tells the
// failure and its reason as the frames do while the module is off, and once it answers again the values
// come back and the failure goes. The run log names the failure.
void tst_rtu_win_e2e::pollThroughModuleOffAndOn()
{
    const QString mapPath = m_dir.filePath(QStringLiteral("poll.xml"));
    const QString listPath = m_dir.filePath(QStringLiteral("poll.txt"));
    QVERIFY(writeMapAndList(mapPath, listPath, "KXS-16DI ID:12\n"));
    Rs485Line line;
    line.addModule(12);
    line.setHolding(12, 0x30, 0x0101);
    QVERIFY2(line.open(), qPrintable(line.errorString()));
    useAddedSerialPortsOnly();
    addSerialPortName(line.programEnd());
    writeStore({{QStringLiteral("Port/ConnectSerial"), true},
                {QStringLiteral("Port/NamePort"), line.programEnd()},
                {QStringLiteral("Port/BaudRate"), 115200},
                {QStringLiteral("Port/TimeOut"), 500},
                {QStringLiteral("Port/Retries"), 0},
                {QStringLiteral("Main/PathRtuFile"), mapPath},
                {QStringLiteral("Main/PathListModul"), listPath}});
    MainWindow w;
    QVERIFY(connectAndWait(w));
    ModalDialogHelper dialogs;
    // With the module off a read fails: timed out, or not sent while the
    // module owes answers, saying that it did not answer (and, within 10 s
    // of its last answer, when that was), never that it answers.
    const QString failed = QStringLiteral("Ошибка чтения: регистр 0x0030, ID:12 - Modbus-");
    const QString silent = QStringLiteral(": Модуль ID:12 не отвечает");
    const auto tellsOff = [&](const QString &status) {
        const QString reason = status.mid(failed.size());
        return status.startsWith(failed) && status.endsWith(silent)
               && (reason.startsWith(QStringLiteral("Ошибка таймаута"))
                   || reason.startsWith(QStringLiteral("Запрос не отправлен: модуль не ответил")));
    };
    // Requests the module heard: the polls, and whatever the line's gate
    // asks a module that owes answers.
    auto polled = [&] { return line.countOf(12); };
    bool seen = false;
    int logBefore = 0;
    dialogs.answerWith([&](QWidget *widget) {
        auto *win = qobject_cast<RTU_Win *>(widget);
        QVERIFY(win);
        seen = true;
        auto *lines = child<QListWidget>(win, "listConnect");
        emit lines->itemClicked(lines->item(0));
        clickRegister(win, QStringLiteral("0x0030; Сбой;1;4;2;uint16"));
        QTRY_COMPARE_WITH_TIMEOUT(win->currentValue(), quint32(0x0101), 10000);
        const QString before = label(win, "lbStatus");
        child<QLineEdit>(win, "edTime")->setText(QStringLiteral("100"));
        child<QCheckBox>(win, "chkAuto")->setChecked(true);
        QVERIFY(line.waitHeard([&](const Rs485Line::Log &) { return polled() >= 3; }, 10000));

        // Switched off: the poll goes on, the status line says why the
        // displays show nothing.
        logBefore = w.runLog().size();
        line.drop(12, -1);
        QTRY_VERIFY2_WITH_TIMEOUT(tellsOff(label(win, "lbStatus")), qPrintable(label(win, "lbStatus")), 10000);
        QVERIFY(lcdUnread(child<QLCDNumber>(win, "lcdDec")));
        const int off = polled();
        QVERIFY2(line.waitHeard([&](const Rs485Line::Log &) { return polled() >= off + 4; }, 10000),
                 qPrintable(line.logText()));
        QVERIFY2(tellsOff(label(win, "lbStatus")), qPrintable(label(win, "lbStatus")));

        // Back with another value: the value shows, the failure goes.
        line.clearRules();
        line.setHolding(12, 0x30, 0x0202);
        QTRY_COMPARE_WITH_TIMEOUT(win->currentValue(), quint32(0x0202), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(label(win, "lbStatus"), before, 5000);
        child<QCheckBox>(win, "chkAuto")->setChecked(false);
        QVERIFY(line.waitIdle(5000));
        QTRY_VERIFY_WITH_TIMEOUT(roadIdle(w), 5000);
        win->hide();
    });
    action(w, QStringLiteral("RTU Конфигуратор"))->trigger();
    QVERIFY(seen);
    // The configurator itself, and no box.
    QCOMPARE(dialogs.titles(), QStringList{"Конфигурация модулей Modbus RTU"});
    QVERIFY(dialogs.unexpected().isEmpty());

    // The run log has the failure, with its reason.
    const QStringList outage = w.runLog().mid(logBefore);
    const QString logged = QStringLiteral("Ошибка чтения рагистра: модуль ID:12 регистр 0x0030 - ");
    const bool told = std::any_of(outage.cbegin(), outage.cend(),
                                  [&](const QString &entry) { return entry.startsWith(logged); });
    QVERIFY2(told, qPrintable(outage.join(QLatin1Char('\n'))));
}

// A module added from "Общий список" is asked for at the address
// "Установить ID" shows (typed there), and its line reads that module.
void tst_rtu_win_e2e::addedModulStartsAtTheShownId()
{
    const QString mapPath = m_dir.filePath(QStringLiteral("added.xml"));
    const QString listPath = m_dir.filePath(QStringLiteral("added.txt"));
    QVERIFY(writeMapAndList(mapPath, listPath, "KXS-16DI ID:12\n"));
    const QJsonObject unit{{"name", "KXS-16DI"}, {"holding", QJsonObject{{"16", QJsonArray{7, 0}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"2", unit}}}},
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0},
                                               {"Main/PathRtuFile", mapPath}, {"Main/PathListModul", listPath}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    int offered = 0;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *win = qobject_cast<RTU_Win *>(widget);
        QVERIFY(win);
        seen = true;
        auto *id = child<QSpinBox>(win, "edID");
        id->setFocus();
        id->selectAll();
        QTest::keyClicks(id, QStringLiteral("2"));
        QCOMPARE(id->value(), 2);
        auto *types = child<QListWidget>(win, "listModuls");
        emit types->itemDoubleClicked(types->findItems(QStringLiteral("KXS-16DI"), Qt::MatchExactly).value(0));
        auto *lines = child<QListWidget>(win, "listConnect");
        QCOMPARE(lines->count(), 2);
        QCOMPARE(lines->item(1)->text(), QStringLiteral("KXS-16DI ID:2"));
        emit lines->itemClicked(lines->item(1));
        clickRegister(win, QStringLiteral("0x0010; Val;2;4;0;uint32"));
        QTRY_COMPARE_WITH_TIMEOUT(win->currentValue(), quint32(7), 10000);
        win->hide();
    });
    dialogs.answerWith([&](QWidget *widget) {
        auto *prompt = qobject_cast<QInputDialog *>(widget);
        QVERIFY(prompt);
        offered = prompt->intValue();
        prompt->accept();
    });
    action(*w, QStringLiteral("RTU Конфигуратор"))->trigger();
    QVERIFY(seen);
    QCOMPARE(offered, 2);
    QCOMPARE(dialogs.titles().value(1), QStringLiteral("Адрес модуля"));
    QVERIFY(dialogs.unexpected().isEmpty());
    QStringList units;
    for (const SimRequest &r : sim.requests())
        units << QString::number(r.unit);
    QCOMPARE(units, QStringList{"2"});
}

// "Модули на линии" lists what the module list shows: the file loaded at
// start, and after a scan that ran to its end the modules it found (at 7
// under another name than the file's, the file's module at 9 gone).
void tst_rtu_win_e2e::modulesOnLineAfterScan()
{
    const QString mapPath = m_dir.filePath(QStringLiteral("rtu-scan.xml"));
    const QString listPath = m_dir.filePath(QStringLiteral("list-scan.txt"));
    QVERIFY(writeMapAndList(mapPath, listPath, "KX8R ID:7\nKXS-4AO ID:9\n"));
    const QJsonObject units{{"3", QJsonObject{{"name", "KXS-16DI"}}}, {"7", QJsonObject{{"name", "KX8RNEW"}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(
        sim, m_dir.path(), QJsonObject{{"unknown_unit", "exception"}, {"units", units}},
        {{"Port/TimeOut", 2000}, {"Port/Retries", 0}, {"Main/PathRtuFile", mapPath}, {"Main/PathListModul", listPath},
         {"Main/ScaneBegin", 1}, {"Main/ScaneEnd", 8}},
        false));
    QVERIFY(w);
    QVERIFY(connectAndWait(*w));

    const auto onLine = [&w] {
        ModalDialogHelper dialogs;
        QStringList shown{QStringLiteral("not opened")};
        dialogs.answerWith([&shown](QWidget *widget) {
            if (auto *win = qobject_cast<RTU_Win *>(widget)) {
                auto *lines = child<QListWidget>(win, "listConnect");
                shown.clear();
                for (int i = 0; i < lines->count(); ++i)
                    shown << lines->item(i)->text();
            }
            widget->hide();
        });
        action(*w, QStringLiteral("RTU Конфигуратор"))->trigger();
        return dialogs.unexpected().isEmpty() ? shown : dialogs.unexpected();
    };
    QCOMPARE(onLine(), (QStringList{"KX8R ID:7", "KXS-4AO ID:9"}));

    {
        ModalDialogHelper dialogs;
        dialogs.answerWith(runScanDialog());
        action(*w, QStringLiteral("&Старт поиска Modbus"))->trigger();
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.unexpected(), QStringList());
    }
    QVERIFY(w->runLog().contains(QStringLiteral("Поиск закончен")));

    QCOMPARE(onLine(), (QStringList{"KXS-16DI ID:3", "KX8RNEW ID:7"}));
}

QTEST_MAIN(tst_rtu_win_e2e)
#include "tst_rtu_win_e2e.moc"
