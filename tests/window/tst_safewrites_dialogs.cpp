#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <functional>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "safewrites.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// The module windows that are no frames of the frames table (the chain,
// the pulse generator, the DS converter, the universal module) and the
// tools that write (the register tester, the register map editor, the RTU
// configurator), run by their real openers: a window just opened writes
// nothing whatever button is pressed, and one that has read everything
// writes back only what the module holds (a module's window at the
// address it was opened on) and has no write refused as unread. One row per window; a new one is a row of
// openers().
class tst_safewrites_dialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void buttonsWriteNothing_data();
    void buttonsWriteNothing();
    void writesWhatWasRead_data();
    void writesWhatWasRead();

private:
    QTemporaryDir m_dir;
};

namespace {

// How a window is opened: a module action by its module-type code (with
// the address prompt, or the universal module's chooser), or a tool's slot.
struct Opener
{
    int code;
    const char *slot;
    bool prompt;
    bool chooser;
};

const QMap<QString, Opener> &openers()
{
    static const QMap<QString, Opener> rows = {
        {"kxChain", {301, nullptr, true, false}},
        {"GenModul", {152, nullptr, true, false}},
        {"DSWire_Modul", {202, nullptr, true, false}},
        {"UModul", {15, nullptr, false, true}},
        {"TesterDialog", {0, "onTesterDialog", false, false}},
        {"RTUWidget", {0, "onModbusEditorShow", false, false}},
        {"RTU_Win", {0, "onRtuConfigurator", false, false}},
    };
    return rows;
}

QAction *modulAction(MainWindow *w, int code)
{
    const auto actions = w->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAction *a : actions) {
        if (a->data().toInt() == code)
            return a;
    }
    return nullptr;
}

// The universal module's chooser: the analog input module of the map, at
// the test's unit.
void chooseModul(QWidget *chooser)
{
    auto *names = child<QComboBox>(chooser, QStringLiteral("cbNames"));
    names->setCurrentIndex(names->findText(QStringLiteral("KX-8AI")));
    child<QSpinBox>(chooser, QStringLiteral("edID"))->setValue(SafeUnit);
    child<QPushButton>(chooser, QStringLiteral("btOK"))->click();
}

// Opens the window of `name` through its opener, hands it to `inside`
// and closes it; false when it did not open.
bool runWindow(MainWindow *w, ModalDialogHelper &dialogs, const QString &name, std::function<void(QWidget *)> inside)
{
    const Opener o = openers().value(name);
    if (o.prompt)
        dialogs.answerInputInt(SafeUnit);
    if (o.chooser)
        dialogs.answerWith(chooseModul);
    bool ran = false;
    dialogs.answerWith([&](QWidget *window) {
        ran = true;
        inside(window);
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    });
    if (o.slot) {
        QMetaObject::invokeMethod(w, o.slot, Qt::DirectConnection);
    } else if (QAction *a = modulAction(w, o.code)) {
        a->trigger();
    }
    dialogs.clear();
    return ran;
}

void windowRows()
{
    QTest::addColumn<QString>("name");
    for (auto it = openers().constBegin(); it != openers().constEnd(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

} // namespace

void tst_safewrites_dialogs::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_safewrites_dialogs::buttonsWriteNothing_data()
{
    windowRows();
}

void tst_safewrites_dialogs::buttonsWriteNothing()
{
    QFETCH(QString, name);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    int count = 0;
    QVERIFY(runWindow(w.data(), dialogs, name, [&](QWidget *window) {
        count = FrameUnderTest(window).count();
    }));
    QStringList faults;
    for (int i = 0; i < count; ++i) {
        runWindow(w.data(), dialogs, name, [&](QWidget *window) {
            FrameUnderTest frame(window);
            // A tool may show fewer buttons once it has been opened.
            if (i >= frame.count())
                return;
            settle(sim, dialogs, window);
            faults << writesOfPress(press(frame, i, sim, dialogs));
        });
    }
    faults.removeAll(QString());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void tst_safewrites_dialogs::writesWhatWasRead_data()
{
    windowRows();
}

void tst_safewrites_dialogs::writesWhatWasRead()
{
    QFETCH(QString, name);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    QList<Press> presses;
    QVERIFY(runWindow(w.data(), dialogs, name, [&](QWidget *window) {
        FrameUnderTest frame(window);
        presses = pressAllTwice(frame, sim, dialogs);
    }));
    // A module's window talks to the address it was opened on; a tool, to
    // the one its own field names.
    QStringList faults = changedBy(presses) + refusedAfterReading(presses);
    if (!openers().value(name).slot)
        faults += outsideBy(presses, SafeUnit);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_safewrites_dialogs)
#include "tst_safewrites_dialogs.moc"
