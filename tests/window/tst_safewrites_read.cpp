#include <QtTest>

#include <QTemporaryDir>

#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "safewrites.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// A frame writes back only what the module holds: every button of every
// tab pressed after everything has been read leaves the module's registers
// as they were, at the frame's address and, after "Установить  ID", at the
// new address, where every read and write then goes. One row per opener
// of the frames table.
class tst_safewrites_read : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesWhatWasRead_data();
    void writesWhatWasRead();

private:
    QTemporaryDir m_dir;
};

void tst_safewrites_read::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_safewrites_read::writesWhatWasRead_data()
{
    QTest::addColumn<QString>("opener");
    for (const QString &opener : MainWindow::frameOpeners())
        QTest::newRow(qPrintable(opener)) << opener;
}

void tst_safewrites_read::writesWhatWasRead()
{
    QFETCH(QString, opener);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit, OtherUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    // At the frame's own address.
    const QList<Press> pressedHere = pressAllTwice(w.data(), opener, sim, dialogs);
    const QList<SimRequest> here = requestsOf(pressedHere);
    QStringList faults = changingWrites(requestsOf(pressedHere, false));
    faults += requestsOutside(here, SafeUnit);

    // Moved to another address before anything is read.
    w->onSetCurrentID(SafeUnit);
    const QList<Press> pressedMoved = pressAllTwice(w.data(), opener, sim, dialogs, OtherUnit);
    const QList<SimRequest> moved = requestsOf(pressedMoved);
    faults += changingWrites(requestsOf(pressedMoved, false));
    for (const QString &line : requestsOutside(moved, OtherUnit))
        faults << QStringLiteral("after \"Установить  ID\": ") + line;
    // The new address gets every write the old one got.
    auto written = [](const QList<SimRequest> &requests) {
        QStringList writes;
        for (const SimRequest &r : requests) {
            if (r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16)
                writes << simRead(r.function, r.address, r.count);
        }
        writes.removeDuplicates();
        writes.sort();
        return writes;
    };
    for (const QString &line : written(here)) {
        if (!written(moved).contains(line))
            faults << QStringLiteral("not written after \"Установить  ID\": ") + line;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_safewrites_read)
#include "tst_safewrites_read.moc"
