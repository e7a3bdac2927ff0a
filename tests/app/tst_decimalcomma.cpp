#include <QtTest>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QModbusClient>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolTip>

#include "gatedline.h"
#include "ao_modul.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "registervalue.h"
#include "mainwindow.h"
#include "modulform.h"
#include "simlog.h"
#include "simprocess.h"
#include "wdtimer.h"
#include "windowfixture.h"

// Every field that takes a fraction takes "," as its decimal point as
// well as ".": the same text with either gives the same register value.
// A value between two steps of the register, or past its limits, is
// refused with a message naming them, and nothing is written.
class tst_decimalcomma : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameValue_data();
    void sameValue();
    void typedFields_data();
    void typedFields();

private:
    QTemporaryDir m_dir;
};

namespace {

QString words(const RegisterValue &v)
{
    if (!v.ok)
        return QStringLiteral("refused: ") + v.error;
    QStringList list;
    for (quint16 w : v.words)
        list << hex4(w);
    return list.join(QLatin1Char(' '));
}

// What the analog output panel writes for output 0 when `text` is typed.
QString analogOutputWrite(const QString &text)
{
    AO_Modul panel;
    PanelRecorder link(&panel);
    ModalDialogHelper dialogs;
    child<QComboBox>(&panel, "cbChanels")->setCurrentIndex(1);   // "Выход 0"
    auto *edit = child<QLineEdit>(&panel, "edWriteData0");
    edit->setText(text);
    edit->setModified(true);   // typed
    dialogs.answerMessageBox(QMessageBox::Ok);   // in case it is refused
    child<QPushButton>(&panel, "btWriteChanel")->click();
    if (!dialogs.texts().isEmpty())
        return QStringLiteral("refused: ") + dialogs.texts().join(QLatin1Char(' '));
    return link.writes.join(QLatin1Char(' '));
}

// The register value of `text` typed into the field named `field`.
QString valueOf(const QString &field, const QString &text)
{
    if (field == QLatin1String("watchdog timeout"))
        return QString::number(WDTimer::timeTenths(text));
    if (field == QLatin1String("float register"))
        return words(readRegisterValue(text, RegisterField::float32(WordOrder::LowFirst)));
    if (field == QLatin1String("coefficient in hundredths"))
        return words(readRegisterValue(text, RegisterField::scaled(1, 999, 100)));
    if (field == QLatin1String("analog output"))
        return analogOutputWrite(text);
    return QStringLiteral("no such field");
}

const int RegulatorUnit = 4;
const int FloatRegulatorUnit = 5;
const int WatchdogUnit = 7;

// A field of a frame: the opener, the tab, the widget typed into, the
// write button and the unit the frame talks to.
struct TypedField
{
    const char *opener;
    const char *tab;
    const char *widget;
    const char *write;
    int unit;
};

TypedField typedField(const QString &name)
{
    if (name == QLatin1String("setpoint"))
        return {"open8AI", " [ПИД] ", "edValue", "btWrite", RegulatorUnit};
    if (name == QLatin1String("kp"))
        return {"open8AI", " [ПИД] ", "edKp", "btWrite", RegulatorUnit};
    if (name == QLatin1String("float setpoint"))
        return {"open8AIn3", " [ПИД-N] ", "edValue", "btWrite", FloatRegulatorUnit};
    return {"open4AO", "  [Сторож. таймер] ", "edTime", "btSet", WatchdogUnit};
}

QJsonObject typedFieldsProfile()
{
    const QJsonArray regulator{150, 25, 5, 123, 60, 0, 25, 'P'};
    const QJsonObject whole{{"name", "KX-8AI"},
                            {"holding", QJsonObject{{"0x400", regulator}, {"0x202", 0x0D},
                                                    {"0x600", QJsonArray{0xFFFF, 1}}, {"0x700", 0x0D}}}};
    QJsonObject single = whole;
    single.insert("name", "VA8VIv3");
    single.insert("holding", QJsonObject{{"0x400", QJsonArray{150, 25, 5, 123, 60, 0, 0x41C8, 'P'}},
                                         {"0x410", 2}, {"0x202", 0x0D}, {"0x600", QJsonArray{0xFFFF, 1}},
                                         {"0x700", 0x0D}});
    const QJsonObject watchdog{{"name", "KXS-4AO"}, {"holding", QJsonObject{{"0xA00", QJsonArray{0, 0x1E, 0}}}}};
    return QJsonObject{{"units", QJsonObject{{QString::number(RegulatorUnit), whole},
                                             {QString::number(FloatRegulatorUnit), single},
                                             {QString::number(WatchdogUnit), watchdog}}}};
}

// A read of the window's own connection answered: every request sent
// before it has reached the simulator.
bool settle(MainWindow &w, int unit)
{
    return askAndWait(w.modbusDevice(), QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x400, 1), unit)
           != QModbusDevice::UnknownError;
}

} // namespace

void tst_decimalcomma::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_decimalcomma::sameValue_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("comma");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("value");

    // The watchdog tab of the analog output frame: tenths of a second.
    QTest::newRow("watchdog 2,5 s") << "watchdog timeout" << "2,5" << "2.5" << "25";
    QTest::newRow("watchdog 25,5 s") << "watchdog timeout" << "25,5" << "25.5" << "255";
    QTest::newRow("watchdog 2,35 s refused") << "watchdog timeout" << "2,35" << "2.35" << "-1";
    QTest::newRow("watchdog 25,6 s refused") << "watchdog timeout" << "25,6" << "25.6" << "-1";
    // The float registers of the map editor, the universal module and the
    // regulator tabs; the CANopen configurator's value.
    QTest::newRow("float 2,5") << "float register" << "2,5" << "2.5" << "0000 4020";
    QTest::newRow("float -0,5e1") << "float register" << "-0,5e1" << "-0.5e1" << "0000 C0A0";
    QTest::newRow("float two points refused") << "float register" << "2,5,1" << "2.5.1"
                                              << "refused: Данные не число";
    // The regulator coefficients kept in hundredths.
    QTest::newRow("coefficient 2,5") << "coefficient in hundredths" << "2,5" << "2.5" << "00FA";
    // A whole number of the analog outputs, written with a zero fraction.
    QTest::newRow("analog output 2500,0") << "analog output" << "2500,0" << "2500.0" << "HR 0000=09C4";
    QTest::newRow("analog output 2,5 refused")
        << "analog output" << "2,5" << "2.5"
        << "refused: Выход 0: значение должно быть целым числом от -32768 до 32767";
}

void tst_decimalcomma::sameValue()
{
    QFETCH(QString, field);
    QFETCH(QString, comma);
    QFETCH(QString, point);
    QFETCH(QString, value);

    QCOMPARE(valueOf(field, comma), value);
    QCOMPARE(valueOf(field, point), value);
}

// Keys typed into the real field of a frame after its read, then its
// write button clicked (the field loses the focus to it, as under the
// mouse): what reaches the module is the typed value or nothing, and a
// refusal names the step or the limits.
void tst_decimalcomma::typedFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("write");     // the field's register write; empty: nothing sent
    QTest::addColumn<QString>("refusal");   // empty: none

    const QString wholeStep = QStringLiteral("Значение не кратно шагу 1");
    QTest::newRow("setpoint 25") << "setpoint" << "25" << simWrite(16, 0x405, {0, 25}) << "";
    QTest::newRow("setpoint -7") << "setpoint" << "-7" << simWrite(16, 0x405, {0xFFFF, 0xFFF9}) << "";
    QTest::newRow("setpoint 25,5") << "setpoint" << "25,5" << "" << wholeStep;
    QTest::newRow("setpoint 25.5") << "setpoint" << "25.5" << "" << wholeStep;
    QTest::newRow("setpoint 1000") << "setpoint" << "1000" << "" << "Значение вне диапазона -999..999";

    QTest::newRow("kp 1,5") << "kp" << "1,5" << simWrite(6, 0x400, {150}) << "";
    QTest::newRow("kp 1.5") << "kp" << "1.5" << simWrite(6, 0x400, {150}) << "";
    QTest::newRow("kp 2,55") << "kp" << "2,55" << simWrite(6, 0x400, {255}) << "";
    QTest::newRow("kp 1,255") << "kp" << "1,255" << "" << "Значение не кратно шагу 0.01";
    QTest::newRow("kp 10") << "kp" << "10" << "" << "Значение вне диапазона 0.01..9.99";
    QTest::newRow("kp 1,5,") << "kp" << "1,5," << "" << "Данные не число";

    // The float setpoint, low word first.
    QTest::newRow("float 25,5") << "float setpoint" << "25,5" << simWrite(16, 0x405, {0, 0x41CC}) << "";
    QTest::newRow("float 25.5") << "float setpoint" << "25.5" << simWrite(16, 0x405, {0, 0x41CC}) << "";
    QTest::newRow("float 0,0005") << "float setpoint" << "0,0005" << "" << "Значение не кратно шагу 0.001";

    QTest::newRow("watchdog 25,5") << "watchdog" << "25,5" << simWrite(6, 0xA01, {0xFF}) << "";
    QTest::newRow("watchdog 25.5") << "watchdog" << "25.5" << simWrite(6, 0xA01, {0xFF}) << "";
    QTest::newRow("watchdog 0,15") << "watchdog" << "0,15" << "" << "Значение не кратно шагу 0.1";
    QTest::newRow("watchdog 0.19") << "watchdog" << "0.19" << "" << "Значение не кратно шагу 0.1";
    QTest::newRow("watchdog 25,6") << "watchdog" << "25,6" << "" << "Значение вне диапазона 0.1..25.5";
}

void tst_decimalcomma::typedFields()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, write);
    QFETCH(QString, refusal);
    const TypedField f = typedField(field);

    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), typedFieldsProfile(),
                                              {{"Port/TimeOut", 2000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(f.unit);
    QScopedPointer<ModulForm> frame(w->buildFrame(QLatin1String(f.opener)));
    QVERIFY(frame);
    QVERIFY(waitFrameRead(frame.data()));
    auto *tabs = child<QTabWidget>(frame.data(), QStringLiteral("tabWidget"));
    int index = 0;
    while (index < tabs->count() && tabs->tabText(index) != QString::fromUtf8(f.tab))
        ++index;
    QVERIFY2(index < tabs->count(), qPrintable(frameTabs(frame.data()).join(QLatin1Char('|'))));
    tabs->setCurrentIndex(index);
    QWidget *tab = tabs->widget(index);
    frame->show();
    QApplication::setActiveWindow(frame.data());
    QVERIFY(QTest::qWaitForWindowActive(frame.data()));

    // The regulator tabs write back what they read: read them first.
    auto *writeButton = child<QPushButton>(tab, QLatin1String(f.write));
    if (f.unit != WatchdogUnit) {
        child<QPushButton>(tab, QStringLiteral("btRead"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(writeButton->isEnabled(), 20000);
    }
    QVERIFY(settle(*w, f.unit));
    sim.clearLog();

    auto *edit = child<QWidget>(tab, QLatin1String(f.widget));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, typed);
    if (qobject_cast<QDoubleSpinBox *>(edit)) {
        // The box shows what was typed, and says at once what it refuses.
        QCOMPARE(child<QDoubleSpinBox>(tab, QLatin1String(f.widget))->text().replace(QLatin1Char(','), QLatin1Char('.')),
                 QString(typed).replace(QLatin1Char(','), QLatin1Char('.')));
        if (refusal.startsWith(QLatin1String("Значение не кратно")))
            QTRY_COMPARE(QToolTip::text(), refusal);
    }

    auto *box = qobject_cast<QDoubleSpinBox *>(edit);
    const bool boxRefused = box && !box->hasAcceptableInput();
    // The watchdog tab points a bad time out when the field is left, then
    // refuses the write.
    const int warnings = refusal.isEmpty() ? 0 : f.unit == WatchdogUnit ? 2 : 1;
    ModalDialogHelper dialogs;
    for (int i = 0; i < warnings; ++i)
        dialogs.answerMessageBox(QMessageBox::Ok);
    QTest::mouseClick(writeButton, Qt::LeftButton);
    if (warnings)
        QVERIFY(dialogs.waitAnswered(warnings, 30000));
    QVERIFY(settle(*w, f.unit));
    QStringList writes = simWrites(sim, f.unit);
    if (!write.isEmpty() && !writes.contains(write))
        QVERIFY(waitSimWrites(sim, f.unit, f.unit == WatchdogUnit ? 1 : 7, &writes));

    if (write.isEmpty()) {
        QCOMPARE(writes, QStringList());
        QCOMPARE(dialogs.texts().size(), warnings);
        for (const QString &text : dialogs.texts())
            QVERIFY2(text.endsWith(refusal), qPrintable(text));
    } else {
        QVERIFY2(writes.contains(write), qPrintable(writes.join(QLatin1Char(' '))));
        QCOMPARE(dialogs.texts(), QStringList());
    }
    QVERIFY(dialogs.unexpected().isEmpty());
    // What was typed is still there to mend.
    if (boxRefused)
        QCOMPARE(box->text().replace(QLatin1Char(','), QLatin1Char('.')),
                 QString(typed).replace(QLatin1Char(','), QLatin1Char('.')));
}

QTEST_MAIN(tst_decimalcomma)
#include "tst_decimalcomma.moc"
