#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "kxresources.h"
#include "lcdshown.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "simprocess.h"
#include "testerdialog.h"
#include "windowfixture.h"

// "Тестер (Вольтметр)..." through the real main window, on two simulated
// modules that answer slowly: what the display shows when the user
// switches to another module while a read is under way.
class tst_testerdialog_e2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void switchClearsTheDisplay_data();
    void switchClearsTheDisplay();

private:
    QTemporaryDir m_dir;
};

namespace {

// Each read is answered this long after it came.
const int SlowMs = 700;

QJsonObject slowUnit(int value)
{
    return QJsonObject{{"name", "KX-8AI"},
                       {"input", QJsonObject{{"0", QJsonArray{value, value}}}},
                       {"holding", QJsonObject{{"0", QJsonArray{value, value}}}},
                       {"faults", QJsonArray{QJsonObject{{"function", 4}, {"address", 0}, {"delay_ms", SlowMs}},
                                             QJsonObject{{"function", 3}, {"address", 0}, {"delay_ms", SlowMs}}}}};
}

int readsOf(SimProcess &sim, int unit)
{
    int n = 0;
    for (const SimRequest &r : sim.requests())
        n += r.unit == unit ? 1 : 0;
    return n;
}

} // namespace

void tst_testerdialog_e2e::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_testerdialog_e2e::init()
{
    clearSettingsStore();
}

// (how the user reads) -> after the switch to ID 10 while ID 9's read is
// out: a dash at once, still a dash once ID 9's late answer has come (the
// next read, to ID 10, is then out), and ID 10's value once it answers.
void tst_testerdialog_e2e::switchClearsTheDisplay_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::newRow("Читать") << false;
    QTest::newRow("Авто") << true;
}

void tst_testerdialog_e2e::switchClearsTheDisplay()
{
    QFETCH(bool, automatic);

    SimProcess sim;
    // Full scale 32767 is 10: ID 9 shows 5, ID 10 shows 10.
    QScopedPointer<MainWindow> w(newTcpWindow(
        sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"9", slowUnit(16384)}, {"10", slowUnit(32767)}}}},
        {{"Port/TimeOut", 3000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    bool seen = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<TesterDialog *>(widget);
        QVERIFY(dialog);
        seen = true;
        auto *lcd = child<QLCDNumber>(dialog, "lcdNumber");
        auto *id = child<QSpinBox>(dialog, "edID");
        auto *read = child<QPushButton>(dialog, "btRead");
        const double nine = double(float(10.0 * 16384 / 32767));
        id->setValue(9);
        read->click();
        QTRY_COMPARE_WITH_TIMEOUT(lcd->value(), nine, 10000);

        // Another read of ID 9 under way.
        if (automatic) {
            child<QSpinBox>(dialog, "edTime")->setValue(100);
            child<QCheckBox>(dialog, "chcAuto")->setChecked(true);
        } else {
            read->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(readsOf(sim, 9), 2, 10000);
        QCOMPARE(lcd->value(), nine);

        id->setValue(10);
        QVERIFY(lcdShows(lcd, QStringLiteral("-")));
        // ID 9 answers late; only then can the read of ID 10 go out.
        QTRY_VERIFY_WITH_TIMEOUT((automatic || (read->click(), true)) && readsOf(sim, 10) == 1, 10000);
        QVERIFY2(lcdShows(lcd, QStringLiteral("-")), qPrintable(QString::number(lcd->value())));
        QTRY_COMPARE_WITH_TIMEOUT(lcd->value(), 10.0, 10000);
        QCOMPARE(readsOf(sim, 9), 2);
        child<QPushButton>(dialog, "btExit")->click();
    });
    action(*w, QStringLiteral("Тестер (Вольтметр)..."))->trigger();
    QVERIFY(seen);
    QVERIFY(dialogs.unexpected().isEmpty());
}

QTEST_MAIN(tst_testerdialog_e2e)
#include "tst_testerdialog_e2e.moc"
