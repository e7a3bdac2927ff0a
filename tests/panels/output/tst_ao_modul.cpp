#include <QtTest>

#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "ao_modul.h"
#include "dialogfixture.h"
#include "lcdstyles.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "rangetables.h"

// The analog output panel against a recorded module: the settings read and
// what it shows, the writes of one and of all outputs, the present values,
// and the couplings between its widgets.
class tst_ao_modul : public QObject
{
    Q_OBJECT

private slots:
    void opensIdle();
    void settingsRead_data();
    void settingsRead();
    void unknownCodes();
    void failedReadStopsSweep();
    void shortReplyKeepsWidgets();
    void presentReadDuringSweep();
    void writeChanel_data();
    void writeChanel();
    void writeAll();
    void writesBeforeRead();
    void stepsNeedAValue();
    void stepsFromOwnValue_data();
    void stepsFromOwnValue();
    void writeAllRefusedByOneValue();
    void presentValues_data();
    void presentValues();
    void riseRateList_data();
    void riseRateList();
    void couplings();
    void trims();
    void trimsFailedRead_data();
    void trimsFailedRead();
};

namespace {

const QStringList SweepReads = {"HR 0000 x4", "HR 0010 x4", "HR 0020 x4", "HR 0202 x1",
                                "HR 0203 x1", "HR 0300 x4", "HR 0310 x4"};

QComboBox *range(QWidget *p, int n) { return child<QComboBox>(p, QStringLiteral("cbRange%1").arg(n)); }
QLineEdit *edit(QWidget *p, int n) { return child<QLineEdit>(p, QStringLiteral("edWriteData%1").arg(n)); }
QSpinBox *trim(QWidget *p, int n) { return child<QSpinBox>(p, QStringLiteral("sbSV%1").arg(n)); }
QLCDNumber *lcd(QWidget *p, int n) { return child<QLCDNumber>(p, QStringLiteral("lcd%1").arg(n)); }
QPushButton *button(QWidget *p, const char *name) { return child<QPushButton>(p, QLatin1String(name)); }

QStringList rowTexts(QWidget *p)
{
    QStringList texts;
    for (int n = 0; n < 4; ++n)
        texts << range(p, n)->currentText();
    return texts;
}

QStringList editTexts(QWidget *p)
{
    QStringList texts;
    for (int n = 0; n < 4; ++n)
        texts << edit(p, n)->text();
    return texts;
}

// A module image: values 0x0000.., ranges 0x0010.., trims, common range,
// rise rate, power-on and safe values; present values at input 0x0010.
void fillModule(PanelRecorder &link, QList<int> rangeCodes = {0x31, 0x32, 0x31, 0x30}, int rangeAll = 0x33,
                int rise = 9)
{
    for (int n = 0; n < 4; ++n) {
        link.holding[0x0000 + n] = quint16(1000 + n);
        link.holding[0x0010 + n] = quint16(rangeCodes.value(n));
        link.holding[0x0020 + n] = 0;
        link.holding[0x0300 + n] = quint16(-5000 + n);
        link.holding[0x0310 + n] = quint16(3000 + n);
        link.input[0x0010 + n] = quint16(100 * n);
    }
    link.holding[0x0202] = quint16(rangeAll);
    link.holding[0x0203] = quint16(rise);
}

QStringList four(const QString &text)
{
    return QStringList{text, text, text, text};
}

// A settings read, then a fresh record.
bool readSettings(QWidget *p, PanelRecorder &link)
{
    child<QPushButton>(p, "btReadAll")->click();
    const bool idle = link.waitIdle();
    link.events.clear();
    link.reads.clear();
    link.writes.clear();
    return idle;
}

void choose(QWidget *p, int chanel)   // -1: "Все"
{
    child<QComboBox>(p, "cbChanels")->setCurrentIndex(chanel + 1);
}

} // namespace

void tst_ao_modul::opensIdle()
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    QCoreApplication::processEvents();
    QVERIFY(link.events.isEmpty());
    QCOMPARE(comboItems(child<QComboBox>(&panel, "cbChanels")),
             (QStringList{"Все", "Выход 0", "Выход 1", "Выход 2", "Выход 3"}));
    // Nothing read, nothing shown: no range, rate or value.
    QCOMPARE(rowTexts(&panel), four(QString()));
    QCOMPARE(child<QComboBox>(&panel, "cbRangeAll")->currentIndex(), -1);
    QCOMPARE(comboItems(child<QComboBox>(&panel, "cbRiseRange")).mid(0, 3), (QStringList{"Мгновенно", "1.0", "2.0"}));
    QCOMPARE(child<QComboBox>(&panel, "cbRiseRange")->currentIndex(), -1);
    QCOMPARE(editTexts(&panel), four(QString()));
    QVERIFY(child<QRadioButton>(&panel, "rbData")->isChecked());
    QVERIFY(!button(&panel, "btWriteChanel")->isEnabled());
    QVERIFY(lcd(&panel, 0)->styleSheet().isEmpty());
    QCOMPARE(lcd(&panel, 0)->value(), 0.0);
}

void tst_ao_modul::settingsRead_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("chanel");
    QTest::addColumn<QStringList>("edits");

    QTest::newRow("outputs, all") << "rbData" << -1 << QStringList{"1000", "1001", "1002", "1003"};
    QTest::newRow("power-on, output 1") << "rbPower" << 1 << QStringList{"-5000", "-4999", "-4998", "-4997"};
    QTest::newRow("safe, all") << "rbSave" << -1 << QStringList{"3000", "3001", "3002", "3003"};
}

// Exactly seven reads, the trims among them; each row shows its own range, in
// all-outputs mode as well; the edits show the block of the checked radio.
void tst_ao_modul::settingsRead()
{
    QFETCH(QString, radio);
    QFETCH(int, chanel);
    QFETCH(QStringList, edits);

    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    choose(&panel, chanel);
    child<QRadioButton>(&panel, radio)->setChecked(true);

    button(&panel, "btReadAll")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, SweepReads);
    QCOMPARE(link.events.count(QStringLiteral("code 125")), SweepReads.size());
    QVERIFY(link.writes.isEmpty());
    QCOMPARE(rowTexts(&panel),
             (QStringList{"[31] 4...20 mA", "[32] 0...+10 В", "[31] 4...20 mA", "[30] 0...20 mA"}));
    QCOMPARE(editTexts(&panel), edits);
    QCOMPARE(child<QComboBox>(&panel, "cbRangeAll")->currentText(), QStringLiteral("[33] -10...+10 В"));
    // The last row's range (current) picked the list; code 9 in it.
    QCOMPARE(child<QComboBox>(&panel, "cbRiseRange")->currentText(), QStringLiteral("32.0"));
    // The present values are not part of the settings.
    QCOMPARE(lcd(&panel, 1)->value(), 0.0);
}

void tst_ao_modul::unknownCodes()
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link, {0x30, 0x40, 0x2E, 0x35}, 0x99, 3);
    button(&panel, "btReadAll")->click();
    QVERIFY(link.waitIdle());

    QCOMPARE(range(&panel, 1)->currentIndex(), -1);
    QCOMPARE(range(&panel, 2)->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&panel, "cbRangeAll")->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&panel, "cbRiseRange")->currentIndex(), -1);

    // An output whose range has no limits known here writes no value: the
    // refusal names its code, and nothing goes.
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    button(&panel, "btWriteAll")->click();
    const QString refusal =
        QStringLiteral("Выход 1: неизвестный код диапазона [40], пределы значения не известны; выберите диапазон");
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.texts(), QStringList{refusal});
    QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(), refusal);
    QCOMPARE(link.writes, QStringList());
    choose(&panel, 2);
    dialogs.answerMessageBox(QMessageBox::Ok);
    edit(&panel, 2)->setText(QStringLiteral("-30000"));
    edit(&panel, 2)->setModified(true);
    button(&panel, "btWriteChanel")->click();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.texts().value(1), QString(refusal).replace("Выход 1", "Выход 2").replace("[40]", "[2E]"));
    QCOMPARE(link.writes, QStringList());

    // Once the user has chosen a range for each, the common range and the
    // rate go back as read; the trims, unchanged, not at all.
    range(&panel, 2)->setCurrentIndex(6);   // [35] -5...+5 В
    edit(&panel, 2)->setText(QStringLiteral("1002"));
    choose(&panel, 1);
    range(&panel, 1)->setCurrentIndex(0);   // [2F] 0...24 mA
    choose(&panel, -1);
    button(&panel, "btWriteAll")->click();
    QCOMPARE(link.writes,
             (QStringList{"HR 0000=03E8", "HR 0010=0030", "HR 0001=03E9", "HR 0011=002F", "HR 0002=03EA",
                          "HR 0012=0035", "HR 0003=03EB", "HR 0013=0035", "HR 0203=0003", "HR 0202=0099"}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_ao_modul::failedReadStopsSweep()
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x0202, PanelRecorder::Fail);
    button(&panel, "btReadAll")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, SweepReads.mid(0, 4));
    // Nothing of the stopped read is shown; the failed register is named.
    QCOMPARE(rowTexts(&panel), four(QString()));
    QCOMPARE(editTexts(&panel), four(QString()));
    QVERIFY2(child<QLabel>(&panel, "lbStatus")->text().contains(QStringLiteral("0x0202")),
             qPrintable(child<QLabel>(&panel, "lbStatus")->text()));

    link.clearReplies();
    link.reads.clear();
    button(&panel, "btReadAll")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, SweepReads);
    QCOMPARE(editTexts(&panel), (QStringList{"1000", "1001", "1002", "1003"}));

    // A later read that stops leaves nothing of the earlier one standing.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x0300, PanelRecorder::Fail);
    button(&panel, "btReadAll")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(rowTexts(&panel), four(QString()));
    QCOMPARE(editTexts(&panel), four(QString()));
    QCOMPARE(child<QComboBox>(&panel, "cbRiseRange")->currentIndex(), -1);
}

void tst_ao_modul::shortReplyKeepsWidgets()
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x0000, PanelRecorder::Short);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x0010, PanelRecorder::Foreign);
    choose(&panel, 0);
    edit(&panel, 3)->setText(QStringLiteral("77"));
    edit(&panel, 3)->setModified(true);   // typed
    button(&panel, "btReadAll")->click();
    QVERIFY(link.waitIdle());
    // The foreign reply at 0x0011 was not taken: the sweep waits there.
    QCOMPARE(link.reads, SweepReads.mid(0, 2));

    // Present values: a short reply leaves the fourth unread.
    link.input[0x0013] = 500;
    link.clearReplies();
    button(&panel, "btReadValue")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(lcd(&panel, 3)->value(), 0.5);
    link.input[0x0012] = 750;
    link.input[0x0013] = 900;
    link.setReply(QModbusDataUnit::InputRegisters, 0x0010, PanelRecorder::Short);
    button(&panel, "btReadValue")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(lcd(&panel, 2)->value(), 0.75);
    QCOMPARE(lcd(&panel, 3)->value(), 0.0);
    QVERIFY(lcd(&panel, 3)->styleSheet().isEmpty());
    QCOMPARE(lcd(&panel, 2)->styleSheet(), lcdStyle(LcdTone::Positive, lcd(&panel, 2)));

    // A restart after the lost reply: the short block leaves what was
    // typed into edit 3 alone.
    link.clearReplies();
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x0000, PanelRecorder::Short);
    button(&panel, "btReadAll")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(editTexts(&panel), (QStringList{"1000", "1001", "1002", "77"}));
}

void tst_ao_modul::presentReadDuringSweep()
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    link.input[0x0010] = 24000;
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x0010, PanelRecorder::Late);
    button(&panel, "btReadAll")->click();
    QTRY_COMPARE(link.lateCount(), 1);

    button(&panel, "btReadValue")->click();
    QTRY_COMPARE(lcd(&panel, 0)->value(), 24.0);
    link.releaseLate();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.reads, (QStringList{"HR 0000 x4", "HR 0010 x4", "IR 0010 x4", "HR 0020 x4", "HR 0202 x1",
                                      "HR 0203 x1", "HR 0300 x4", "HR 0310 x4"}));
    QCOMPARE(editTexts(&panel), (QStringList{"1000", "1001", "1002", "1003"}));
    QCOMPARE(range(&panel, 3)->currentText(), QStringLiteral("[30] 0...20 mA"));
    QCOMPARE(lcd(&panel, 0)->value(), 24.0);
}

void tst_ao_modul::writeChanel_data()
{
    QTest::addColumn<int>("chanel");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("trimValue");
    QTest::addColumn<int>("rangeIndex");
    QTest::addColumn<QStringList>("writes");   // empty: refused
    QTest::addColumn<QString>("refusal");

    const QString notWhole = QStringLiteral("Выход %1: значение должно быть целым числом от -32768 до 32767");
    QTest::newRow("power-on 2") << 2 << "rbPower" << "12000" << -1 << 2
                                << QStringList{"HR 0302=2EE0", "HR 0022=00FF", "HR 0012=0031"} << "";
    QTest::newRow("output 0") << 0 << "rbData" << "-1" << 127 << 4
                              << QStringList{"HR 0000=FFFF", "HR 0020=007F", "HR 0010=0033"} << "";
    QTest::newRow("safe 3, whole with decimals") << 3 << "rbSave" << "4000.0" << -128 << 6
                                                 << QStringList{"HR 0313=0FA0", "HR 0023=0080", "HR 0013=0035"} << "";
    QTest::newRow("start text") << 1 << "rbData" << "0.0" << 0 << 0
                                << QStringList{"HR 0001=0000", "HR 0011=002F"} << "";
    QTest::newRow("the range's lowest") << 1 << "rbData" << "-10000" << 0 << 4
                                        << QStringList{"HR 0001=D8F0", "HR 0011=0033"} << "";
    QTest::newRow("fraction refused") << 1 << "rbData" << "1.5" << 0 << 0 << QStringList() << notWhole.arg(1);
    QTest::newRow("letters refused") << 1 << "rbData" << "abc" << 0 << 0 << QStringList() << notWhole.arg(1);
    QTest::newRow("too large refused") << 1 << "rbData" << "65536" << 0 << 0 << QStringList() << notWhole.arg(1);
    QTest::newRow("past signed refused") << 1 << "rbData" << "32768" << 0 << 0 << QStringList() << notWhole.arg(1);
    QTest::newRow("empty refused") << 1 << "rbData" << "" << 0 << 0 << QStringList() << notWhole.arg(1);
    // A value outside the range the row shows, chosen or read.
    QTest::newRow("below 4 mA refused") << 2 << "rbData" << "3999" << 0 << 2 << QStringList()
                                        << "Выход 2: значение 3999 вне диапазона 4000...20000 мкА ([31] 4...20 mA)";
    QTest::newRow("power-on past 5 V refused") << 3 << "rbPower" << "5001" << 0 << 5 << QStringList()
                                               << "Выход 3: значение 5001 вне диапазона 0...5000 мВ ([34] 0...+5 В)";
    QTest::newRow("safe below -10 V refused") << 0 << "rbSave" << "-10001" << 0 << 4 << QStringList()
                                              << "Выход 0: значение -10001 вне диапазона -10000...10000 мВ ([33] -10...+10 В)";
    QTest::newRow("range as read, 24000 refused") << 1 << "rbData" << "24000" << 0 << -1 << QStringList()
                                                  << "Выход 1: значение 24000 вне диапазона 0...10000 мВ ([32] 0...+10 В)";
}

void tst_ao_modul::writeChanel()
{
    QFETCH(int, chanel);
    QFETCH(QString, radio);
    QFETCH(QString, text);
    QFETCH(int, trimValue);
    QFETCH(int, rangeIndex);
    QFETCH(QStringList, writes);
    QFETCH(QString, refusal);

    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    QVERIFY(readSettings(&panel, link));
    ModalDialogHelper dialogs;
    choose(&panel, chanel);
    child<QRadioButton>(&panel, radio)->setChecked(true);
    if (rangeIndex >= 0)
        range(&panel, chanel)->setCurrentIndex(rangeIndex);
    trim(&panel, chanel)->setValue(trimValue);
    edit(&panel, chanel)->setText(text);
    if (writes.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);

    QVERIFY(button(&panel, "btWriteChanel")->isEnabled());
    button(&panel, "btWriteChanel")->click();
    QCOMPARE(link.writes, writes);
    if (writes.isEmpty()) {
        QVERIFY(link.events.isEmpty());
        QCOMPARE(dialogs.titles(), QStringList{"Аналоговые выходы"});
        QCOMPARE(dialogs.texts(), QStringList{refusal});
    } else {
        // Then the present values are read.
        QCOMPARE(link.events.mid(writes.size()), (QStringList{"code 125", "read IR 0010 x4"}));
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// Every output, the rise rate, then the common range; the panel stays in
// the mode its chooser shows.
void tst_ao_modul::writeAll()
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link, {0x31, 0x32, 0x30, 0x30});
    QVERIFY(readSettings(&panel, link));
    choose(&panel, 2);
    for (int n = 0; n < 4; ++n)
        edit(&panel, n)->setText(QString::number(100 * n));
    child<QComboBox>(&panel, "cbRangeAll")->setCurrentIndex(1);
    range(&panel, 0)->setCurrentIndex(0);   // current: the current rise-rate list
    child<QComboBox>(&panel, "cbRiseRange")->setCurrentIndex(2);

    button(&panel, "btWriteAll")->click();
    QStringList expected;
    for (int n = 0; n < 4; ++n) {
        const int code = QList<int>{0x2F, 0x32, 0x30, 0x30}.at(n);
        expected << QStringLiteral("write HR %1=%2").arg(hex4(n), hex4(100 * n))
                 << QStringLiteral("write HR %1=%2").arg(hex4(0x10 + n), hex4(code)) << "code 125"
                 << "read IR 0010 x4";
    }
    expected << "write HR 0203=0006"
             << "write HR 0202=0030";
    QCOMPARE(link.events, expected);

    QCOMPARE(child<QComboBox>(&panel, "cbChanels")->currentText(), QStringLiteral("Выход 2"));
    QVERIFY(button(&panel, "btWriteChanel")->isEnabled());
    // Still output 2 alone: the slider fills its edit only.
    child<QSlider>(&panel, "slValue")->setValue(70);
    QCOMPARE(editTexts(&panel), (QStringList{"0", "100", "70", "300"}));
}

// Before a settings read nothing of the module is known: a write
// carries the value the user typed and nothing else; once read, the
// ranges and the rate go back as shown.
void tst_ao_modul::writesBeforeRead()
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link, {0x2F, 0x32, 0x2F, 0x30});
    ModalDialogHelper dialogs;
    choose(&panel, 1);
    edit(&panel, 1)->setText(QStringLiteral("500"));
    edit(&panel, 1)->setModified(true);
    button(&panel, "btWriteChanel")->click();
    QCOMPARE(link.writes, QStringList{"HR 0001=01F4"});
    // The other outputs have no value to write: nothing was read.
    choose(&panel, -1);
    button(&panel, "btWriteAll")->click();
    QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(), QStringLiteral("Сначала считайте параметры модуля"));
    QCOMPARE(link.writes, QStringList{"HR 0001=01F4"});

    // A read that stopped short shows nothing: only the typed value goes.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x0203, PanelRecorder::Fail);
    QVERIFY(readSettings(&panel, link));
    choose(&panel, 1);
    button(&panel, "btWriteChanel")->click();
    QCOMPARE(link.writes, QStringList{"HR 0001=01F4"});

    link.clearReplies();
    QVERIFY(readSettings(&panel, link));
    button(&panel, "btWriteChanel")->click();
    QCOMPARE(link.writes, (QStringList{"HR 0001=03E9", "HR 0011=0032"}));
    choose(&panel, -1);
    link.writes.clear();
    button(&panel, "btWriteAll")->click();
    QCOMPARE(link.writes.size(), 10);
    QCOMPARE(link.writes.mid(8), (QStringList{"HR 0203=0009", "HR 0202=0033"}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// Before a read the outputs show no value: "<<" and ">>" step none (a
// step from where the slider stands would be no value of the module's),
// and what the slider itself puts into an edit goes out only once a
// settings read has shown the values.
void tst_ao_modul::stepsNeedAValue()
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    choose(&panel, 1);
    button(&panel, "pushButton_2")->click();   // ">>"
    QCOMPARE(editTexts(&panel), four(QString()));
    QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(),
             QStringLiteral("Значение выхода 1 не считано. Сначала считайте параметры модуля"));
    child<QSlider>(&panel, "slValue")->setValue(70);
    QCOMPARE(edit(&panel, 1)->text(), QStringLiteral("70"));
    button(&panel, "btWriteChanel")->click();
    QVERIFY(link.writes.isEmpty());
    QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(), QStringLiteral("Сначала считайте параметры модуля"));
}

void tst_ao_modul::stepsFromOwnValue_data()
{
    QTest::addColumn<int>("chanel");
    QTest::addColumn<QString>("typed");   // into the chosen output's edit
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QStringList>("edits");

    // Stepped down and up again, every output is back at its value read,
    // whatever the slider showed before the read.
    QTest::newRow("all, down and up") << -1 << QString() << QList<int>{-10, 10}
                                      << QStringList{"1000", "1001", "1002", "1003"};
    QTest::newRow("all, up") << -1 << QString() << QList<int>{10} << QStringList{"1010", "1011", "1012", "1013"};
    QTest::newRow("one output") << 2 << QString() << QList<int>{10, 10}
                                << QStringList{"1000", "1001", "1022", "1003"};
    QTest::newRow("typed, up to the range's top") << 1 << "9995" << QList<int>{10}
                                                  << QStringList{"1000", "10000", "1002", "1003"};
    // Output 3 alone: the others stay.
    QTest::newRow("output 3") << 3 << QString() << QList<int>{-10, -10}
                              << QStringList{"1000", "1001", "1002", "983"};
    QTest::newRow("typed, down to the range's bottom") << 3 << "5" << QList<int>{-10}
                                                       << QStringList{"1000", "1001", "1002", "0"};
    QTest::newRow("typed, at the top, stays") << 2 << "5000" << QList<int>{10, 10}
                                              << QStringList{"1000", "1001", "5000", "1003"};
    // From beyond a limit a step goes to it, whichever way.
    QTest::newRow("typed past the range, to its top") << 1 << "12000" << QList<int>{10, -10, -10}
                                                      << QStringList{"1000", "9980", "1002", "1003"};
    QTest::newRow("typed below the range, down to its bottom") << 2 << "-7000" << QList<int>{-10}
                                                               << QStringList{"1000", "1001", "-5000", "1003"};
    QTest::newRow("all, one past the range") << -1 << "-20000" << QList<int>{10}
                                             << QStringList{"-10000", "1011", "1012", "1013"};
}

// "<<" and ">>" move each chosen output, and only those, from its own
// value and keep to its range: a step stops at a limit and goes to it from
// a value beyond; a typed value stays the user's; the slider shows the
// chosen output (the first for "Все").
void tst_ao_modul::stepsFromOwnValue()
{
    QFETCH(int, chanel);
    QFETCH(QString, typed);
    QFETCH(QList<int>, steps);
    QFETCH(QStringList, edits);

    AO_Modul panel;
    PanelRecorder link(&panel);
    // -10..+10 V, 0..+10 V, -5..+5 V, 0..20 mA: every value read within.
    fillModule(link, {0x33, 0x32, 0x35, 0x30});
    QVERIFY(readSettings(&panel, link));
    auto *slider = child<QSlider>(&panel, "slValue");
    QCOMPARE(slider->value(), 1000);
    choose(&panel, chanel);
    QLineEdit *chosen = edit(&panel, qMax(0, chanel));
    QCOMPARE(slider->value(), chosen->text().toInt());
    if (!typed.isEmpty()) {
        chosen->selectAll();
        QTest::keyClicks(chosen, typed);
    }
    for (int step : steps)
        button(&panel, step > 0 ? "pushButton_2" : "pushButton")->click();
    QCOMPARE(editTexts(&panel), edits);
    QCOMPARE(slider->value(), chosen->text().toInt());
    QCOMPARE(chosen->isModified(), !typed.isEmpty());

    // What the edits show is what goes out.
    choose(&panel, -1);
    button(&panel, "btWriteAll")->click();
    QStringList values;
    for (const QString &w : qAsConst(link.writes)) {
        if (w.startsWith(QStringLiteral("HR 000")))
            values << w;
    }
    QStringList expected;
    for (int n = 0; n < 4; ++n)
        expected << QStringLiteral("HR %1=%2").arg(hex4(n), hex4(quint16(edits.at(n).toInt())));
    QCOMPARE(values, expected);
}

void tst_ao_modul::writeAllRefusedByOneValue()
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    ModalDialogHelper dialogs;
    for (int n = 0; n < 3; ++n) {
        edit(&panel, n)->setText(QString::number(n));
        edit(&panel, n)->setModified(true);   // typed
    }
    edit(&panel, 3)->setText(QStringLiteral("1.5"));
    edit(&panel, 3)->setModified(true);
    dialogs.answerMessageBox(QMessageBox::Ok);
    button(&panel, "btWriteAll")->click();
    QVERIFY(link.events.isEmpty());
    QCOMPARE(dialogs.texts(), QStringList{"Выход 3: значение должно быть целым числом от -32768 до 32767"});
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_ao_modul::presentValues_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<double>("shown");
    QTest::addColumn<bool>("blue");

    QTest::newRow("24 mA") << 24000 << false << 24.0 << false;
    QTest::newRow("-10 V") << 0xD8F0 << false << -10.0 << true;
    QTest::newRow("-9.999 V") << 0xD8F1 << false << -9.999 << true;
    QTest::newRow("hex 5DC0") << 24000 << true << double(0x5DC0) << false;
    QTest::newRow("hex D8F0 stays red") << 0xD8F0 << true << double(0xD8F0) << false;
}

void tst_ao_modul::presentValues()
{
    QFETCH(int, raw);
    QFETCH(bool, hex);
    QFETCH(double, shown);
    QFETCH(bool, blue);

    AO_Modul panel;
    PanelRecorder link(&panel);
    link.input = {{0x10, 0}, {0x11, quint16(raw)}, {0x12, 0}, {0x13, 0}};
    button(&panel, "btReadValue")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(link.events, (QStringList{"code 125", "read IR 0010 x4"}));
    if (hex) {
        // Switching the format shows the stored values again, unread.
        child<QComboBox>(&panel, "cbFormat")->setCurrentIndex(1);
        QCOMPARE(link.reads.size(), 1);
        QCOMPARE(lcd(&panel, 1)->mode(), QLCDNumber::Hex);
        QCOMPARE(lcd(&panel, 1)->intValue(), int(shown));
    } else {
        QCOMPARE(lcd(&panel, 1)->mode(), QLCDNumber::Dec);
        QVERIFY(qAbs(lcd(&panel, 1)->value() - shown) < 1e-4);
        QVERIFY(!lcd(&panel, 1)->checkOverflow(lcd(&panel, 1)->value()));
    }
    QCOMPARE(lcd(&panel, 1)->styleSheet(), lcdStyle(blue ? LcdTone::Negative : LcdTone::Positive, lcd(&panel, 1)));
    QCOMPARE(lcd(&panel, 0)->styleSheet(), lcdStyle(LcdTone::Positive, lcd(&panel, 0)));

    // A reply of the holding block at 0x0010 is no present value.
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x10, {1000, 1000, 1000, 1000}));
    QCOMPARE(lcd(&panel, 0)->value(), 0.0);
}

void tst_ao_modul::riseRateList_data()
{
    QTest::addColumn<int>("lastRange");
    QTest::addColumn<QString>("shown");

    QTest::newRow("current list") << 0x2F << "32.0";
    QTest::newRow("voltage list") << 0x34 << "16.0";
}

void tst_ao_modul::riseRateList()
{
    QFETCH(int, lastRange);
    QFETCH(QString, shown);

    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link, {0x30, 0x30, 0x30, lastRange}, 0x2F, 9);
    button(&panel, "btReadAll")->click();
    QVERIFY(link.waitIdle());
    auto *rise = child<QComboBox>(&panel, "cbRiseRange");
    QCOMPARE(rise->currentText(), shown);
    QCOMPARE(rise->currentData().toInt(), 9);

    // A range of the same family keeps the list; another family renames
    // the rates and keeps the module's code: the write sends it back.
    choose(&panel, 0);
    range(&panel, 0)->setCurrentIndex(findOutputRange(lastRange)->current ? 1 : 6);
    QCOMPARE(rise->currentText(), shown);
    range(&panel, 0)->setCurrentIndex(findOutputRange(lastRange)->current ? 6 : 1);
    QCOMPARE(rise->currentData().toInt(), 9);
    QVERIFY(rise->currentText() != shown);
    link.writes.clear();
    choose(&panel, -1);
    button(&panel, "btWriteAll")->click();
    QVERIFY(link.writes.contains(QStringLiteral("HR 0203=0009")));
}

void tst_ao_modul::couplings()
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    auto *slider = child<QSlider>(&panel, "slValue");

    // All outputs: a range in any row sets all four, the slider's limits
    // and the rise-rate list; the slider moved by them fills every edit.
    range(&panel, 2)->setCurrentIndex(2);
    QCOMPARE(rowTexts(&panel), four(QStringLiteral("[31] 4...20 mA")));
    QCOMPARE(slider->minimum(), 4000);
    QCOMPARE(slider->maximum(), 20000);
    QCOMPARE(editTexts(&panel), four(QStringLiteral("4000")));
    QCOMPARE(child<QComboBox>(&panel, "cbRiseRange")->itemText(1), QStringLiteral("2.0"));
    button(&panel, "pushButton_2")->click();
    QCOMPARE(editTexts(&panel), four(QStringLiteral("4010")));

    // One output: only its own edit follows, the others keep theirs.
    choose(&panel, 1);
    QCOMPARE(slider->value(), 4010);   // the chooser moves nothing
    range(&panel, 3)->setCurrentIndex(3);
    QCOMPARE(rowTexts(&panel),
             (QStringList{"[31] 4...20 mA", "[31] 4...20 mA", "[31] 4...20 mA", "[32] 0...+10 В"}));
    QCOMPARE(slider->maximum(), 10000);
    button(&panel, "pushButton")->click();
    QCOMPARE(editTexts(&panel), (QStringList{"4010", "4000", "4010", "4010"}));
    QVERIFY(link.events.isEmpty());
}

namespace {

QStringList trimTexts(QWidget *p)
{
    QStringList texts;
    for (int n = 0; n < 4; ++n)
        texts << trim(p, n)->text();
    return texts;
}

} // namespace

// The trims show what the module holds once read, and "-" before: a
// step of a trim not read is refused and nothing of it is written; a step
// of one read writes the value read plus the step, in "Все" mode each
// trim from its own value.
void tst_ao_modul::trims()
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link, {0x30, 0x32, 0x30, 0x30});
    for (int n = 0; n < 4; ++n)
        link.holding[0x0020 + n] = quint16(n + 1);
    link.holding[0x0023] = 0xFFFC;   // the low byte: -4
    QCOMPARE(trimTexts(&panel), four(QStringLiteral("-")));

    trim(&panel, 0)->stepUp();   // "Все": the first trim stands for all
    QCOMPARE(trimTexts(&panel), four(QStringLiteral("-")));
    QCOMPARE(child<QLabel>(&panel, "lbStatus")->text(),
             QStringLiteral("Подстройка выхода 0 не считана. Сначала считайте параметры модуля"));
    choose(&panel, 2);
    trim(&panel, 2)->setValue(7);   // typed
    QCOMPARE(trim(&panel, 2)->text(), QStringLiteral("-"));
    edit(&panel, 2)->setText(QStringLiteral("5"));
    edit(&panel, 2)->setModified(true);
    button(&panel, "btWriteChanel")->click();
    QCOMPARE(link.writes, QStringList{"HR 0002=0005"});

    QVERIFY(readSettings(&panel, link));
    QCOMPARE(trimTexts(&panel), (QStringList{"1", "2", "3", "-4"}));
    trim(&panel, 2)->stepDown();
    QCOMPARE(trimTexts(&panel), (QStringList{"1", "2", "2", "-4"}));
    button(&panel, "btWriteChanel")->click();
    QCOMPARE(link.writes, (QStringList{"HR 0002=03EA", "HR 0022=0002", "HR 0012=0030"}));

    // All four: each steps from its own value, and each goes once.
    choose(&panel, -1);
    trim(&panel, 0)->stepUp();
    trim(&panel, 0)->stepUp();
    QCOMPARE(trimTexts(&panel), (QStringList{"3", "4", "4", "-2"}));
    link.writes.clear();
    button(&panel, "btWriteAll")->click();
    QStringList trimWrites = link.writes.filter(QStringLiteral("HR 002"));
    QCOMPARE(trimWrites, (QStringList{"HR 0020=0003", "HR 0021=0004", "HR 0022=0004", "HR 0023=00FE"}));
    link.writes.clear();
    button(&panel, "btWriteAll")->click();
    QCOMPARE(link.writes.filter(QStringLiteral("HR 002")), QStringList());
}

void tst_ao_modul::trimsFailedRead_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("exception") << int(PanelRecorder::Fail) << four(QStringLiteral("-"));
    QTest::newRow("time-out") << int(PanelRecorder::TimedOut) << four(QStringLiteral("-"));
    QTest::newRow("short") << int(PanelRecorder::Short) << QStringList{"1", "2", "3", "-"};
}

// A read of the trims that fails after a good one leaves none of the
// values before standing, and a step then writes nothing.
void tst_ao_modul::trimsFailedRead()
{
    QFETCH(int, how);
    QFETCH(QStringList, shown);
    AO_Modul panel;
    PanelRecorder link(&panel);
    fillModule(link);
    for (int n = 0; n < 4; ++n)
        link.holding[0x0020 + n] = quint16(n + 1);
    QVERIFY(readSettings(&panel, link));
    QCOMPARE(trimTexts(&panel), (QStringList{"1", "2", "3", "4"}));
    choose(&panel, 3);
    trim(&panel, 3)->stepUp();   // changed, not yet written

    link.setReply(QModbusDataUnit::HoldingRegisters, 0x0020, PanelRecorder::Reply(how));
    QVERIFY(readSettings(&panel, link));
    QCOMPARE(trimTexts(&panel), shown);
    trim(&panel, 3)->stepUp();
    QCOMPARE(trim(&panel, 3)->text(), QStringLiteral("-"));
    edit(&panel, 3)->setText(QStringLiteral("5"));
    edit(&panel, 3)->setModified(true);
    button(&panel, "btWriteChanel")->click();
    QCOMPARE(link.writes.filter(QStringLiteral("HR 002")), QStringList());
    QCOMPARE(link.writes.value(0), QStringLiteral("HR 0003=0005"));
}

QTEST_MAIN(tst_ao_modul)
#include "tst_ao_modul.moc"
