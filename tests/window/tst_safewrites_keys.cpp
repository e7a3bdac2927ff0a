#include <QtTest>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QSpinBox>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "programpart.h"
#include "safewrites.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

// Programs: 4
// Space presses only the button it was aimed at. Every button of every
// frame of the frames table is pressed with Space, in a frame just opened
// and in one that has read everything (and so in the universal module's
// window and the RTU configurator, which disable their read and write
// buttons while they work); a button that disables itself
// (the power supply's "Вкл" and "Выкл", a read that waits for its walk)
// must not hand the keyboard focus on to another command, so a second
// Space, wherever the focus then is, writes nothing the first did not.
// A quarter of the frames a program; the tools in the last.
class tst_safewrites_keys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void spaceInFreshFrame_data();
    void spaceInFreshFrame();
    void spaceAfterReading_data();
    void spaceAfterReading();
#if KX_PROGRAM == KX_PROGRAMS
    void spaceInTools_data();
    void spaceInTools();
#endif

private:
    QTemporaryDir m_dir;
};

namespace {

bool isWrite(const SimRequest &r)
{
    return r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16;
}

QString describe(const QWidget *w)
{
    if (!w)
        return QStringLiteral("(nothing)");
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        text += QLatin1Char(' ') + w->objectName();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        text += QStringLiteral(" \"") + b->text().trimmed() + QLatin1Char('"');
    return text;
}

QSet<QString> writesOf(const SimProcess &sim)
{
    QSet<QString> lines;
    const QList<SimRequest> requests = sim.requests();
    for (const SimRequest &r : requests) {
        if (isWrite(r))
            lines.insert(simLine(r));
    }
    return lines;
}

// Presses button `i` with Space (a user command with its value typed and
// confirmed first), then Space again where the focus is then: what went
// wrong, or nothing.
QStringList spaceTwice(FrameUnderTest &frame, int i, SimProcess &sim, ModalDialogHelper &dialogs)
{
    QPushButton *b = frame.button(i);
    if (!b || !b->isVisible() || !b->isEnabled())
        return {};
    const QString label = frame.label(i);
    if (const UserCommand *c = frame.command(i)) {
        if (c->type)
            c->type(frame.tab(i));
        if (c->confirm)
            dialogs.answerMessageBox(QMessageBox::Yes);
    }
    sim.clearLog();
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
    if (!settle(sim, dialogs, frame.window()))
        return {label + QStringLiteral(": the module never settled")};
    const QSet<QString> first = writesOf(sim);

    QStringList faults;
    QWidget *next = QApplication::focusWidget();
    if (!next && frame.window())
        next = frame.window()->focusWidget();
    // Space on the button the user pressed is aimed at it again.
    if (next == b)
        return faults;
    if (qobject_cast<QAbstractButton *>(next))
        faults << label + QStringLiteral(": the focus went on to ") + describe(next);
    sim.clearLog();
    if (next)
        QTest::keyClick(next, Qt::Key_Space);
    else if (frame.window())
        QTest::keyClick(frame.window(), Qt::Key_Space);
    if (!settle(sim, dialogs, frame.window()))
        return faults << label + QStringLiteral(": the module never settled after the second Space");
    QStringList more;
    for (const QString &line : writesOf(sim)) {
        if (!first.contains(line))
            more << line;
    }
    more.sort();
    if (!more.isEmpty())
        faults << label + QStringLiteral(", then Space on ") + describe(next) + QStringLiteral(": ")
                      + more.join(QStringLiteral(", "));
    return faults;
}

#if KX_PROGRAM == KX_PROGRAMS
// The universal module's chooser: the analog input module of the map, at
// the test's unit.
void chooseModul(QWidget *chooser)
{
    auto *names = child<QComboBox>(chooser, QStringLiteral("cbNames"));
    names->setCurrentIndex(names->findText(QStringLiteral("KX-8AI")));
    child<QSpinBox>(chooser, QStringLiteral("edID"))->setValue(SafeUnit);
    child<QPushButton>(chooser, QStringLiteral("btOK"))->click();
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
#endif

} // namespace

void tst_safewrites_keys::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_safewrites_keys::spaceInFreshFrame_data()
{
    frameOpenerRows(programpart::part(0, 1), programpart::parts(1));
}

// Each button in a frame of its own, nothing read: the power supply's
// "Вкл" writes its 1 and nothing after it writes the 0 of "Выкл".
void tst_safewrites_keys::spaceInFreshFrame()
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
        if (i < frame.count())
            faults += spaceTwice(frame, i, sim, dialogs);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void tst_safewrites_keys::spaceAfterReading_data()
{
    frameOpenerRows(programpart::part(0, 1), programpart::parts(1));
}

// Every button clicked once, so that the frame has read what it writes,
// then each pressed with Space in turn.
void tst_safewrites_keys::spaceAfterReading()
{
    QFETCH(QString, opener);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    FrameUnderTest frame(w.data(), opener);
    QVERIFY(frame.window());
    settle(sim, dialogs, frame.window());
    for (int i = 0; i < frame.count(); ++i)
        press(frame, i, sim, dialogs);
    frame.refresh();
    QStringList faults;
    for (int i = 0; i < frame.count(); ++i)
        faults += spaceTwice(frame, i, sim, dialogs);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

#if KX_PROGRAM == KX_PROGRAMS
void tst_safewrites_keys::spaceInTools_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("UModul") << "UModul";
    QTest::newRow("RTU_Win") << "RTU_Win";
}

// The windows opened by their openers: every button clicked once, then
// each pressed with Space in turn.
void tst_safewrites_keys::spaceInTools()
{
    QFETCH(QString, name);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newSafeWindow(sim, m_dir.path(), {SafeUnit}));
    QVERIFY(w);
    ModalDialogHelper dialogs;

    const bool modul = name == QLatin1String("UModul");
    if (modul)
        dialogs.answerWith(chooseModul);
    bool ran = false;
    QStringList faults;
    dialogs.answerWith([&](QWidget *window) {
        ran = true;
        FrameUnderTest frame(window);
        settle(sim, dialogs, window);
        for (int i = 0; i < frame.count(); ++i)
            press(frame, i, sim, dialogs);
        frame.refresh();
        for (int i = 0; i < frame.count(); ++i)
            faults += spaceTwice(frame, i, sim, dialogs);
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    });
    if (modul) {
        QAction *a = modulAction(w.data(), 15);
        QVERIFY(a);
        a->trigger();
    } else {
        QMetaObject::invokeMethod(w.data(), "onRtuConfigurator", Qt::DirectConnection);
    }
    QVERIFY(ran);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}
#endif

QTEST_MAIN(tst_safewrites_keys)
#include "tst_safewrites_keys.moc"
