#include "honestframes.h"

// Every module frame of the openers' tables against a simulated module
// whose registers all hold values of their own: before a read no display
// shows a number, after a read the displays the table names show the
// module's values. The failures are in tst_honestfaults_* (honestfaults.h).

class tst_honestreadings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void beforeRead_data();
    void beforeRead();
    void afterRead_data();
    void afterRead();

private:
    QTemporaryDir m_dir;
    SimProcess m_quietSim;
    std::unique_ptr<MainWindow> m_quietWindow;
};

void tst_honestreadings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.path());
    kxInitResources();
}

void tst_honestreadings::init()
{
    clearSettingsStore();
}

void tst_honestreadings::cleanupTestCase()
{
    m_quietWindow.reset();
}

void tst_honestreadings::beforeRead_data()
{
    frameOpenerRows();
}

// Nothing shows a number before the module has answered: neither the
// frame just made nor the frame of a module that never answers, after
// every read it has.
void tst_honestreadings::beforeRead()
{
    QFETCH(QString, opener);
    const Row &row = rowOf(opener);
    ModalDialogHelper dialogs;
    // One window for all frames, with a short time-out: nothing answers
    // the reads whose time-outs are waited for.
    if (!m_quietWindow)
        m_quietWindow = window(m_quietSim, m_dir.path(), QJsonObject{{QString::number(Unit), unitProfile(Row{})}}, 50);
    QVERIFY(m_quietWindow);
    MainWindow *w = m_quietWindow.get();
    const SimProcess &sim = m_quietSim;

    QStringList made;
    {
        std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
        QVERIFY(frame);
        made = numbersShown(shownIn(frame.get(), row), keysOf(row));
    }
    QStringList silent;
    {
        std::unique_ptr<ModulForm> frame(openFrame(*w, opener, SilentUnit));
        bool done = false;
        readEverything(*w, frame.get(), sim, &done, 2, 1);
        QVERIFY(done);
        silent = numbersShown(shownIn(frame.get(), row), keysOf(row));
    }
    QStringList problems;
    for (const QString &line : made)
        problems << QStringLiteral("frame made: ") + line;
    for (const QString &line : silent)
        problems << QStringLiteral("silent module: ") + line;
    QVERIFY2(reportProblems(problems), "the lines above");
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_honestreadings::afterRead_data()
{
    frameOpenerRows();
}

// After a read each display the table names shows its register's value.
void tst_honestreadings::afterRead()
{
    QFETCH(QString, opener);
    const Row &row = rowOf(opener);
    ModalDialogHelper dialogs;
    const GoodRead good = goodRead(opener);
    QVERIFY(good.done);
    const QList<Read> &reads = good.reads;
    const QMap<QString, Reading> &shown = good.shown;
    // For writing a row: what the frame read and what it shows.
    if (qEnvironmentVariableIsSet("KX_SHOW_READINGS")) {
        for (const Read &r : reads)
            qDebug().noquote() << "read" << r.text();
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            qDebug().noquote() << "shown" << it.key() << it->text;
    }
    QStringList problems;
    for (const Shown &s : shownOf(row)) {
        const QString &key = s.key;
        if (!shown.contains(key)) {
            problems << key + QStringLiteral(": no such display");
            continue;
        }
        bool read = false;
        for (const Read &r : reads)
            read = read || r.covers(s.bank, s.address);
        if (!read)
            problems << key + QStringLiteral(": its register %1 %2 was not read").arg(bankName(s.bank)).arg(s.address);
        if (!sameText(shown.value(key).text, s.text))
            problems << key + QStringLiteral(": shows \"%1\" instead of \"%2\"").arg(shown.value(key).text, s.text);
    }
    QVERIFY2(reportProblems(problems), "the lines above");
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_honestreadings)
#include "tst_honestreadings.moc"
