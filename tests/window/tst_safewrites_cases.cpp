#include <QtTest>

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "safewrites.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// The address a module's window talks to, case by case, through the real
// actions, the module list and the openers: a cancelled prompt changes no
// address and lets nothing reach another unit, a scanned line's address is
// what the prompts offer, and the watchdog tab follows "Установить  ID".
class tst_safewrites_cases : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cancelledPromptKeepsAddress();
    void scannedAddressOffered_data();
    void scannedAddressOffered();
    void watchdogFollowsId();

private:
    QTemporaryDir m_dir;
};

void tst_safewrites_cases::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_safewrites_cases::init()
{
    clearSettingsStore();
}

// A prompt cancelled, then a frame of the menu that asks for no address:
// the frame works on the address the window had, and nothing goes to
// unit 255 or any other. (The four-channel frame reads four registers of
// its block.)
void tst_safewrites_cases::cancelledPromptKeepsAddress()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    dialogs.cancel();
    action(*w, QStringLiteral("ZO-1VI"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Текущий адрес модуля"});
    const int afterCancel = w->currentID();

    // The frame reads its block a second after it opens: until the reads
    // have been answered, or have failed at some other unit.
    QString shownId;
    dialogs.answerWith(inFrame([&](ModulForm *frame) {
        shownId = child<QLineEdit>(frame, QStringLiteral("edAltID"))->text();
        QVERIFY(QTest::qWaitFor([&] { return sim.requests().size() >= 4; }, 20000));
        QVERIFY(settle(sim, dialogs, frame));
    }));
    action(*w, QStringLiteral("ZRT-4AI-M"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    const QStringList outside = requestsOutside(sim.requests(), SafeUnit);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    QCOMPARE(afterCancel, SafeUnit);
    QCOMPARE(shownId, QString::number(SafeUnit));
}

void tst_safewrites_cases::scannedAddressOffered_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("choice");   // the button of the chain chooser; "" for none

    // The universal module's chooser.
    QTest::newRow("unknown name") << "XYZ-77 ID:9" << QString();
    // The chain family's chooser, then the prompt of the single chain and
    // of the converter.
    QTest::newRow("ZI30RU single chain") << "ZI30RU ID:9" << "pushButton_2";
    QTest::newRow("ZI30RU converter") << "ZI30RU ID:9" << "pushButton_3";
}

void tst_safewrites_cases::scannedAddressOffered()
{
    QFETCH(QString, line);
    QFETCH(QString, choice);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit, OtherUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    int offered = -1;
    if (!choice.isEmpty()) {
        dialogs.answerWith([choice](QWidget *chooser) {
            child<QPushButton>(chooser, choice)->click();
        });
    }
    dialogs.answerWith([&offered](QWidget *prompt) {
        if (auto *input = qobject_cast<QInputDialog *>(prompt))
            offered = input->intValue();
        else if (auto *id = prompt->findChild<QSpinBox *>(QStringLiteral("edID")))
            offered = id->value();
        static_cast<QDialog *>(prompt)->reject();
    });
    openListedModule(*w, line);
    QVERIFY(dialogs.waitAnswered(choice.isEmpty() ? 1 : 2));
    QCOMPARE(offered, OtherUnit);
    QCOMPARE(dialogs.unexpected(), QStringList());
    QCOMPARE(requestsOutside(sim.requests(), OtherUnit), QStringList());
}

// The watchdog tab of the analog output frame, moved to another address
// before anything is read: its reads and writes go there.
void tst_safewrites_cases::watchdogFollowsId()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit, OtherUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    const QList<Press> presses = pressAllTwice(w.data(), QStringLiteral("open4AO"), sim, dialogs, OtherUnit);
    QList<SimRequest> watchdog;
    for (const Press &p : presses) {
        if (p.label.startsWith(QStringLiteral("[Сторож. таймер]")))
            watchdog += p.requests;
    }
    QStringList writes;
    for (const SimRequest &r : watchdog) {
        if (r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16)
            writes << simLine(r);
    }
    const QStringList outside = requestsOutside(watchdog, OtherUnit);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    QVERIFY2(!writes.isEmpty(), "the watchdog tab wrote nothing");
}

QTEST_MAIN(tst_safewrites_cases)
#include "tst_safewrites_cases.moc"
