#include "honestframes.h"

// Every module frame of the openers' tables after a good read, when the
// module is lost: the connection closes, and every read of the frame (its
// block, each read button of each tab, each poll) fails. Nothing the
// frame found on screen by what it shows (LCDs, read-only fields, data
// lamps, combo boxes, check boxes, radio buttons, spin boxes, labels)
// may then still show what the module said before: each display of a
// register is unread again, whether or not a row names it.

class tst_honestlost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void lostModule_data();
    void lostModule();

private:
    QTemporaryDir m_dir;
};

void tst_honestlost::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.path());
    kxInitResources();
}

void tst_honestlost::init()
{
    clearSettingsStore();
}

void tst_honestlost::lostModule_data()
{
    frameOpenerRows();
}

void tst_honestlost::lostModule()
{
    QFETCH(QString, opener);
    const Row &row = rowOf(opener);
    ModalDialogHelper dialogs;
    SimProcess sim;
    auto w = window(sim, m_dir.path(), QJsonObject{{QString::number(Unit), unitProfile(row)}}, 2000);
    QVERIFY(w);
    std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
    QVERIFY(frame);
    bool done = false;
    readEverything(*w, frame.get(), sim, &done, 12, 1);
    QVERIFY(done);
    const QMap<QString, Reading> good = shownIn(frame.get(), row);
    // The read showed values: what follows could find one left.
    QVERIFY(!numbersShown(good, keysOf(row)).isEmpty());

    QVERIFY(disconnectAndWait(*w));
    readEverything(*w, frame.get(), sim, &done, 12, 1);
    QVERIFY(done);
    QStringList problems;
    QMap<QString, Reading> shown = shownIn(frame.get(), row);
    // The watchdog tab reads when it opens and at another address only:
    // none of its reads was made, so none failed.
    markCaptions(&shown, {QStringLiteral("\\[Сторож\\. таймер\\]/.*")});
    for (const QString &line : numbersShown(shown, keysOf(row)))
        problems << QStringLiteral("every read failed, still shown: ") + line;
    QVERIFY2(reportProblems(problems), "the lines above");
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_honestlost)
#include "tst_honestlost.moc"
