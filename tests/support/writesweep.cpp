#include "writesweep.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <functional>

#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "registerwalk.h"
#include "safewrites.h"
#include "shownstate.h"
#include "simlog.h"
#include "simprocess.h"
#include "windowfixture.h"

namespace writesweep {

namespace {

// Push buttons the sweep does not drive, and why. (Leaving the frame,
// reconnecting and "Установить  ID", which moves the frame to another
// address, are never pressed: FrameUnderTest leaves them out.)
struct Passed
{
    const char *text;     // a pattern the button's text (simplified) matches
    const char *reason;
};
const Passed PassedButtons[] = {
    {"файл", "a file dialog, no write to the module"},
    {"^(Считать|Прочитать|Обновить)", "reads the module: the sweep's own fresh read"},
};

const char *passedReason(const QPushButton *b)
{
    const QString text = b->text().simplified();
    for (const Passed &p : PassedButtons) {
        if (QRegularExpression(QString::fromUtf8(p.text), QRegularExpression::CaseInsensitiveOption).match(text).hasMatch())
            return p.reason;
    }
    return nullptr;
}

bool isRead(const QPushButton *b)
{
    const char *reason = passedReason(b);
    return reason && qstrcmp(reason, PassedButtons[1].reason) == 0;
}

bool wrote(const SimProcess &sim)
{
    for (const SimRequest &r : sim.requests()) {
        if (r.unit == SafeUnit && (r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16))
            return true;
    }
    return false;
}

// The values a list of writes carries, by register ("c" before a coil's
// address).
QMap<QString, int> carried(const QList<SimRequest> &requests)
{
    QMap<QString, int> out;
    for (const SimRequest &r : requests) {
        if (r.unit != SafeUnit || !(r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16))
            continue;
        const bool coil = r.function == 5 || r.function == 15;
        for (int k = 0; k < r.values.size(); ++k)
            out.insert((coil ? QStringLiteral("c") : QString()) + QString::number(r.address + k), r.values.at(k));
    }
    return out;
}

// Whether `changed` carries a value the user changed: a register both
// write with another value, or a write where there was none. A control
// that only chooses which registers go (a channel selector) carries none.
bool carriesChange(const QMap<QString, int> &untouched, const QMap<QString, int> &changed)
{
    if (untouched.isEmpty())
        return !changed.isEmpty();
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (untouched.contains(it.key()) && untouched.value(it.key()) != it.value())
            return true;
    }
    return false;
}

QStringList writesIn(const SimProcess &sim)
{
    QStringList out;
    for (const SimRequest &r : sim.requests()) {
        if (r.unit == SafeUnit && (r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16))
            out << simLine(r);
    }
    return out;
}

// A control whose value the user changes: a list box of more than one
// item, a spin box, a check box, a radio button or a line edit that takes
// typing; visible and enabled. Status boxes tell of reads and are left
// alone, as shownState leaves them out.
bool changeable(QWidget *c)
{
    if (!c->isVisible() || !c->isEnabled() || c->objectName().contains(QStringLiteral("tatus"), Qt::CaseInsensitive))
        return false;
    if (auto *combo = qobject_cast<QComboBox *>(c))
        return combo->count() > 1;
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(c))
        return !spin->isReadOnly();
    if (qobject_cast<QCheckBox *>(c) || qobject_cast<QRadioButton *>(c))
        return true;
    if (auto *edit = qobject_cast<QLineEdit *>(c)) {
        return !edit->isReadOnly() && !qobject_cast<QAbstractSpinBox *>(c->parentWidget())
               && !qobject_cast<QComboBox *>(c->parentWidget());
    }
    return false;
}

// Another value, as the user gives it: the next item of a list (the one
// before at its end), a step up (down at the top) by the arrow key, a
// click on a check box or on a radio button that is not on, a number typed
// by key presses (the last digit changed).
void change(QWidget *c)
{
    if (auto *combo = qobject_cast<QComboBox *>(c)) {
        QTest::keyClick(combo, combo->currentIndex() < combo->count() - 1 ? Qt::Key_Down : Qt::Key_Up);
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(c)) {
        const QString before = spin->text();
        QTest::keyClick(spin, Qt::Key_Up);
        if (spin->text() == before)
            QTest::keyClick(spin, Qt::Key_Down);
    } else if (auto *radio = qobject_cast<QRadioButton *>(c)) {
        if (!radio->isChecked())
            radio->click();
    } else if (auto *check = qobject_cast<QCheckBox *>(c)) {
        check->click();
    } else if (auto *edit = qobject_cast<QLineEdit *>(c)) {
        QString text = edit->text();
        const int last = text.lastIndexOf(QRegularExpression(QStringLiteral("[0-9]")));
        if (last < 0) {
            text = QStringLiteral("5");
        } else {
            const int digit = text.at(last).digitValue();
            text[last] = QChar('0' + (digit == 9 ? 8 : digit + 1));
        }
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }
}

QString nameOf(QWidget *c, QWidget *holder)
{
    if (!c->objectName().isEmpty())
        return c->objectName();
    const QList<QWidget *> alike = holder->findChildren<QWidget *>();
    int n = 0;
    for (QWidget *w : alike) {
        if (w == c)
            break;
        if (w->metaObject() == c->metaObject())
            ++n;
    }
    return QStringLiteral("%1#%2").arg(QString::fromLatin1(c->metaObject()->className())).arg(n);
}

// The widget a line of shownState stands for: "Class name value".
QString lineName(const QString &line)
{
    return line.section(QLatin1Char(' '), 1, 1);
}

// A typed number that keeps the user's entry after a write the module
// did not take shows that it was not written: its look (style sheet, tool
// tip) is not the look a fresh read gives it.
struct Look
{
    QString style;
    QString tip;
    bool operator==(const Look &o) const { return style == o.style && tip == o.tip; }
};

class Sweeper
{
public:
    Sweeper(MainWindow *w, FrameUnderTest &frame, SimProcess &sim, ModalDialogHelper &dialogs)
        : m_w(w), m_frame(frame), m_sim(sim), m_dialogs(dialogs)
    {
        m_tabs = frame.window()->findChild<QTabWidget *>();
    }

    QStringList faults;
    QStringList driven;
    QStringList passed;

    void run()
    {
        // The frame's own controls (-1) and each tab's.
        const int tabCount = m_tabs ? m_tabs->count() : 0;
        for (int t = -1; t < tabCount; ++t)
            atOnce(t);
        for (int i = 0; i < m_frame.count(); ++i)
            button(i);
    }

private:
    QString tabName(int t) const
    {
        return t < 0 || !m_tabs ? QString::fromLatin1(m_frame.window()->metaObject()->className())
                                : m_tabs->tabText(t).trimmed();
    }

    int tabIndex(int i) const
    {
        QWidget *tab = m_frame.tab(i);
        return tab && m_tabs ? m_tabs->indexOf(tab) : -1;
    }

    void show(int t)
    {
        if (t >= 0 && m_tabs)
            m_tabs->setCurrentIndex(t);
        QCoreApplication::processEvents();
    }

    // The controls the user may change on tab `t` (the frame's own, out of
    // every tab, for -1).
    QList<QPointer<QWidget>> controls(int t)
    {
        show(t);
        QWidget *holder = t >= 0 && m_tabs ? m_tabs->widget(t) : m_frame.window();
        QList<QPointer<QWidget>> out;
        QSet<QWidget *> radioGroups;
        for (QWidget *c : holder->findChildren<QWidget *>()) {
            if (t < 0 && m_tabs && m_tabs->isAncestorOf(c))
                continue;
            if (!changeable(c))
                continue;
            // One radio button of a group: the first that is not on.
            if (auto *radio = qobject_cast<QRadioButton *>(c)) {
                if (radio->isChecked() || radioGroups.contains(c->parentWidget()))
                    continue;
                radioGroups.insert(c->parentWidget());
            }
            out << c;
        }
        return out;
    }

    // Presses every read button of the frame itself and of tab `t`, and
    // waits until the module has settled.
    void freshRead(int t)
    {
        for (int i = 0; i < m_frame.count(); ++i) {
            const int ti = tabIndex(i);
            QPushButton *b = m_frame.button(i);
            if (b && (ti < 0 || ti == t) && isRead(b))
                press(m_frame, i, m_sim, m_dialogs);
        }
        show(t);
        m_sim.clearLog();
    }

    void settleNow()
    {
        settle(m_sim, m_dialogs, m_frame.window());
        // The follow-up reads a write's end hands over.
        QTest::qWaitFor([this] { return roadIdle(*m_w); }, 20000);
        settle(m_sim, m_dialogs, m_frame.window());
    }

    QMap<QString, Look> looks(int t)
    {
        QMap<QString, Look> out;
        for (const QPointer<QWidget> &c : controls(t)) {
            if (c && qobject_cast<QLineEdit *>(c.data()))
                out.insert(c->objectName(), Look{c->styleSheet(), c->toolTip()});
        }
        return out;
    }

    // After the write: what the frame shows, a fresh read, what it shows
    // then. The lines of one and not of the other (widgets a fresh read
    // adds or hides included), but a typed number that keeps the user's
    // entry marked as not written.
    QStringList compare(int t, const QString &what)
    {
        const QStringList after = shownState(m_frame.window());
        QMap<QString, Look> marked;
        for (QLineEdit *e : m_frame.window()->findChildren<QLineEdit *>())
            marked.insert(e->objectName(), Look{e->styleSheet(), e->toolTip()});
        freshRead(t);
        const QStringList fresh = shownState(m_frame.window());
        QStringList onlyAfter = after;
        QStringList onlyFresh;
        for (const QString &line : fresh) {
            if (!onlyAfter.removeOne(line))
                onlyFresh << line;
        }
        auto markedEdit = [&](const QString &line) {
            const QString name = lineName(line);
            if (!line.startsWith(QLatin1String("QLineEdit ")) || name.isEmpty())
                return false;
            auto *e = m_frame.window()->findChild<QLineEdit *>(name);
            return e && !(marked.value(name) == Look{e->styleSheet(), e->toolTip()});
        };
        QStringList out;
        for (const QString &line : qAsConst(onlyAfter)) {
            if (!markedEdit(line))
                out << QStringLiteral("  shown after the write: ") + line;
        }
        for (const QString &line : qAsConst(onlyFresh)) {
            if (!markedEdit(line))
                out << QStringLiteral("  a fresh read shows:    ") + line;
        }
        if (!out.isEmpty())
            out.prepend(what + QStringLiteral(" (writes ") + m_lastWrites.join(QStringLiteral(", ")) + QLatin1Char(')'));
        return out;
    }

    // The controls of tab `t` whose change alone writes: each after a
    // fresh read, then the frame against a fresh read.
    void atOnce(int t)
    {
        freshRead(t);
        QList<QPointer<QWidget>> writers;
        for (const QPointer<QWidget> &c : controls(t)) {
            if (!c || !changeable(c))
                continue;
            m_sim.clearLog();
            change(c);
            settleNow();
            if (wrote(m_sim))
                writers << c;
        }
        QWidget *holder = t >= 0 && m_tabs ? m_tabs->widget(t) : m_frame.window();
        for (const QPointer<QWidget> &c : qAsConst(writers))
            m_atOnce.insert(c.data());
        for (const QPointer<QWidget> &c : qAsConst(writers)) {
            if (!c)
                continue;
            const QString what = tabName(t) + QLatin1Char('/') + nameOf(c, holder);
            retried(what, [&]() -> QStringList {
                freshRead(t);
                if (!c || !changeable(c))
                    return {};
                m_dialogs.answerMessageBox(QMessageBox::Yes);
                change(c);
                settleNow();
                m_dialogs.clear();
                m_lastWrites = writesIn(m_sim);
                if (m_lastWrites.isEmpty()) {
                    passed << what + QStringLiteral(": wrote only at its first change");
                    return {};
                }
                driven << what;
                return compare(t, what);
            });
        }
    }

    // Changes every control of tab `t` that does not write by itself
    // (those of `only`, when given); the controls changed.
    QList<QPointer<QWidget>> changeAll(int t, const QList<QPointer<QWidget>> *only = nullptr)
    {
        QList<QPointer<QWidget>> changed;
        for (const QPointer<QWidget> &c : controls(t)) {
            if (!c || m_atOnce.contains(c.data()) || !changeable(c) || (only && !only->contains(c)))
                continue;
            change(c);
            changed << c;
        }
        QCoreApplication::processEvents();
        return changed;
    }

    QStringList pressed(int i, QMap<QString, int> *values = nullptr)
    {
        m_dialogs.answerMessageBox(QMessageBox::Yes);
        const Press p = press(m_frame, i, m_sim, m_dialogs);
        settleNow();
        m_dialogs.clear();
        if (values)
            *values = carried(m_sim.requests());
        m_sim.clearLog();
        return p.writes;
    }

    // Runs one case; again (twice at most) when a read failed while it ran:
    // the module answers every read, so only a machine too loaded to hear
    // an answer in time fails one, and a fresh read that failed proves
    // nothing.
    void retried(const QString &what, const std::function<QStringList()> &run)
    {
        QStringList found;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QStringList before = m_w->runLog();
            found = run();
            const QStringList after = m_w->runLog();
            const int seen = before.isEmpty() ? -1 : after.lastIndexOf(before.last());
            const QStringList added = seen < 0 && !before.isEmpty() ? after : QStringList(after.mid(seen + 1));
            if (added.filter(QStringLiteral("Ошибка чтения")).isEmpty())
                break;
            qInfo().noquote() << what << QStringLiteral(": a read failed on a loaded machine, the case again");
        }
        faults << found;
    }

    void button(int i)
    {
        retried(m_frame.label(i), [this, i] { return buttonCase(i); });
    }

    QStringList buttonCase(int i)
    {
        QPushButton *b = m_frame.button(i);
        if (!b || !b->isVisible() || !b->isEnabled())
            return {};
        const QString what = m_frame.label(i);
        if (const char *reason = passedReason(b)) {
            passed << what + QStringLiteral(": ") + QString::fromUtf8(reason);
            return {};
        }
        const int t = tabIndex(i);
        freshRead(t);
        const QList<QPointer<QWidget>> changed = changeAll(t);
        m_lastWrites = pressed(i);
        if (m_lastWrites.isEmpty()) {
            passed << what + QStringLiteral(": sent no write");
            return {};
        }
        driven << what;
        if (compare(t, what).isEmpty())
            return {};
        // A value the user changed that this button does not send (with
        // only that one changed it writes no register with another value
        // than untouched) may stay as the user left it: the button again,
        // with only the values it sends changed.
        freshRead(t);
        QMap<QString, int> untouched;
        pressed(i, &untouched);
        QList<QPointer<QWidget>> sent;
        for (const QPointer<QWidget> &c : changed) {
            freshRead(t);
            const QList<QPointer<QWidget>> one{c};
            QMap<QString, int> withOne;
            if (!changeAll(t, &one).isEmpty()) {
                pressed(i, &withOne);
                if (carriesChange(untouched, withOne))
                    sent << c;
            }
        }
        freshRead(t);
        changeAll(t, &sent);
        m_lastWrites = pressed(i);
        return compare(t, what);
    }
    MainWindow *m_w;
    FrameUnderTest &m_frame;
    SimProcess &m_sim;
    ModalDialogHelper &m_dialogs;
    QTabWidget *m_tabs = nullptr;
    QSet<QWidget *> m_atOnce;
    QStringList m_lastWrites;
};

} // namespace

void rows(int part, int parts)
{
    frameOpenerRows(part, parts);
}

void sweepRow(const QString &folder, Answer answer)
{
    QFETCH(QString, opener);
    QStringList driven;
    QStringList passed;
    const QStringList faults = sweepFrame(opener, folder, answer, &driven, &passed);
    driven.removeDuplicates();
    passed.removeDuplicates();
    qInfo().noquote() << "driven:" << driven.join(QStringLiteral(", "));
    qInfo().noquote() << "passed by:" << passed.join(QStringLiteral("; "));
    for (const QString &line : faults)
        qWarning("%s", qPrintable(line));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QStringList sweepFrame(const QString &opener, const QString &folder, Answer answer, QStringList *driven,
                       QStringList *passed)
{
    // Every write of every function refused, or left unanswered; reads
    // are answered. No retries; a write left unanswered costs one short
    // time-out.
    QJsonArray faults;
    for (int function : {5, 6, 15, 16}) {
        faults << (answer == Answer::Refused ? QJsonObject{{"function", function}, {"exception", 2}}
                                             : QJsonObject{{"function", function}, {"silent", true}});
    }
    SimProcess sim;
    const int timeOut = answer == Answer::Refused ? 2000 : 300;
    QScopedPointer<MainWindow> w(
        newSafeWindow(sim, folder, {SafeUnit}, {{SafeUnit, faults}}, {{QStringLiteral("Port/TimeOut"), timeOut}}));
    if (!w)
        return {QStringLiteral("no window")};
    // The module answers every read at once here: a walk that has been
    // quiet for a fraction of a second has ended (the road's own business,
    // a write waiting for its time-out included, is waited for apart).
    setSafeReadTimeOut(200);
    ModalDialogHelper dialogs;
    FrameUnderTest frame(w.data(), opener);
    if (!frame.window())
        return {QStringLiteral("no frame")};
    auto *form = qobject_cast<ModulForm *>(frame.window());
    if (auto *walk = form && form->readsOnOpen()
                         ? form->findChild<RegisterWalk *>(QString(), Qt::FindDirectChildrenOnly) : nullptr) {
        QSignalSpy passedWalk(walk, &RegisterWalk::finished);
        passedWalk.wait(10000);
    }
    settle(sim, dialogs, frame.window());
    Sweeper sweeper(w.data(), frame, sim, dialogs);
    sweeper.run();
    *driven = sweeper.driven;
    *passed = sweeper.passed;
    return sweeper.faults;
}

} // namespace writesweep
