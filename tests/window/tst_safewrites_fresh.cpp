#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "safewrites.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// A frame just opened writes nothing, whatever the user presses: neither
// Enter nor any of its buttons reaches the module before it has been
// read, except the commands that carry only what the user typed. One row
// per opener of the frames table.
class tst_safewrites_fresh : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void enterWritesNothing_data();
    void enterWritesNothing();
    void buttonsWriteNothing_data();
    void buttonsWriteNothing();

private:
    QTemporaryDir m_dir;
};

void tst_safewrites_fresh::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_safewrites_fresh::enterWritesNothing_data()
{
    frameOpenerRows();
}

void tst_safewrites_fresh::enterWritesNothing()
{
    QFETCH(QString, opener);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    FrameUnderTest frame(w.data(), opener);
    QVERIFY(frame.window());
    sim.clearLog();
    frame.pressEnterEverywhere();
    QVERIFY(settle(sim, dialogs, frame.window()));
    const QStringList writes = simLines(sim, {5, 6, 15, 16});
    QVERIFY2(writes.isEmpty(), qPrintable(writes.join(QLatin1Char('\n'))));
}

void tst_safewrites_fresh::buttonsWriteNothing_data()
{
    frameOpenerRows();
}

void tst_safewrites_fresh::buttonsWriteNothing()
{
    QFETCH(QString, opener);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    int count = 0;
    {
        FrameUnderTest frame(w.data(), opener);
        QVERIFY(frame.window());
        count = frame.count();
    }
    QStringList faults;
    for (int i = 0; i < count; ++i) {
        FrameUnderTest frame(w.data(), opener);
        faults << writesOfPress(press(frame, i, sim, dialogs));
    }
    faults.removeAll(QString());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_safewrites_fresh)
#include "tst_safewrites_fresh.moc"
