#include <QtTest>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "registerwalk.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// A click whose write the module refused or did not confirm leaves every
// control that shows the register written showing what the module holds,
// read again once the click has ended (or nothing, when that read fails):
// frames opened by the real openers against kxsim over Modbus TCP.
class tst_failedwriteshown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controlShowsModule_data();
    void controlShowsModule();

private:
    QTemporaryDir m_dir;
};

namespace {

const int Unit = 4;

// One control of a frame: the module behind it, the tab, how the user
// reads the tab, changes the control and writes it, and what it shows.
struct Control
{
    const char *name;
    const char *opener;
    QJsonObject holding;
    const char *tabTitle;
    const char *readButton;   // or several, by blanks, each pressed once the one before has read
    const char *writeButton;
    int written;   // the register the fault is put on
    void (*pick)(QWidget *tab);
    QString (*shown)(QWidget *tab);
    const char *held;     // what it shows of the module's own value
    const char *picked;   // what it shows once the user has changed it
    int function = 6;     // of the write the fault is put on: 6, or 16 of two registers
    QJsonObject keys = {};   // more of the module's keys in kxsim's profile
};

QString checkedMode(QWidget *tab)
{
    for (const char *name : {"rbOff", "rbRele", "rbPid"}) {
        if (child<QRadioButton>(tab, QLatin1String(name))->isChecked())
            return QLatin1String(name);
    }
    return QStringLiteral("none");
}

void chooseAll(QWidget *tab)
{
    child<QComboBox>(tab, QStringLiteral("cbChanels"))->setCurrentIndex(0);   // "Все"
}

// Chooses the item of `combo` that starts with `text` by the arrow keys,
// as the user does.
void chooseByKeys(QComboBox *combo, const QString &text)
{
    combo->setFocus();
    for (int i = 0; i <= combo->count() && !combo->currentText().startsWith(text); ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

const Control Controls[] = {
    // The regulator of the 8-input analog module: mode "ПИД", "Записать"
    // (a packet list); the module is off.
    {"regulator mode",
     "open8AIn3",
     QJsonObject{{"0x400", QJsonArray{150, 25, 5, 123, 60, 0, 0x41C8, 'L'}}, {"0x410", 2}},
     " [ПИД-N] ",
     "btRead",
     "btWrite",
     0x407,
     [](QWidget *tab) { child<QRadioButton>(tab, QStringLiteral("rbPid"))->click(); },
     checkedMode,
     "rbOff",
     "rbPid"},
    // The analog outputs, "Все" written: output 1's range picked [32]
    // (the module holds [31]).
    {"output range",
     "open4AO",
     QJsonObject{{"0", QJsonArray{1000, 5000, 3000, 1000}},
                 {"16", QJsonArray{0x30, 0x31, 0x30, 0x30}},
                 {"32", QJsonArray{0, 0, 0, 0}},
                 {"514", QJsonArray{0x30, 5}},
                 {"768", QJsonArray{0, 0, 0, 0}},
                 {"784", QJsonArray{0, 0, 0, 0}},
                 {"2560", QJsonArray{4, 0x119}}},
     "[Аналоговые выходы]",
     "btReadAll",
     "btWriteAll",
     0x11,
     [](QWidget *tab) {
         chooseAll(tab);
         chooseByKeys(child<QComboBox>(tab, QStringLiteral("cbRange1")), QStringLiteral("[32]"));
     },
     [](QWidget *tab) { return child<QComboBox>(tab, QStringLiteral("cbRange1"))->currentText().left(4); },
     "[31]",
     "[32]"},
    // The same, output 2's value typed 3500 (the module holds 3000).
    {"output value",
     "open4AO",
     QJsonObject{{"0", QJsonArray{1000, 5000, 3000, 1000}},
                 {"16", QJsonArray{0x30, 0x31, 0x30, 0x30}},
                 {"32", QJsonArray{0, 0, 0, 0}},
                 {"514", QJsonArray{0x30, 5}},
                 {"768", QJsonArray{0, 0, 0, 0}},
                 {"784", QJsonArray{0, 0, 0, 0}},
                 {"2560", QJsonArray{4, 0x119}}},
     "[Аналоговые выходы]",
     "btReadAll",
     "btWriteAll",
     0x02,
     [](QWidget *tab) {
         chooseAll(tab);
         typeInto(child<QLineEdit>(tab, QStringLiteral("edWriteData2")), QStringLiteral("3500"));
     },
     [](QWidget *tab) { return child<QLineEdit>(tab, QStringLiteral("edWriteData2"))->text(); },
     "3000",
     "3500"},
    // The display of the resistance-thermometer module: "Ведомый ПК",
    // "Установить" (the module shows its own values, "Модуль").
    {"display mode",
     "open4RTDDisplay",
     QJsonObject{{"0x806", 1}},
     " [Дисплей] ",
     "btRead",
     "btSetMode",
     0x806,
     [](QWidget *tab) { chooseByKeys(child<QComboBox>(tab, QStringLiteral("cbMode")), QStringLiteral("Ведомый ПК")); },
     [](QWidget *tab) { return child<QComboBox>(tab, QStringLiteral("cbMode"))->currentText(); },
     "Модуль",
     "Ведомый ПК"},
    // The same display: channel 2's format " HEX  ", "Установить" (the
    // module shows channels 0 and 2 in its units, "Инж.Ед").
    {"display format",
     "open4RTDDisplay",
     QJsonObject{{"0x800", QJsonArray{1, 3, 1, 3}}, {"0x806", 1}},
     " [Дисплей] ",
     "btRead",
     "btSetChannel",
     0x802,
     [](QWidget *tab) {
         chooseByKeys(child<QComboBox>(tab, QStringLiteral("cbChannel")), QStringLiteral("2"));
         chooseByKeys(child<QComboBox>(tab, QStringLiteral("cbFormat")), QStringLiteral(" HEX"));
     },
     [](QWidget *tab) { return child<QComboBox>(tab, QStringLiteral("cbFormat"))->currentText(); },
     "Инж.Ед",
     " HEX  "},
    // The strain gauge's scaling borders, each one object of two words at
    // its own address 0xA0..0xA3 (every one holds base 2, multiplier
    // index 2): "Записать" after the base of the third typed 500.
    {"border base",
     "open1SG",
     QJsonObject{{"0xA0", QJsonArray{2, 2, 2, 2, 2}}},
     "KX1SG",
     "btReadParams btReadInp",
     "btWriteBord",
     0xA2,
     [](QWidget *tab) {
         auto *pages = child<QTabWidget>(tab, QStringLiteral("tabWidget"));
         for (int i = 0; i < pages->count(); ++i) {
             if (pages->tabText(i) == QLatin1String("Настройки датчика"))
                 pages->setCurrentIndex(i);
         }
         typeInto(child<QLineEdit>(tab, QStringLiteral("edCurLowBord")), QStringLiteral("500"));
     },
     [](QWidget *tab) { return child<QLineEdit>(tab, QStringLiteral("edCurLowBord"))->text(); },
     "2",
     "500",
     16,
     QJsonObject{{"double_words", QJsonObject{{"first", 0xA0}, {"last", 0xA3}}}}},
};

const Control *control(const QString &name)
{
    for (const Control &c : Controls) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

// Whether the module was asked to read `address` since the log was
// cleared, after it was last asked to write it.
bool readAfterWrite(const SimProcess &sim, int address)
{
    const QList<SimRequest> asked = sim.requests();
    int lastWrite = -1;
    for (int i = 0; i < asked.size(); ++i) {
        const SimRequest &r = asked.at(i);
        if (r.unit == Unit && (r.function == 6 || r.function == 16) && r.address <= address
            && address < r.address + qMax(1, r.values.size()))
            lastWrite = i;
    }
    for (int i = lastWrite + 1; i < asked.size(); ++i) {
        const SimRequest &r = asked.at(i);
        if (r.unit == Unit && r.function == 3 && r.address <= address && address < r.address + r.count)
            return true;
    }
    return false;
}

bool walksIdle(QWidget *tab)
{
    const auto walks = tab->findChildren<RegisterWalk *>();
    return std::none_of(walks.cbegin(), walks.cend(), [](RegisterWalk *walk) { return walk->isRunning(); });
}

} // namespace

void tst_failedwriteshown::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_failedwriteshown::controlShowsModule_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QJsonObject>("fault");      // of the control's write
    QTest::addColumn<bool>("readFails");         // the read again is refused too
    QTest::addColumn<QString>("headline");

    for (const Control &c : Controls) {
        const QJsonObject refused{{"function", c.function}, {"address", c.written}, {"exception", 2}};
        const QJsonObject silent{{"function", c.function}, {"address", c.written}, {"silent", true}};
        QTest::addRow("%s, refused", c.name) << c.name << refused << false << "Не записано";
        QTest::addRow("%s, not answered", c.name) << c.name << silent << false << "Не подтверждено";
    }
    // The module answers no read of the mode: the user's own choice goes
    // out unread, and once refused the box shows nothing.
    QTest::addRow("display mode, refused, not readable")
        << "display mode" << QJsonObject{{"function", 6}, {"address", 0x806}, {"exception", 2}} << true
        << "Не записано";
}

void tst_failedwriteshown::controlShowsModule()
{
    QFETCH(QString, control);
    QFETCH(QJsonObject, fault);
    QFETCH(bool, readFails);
    QFETCH(QString, headline);
    const Control *c = ::control(control);
    QVERIFY(c);

    QJsonArray faults{fault};
    if (readFails)
        faults << QJsonObject{{"function", 3}, {"address", c->written}, {"exception", 2}};
    const QString held = readFails ? QString() : QString::fromUtf8(c->held);
    QJsonObject unit{{"name", "KXS"}, {"holding", c->holding}, {"faults", faults}};
    for (auto it = c->keys.begin(); it != c->keys.end(); ++it)
        unit.insert(it.key(), it.value());
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"4", unit}}}},
                                              {{"Port/TimeOut", 3000}, {"Port/Retries", 0}, {"Port/TimeWrite", 20}}));
    QVERIFY(w);
    w->onSetCurrentID(Unit);
    QScopedPointer<ModulForm> frame(w->buildFrame(QLatin1String(c->opener)));
    QVERIFY(frame && waitFrameRead(frame.data()));
    auto *tabs = frame->findChild<QTabWidget *>();
    QVERIFY(tabs);
    const int index = frameTabs(frame.data()).indexOf(QString::fromUtf8(c->tabTitle));
    QWidget *tab = tabs->widget(index);
    QVERIFY2(tab, qPrintable(frameTabs(frame.data()).join(QLatin1Char('|'))));
    tabs->setCurrentWidget(tab);
    frame->show();
    ModalDialogHelper dialogs;

    sim.clearLog();
    const QStringList readButtons = QString::fromLatin1(c->readButton).split(QLatin1Char(' '));
    for (const QString &read : readButtons) {
        QTRY_VERIFY_WITH_TIMEOUT(walksIdle(tab) && roadIdle(*w), 20000);
        child<QPushButton>(tab, read)->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(readAfterWrite(sim, c->written) && walksIdle(tab) && roadIdle(*w), 20000);
    QCOMPARE(c->shown(tab), held);
    c->pick(tab);
    QCOMPARE(c->shown(tab), QString::fromUtf8(c->picked));

    sim.clearLog();
    child<QPushButton>(tab, QLatin1String(c->writeButton))->click();
    const auto hex = [](int address) { return QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0')); };
    const QString named = c->function == 16
                              ? QStringLiteral("%1: ID:%2 регистры 0x%3-0x%4").arg(headline).arg(Unit).arg(hex(c->written), hex(c->written + 1))
                              : QStringLiteral("%1: ID:%2 регистр 0x%3").arg(headline).arg(Unit).arg(hex(c->written));
    QTRY_VERIFY2_WITH_TIMEOUT(frameStatus(frame.data()).contains(named), qPrintable(frameStatus(frame.data())), 20000);
    // Read again after the write, and shown once the read has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!simWrites(sim, Unit).isEmpty() && readAfterWrite(sim, c->written) && walksIdle(tab)
                                 && roadIdle(*w),
                             20000);
    QCOMPARE(c->shown(tab), held);
    // The click's failure stays where the user looks.
    QVERIFY2(frameStatus(frame.data()).contains(named), qPrintable(frameStatus(frame.data())));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_failedwriteshown)
#include "tst_failedwriteshown.moc"
