#include "writesweep.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QModbusClient>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <functional>

#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "qledlabel.h"
#include "registerpoll.h"
#include "registerwalk.h"
#include "safewrites.h"
#include "shownstate.h"
#include "simlog.h"
#include "simprocess.h"
#include "updatelocation.h"
#include "urlopener.h"
#include "windowfixture.h"

namespace writesweep {

namespace {

// The faults the sweep finds that are not mended yet: each is expected to
// fail (a mended one shows as an unexpected pass). `row` is the frame's
// opener or the action's text, `what` a part of the case's name
// ("window/page/control"), `answers` the answers it fails under.
struct KnownFault
{
    const char *row;
    const char *what;
    QList<Answer> answers;
    const char *reason;
};
// A row goes here as {"open4RTD", "[Входы…]/btWriteChanel",
// {Answer::Silent}, "why"}.
const QVector<KnownFault> KnownFaults = {
};

bool isWriteRequest(const SimRequest &r)
{
    return r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16;
}

QStringList writesIn(const QList<SimRequest> &requests)
{
    QStringList out;
    for (const SimRequest &r : requests) {
        if (r.unit == SafeUnit && isWriteRequest(r))
            out << simLine(r);
    }
    return out;
}

// The values a list of writes carries, by register ("c" before a coil's
// address).
QMap<QString, int> carried(const QList<SimRequest> &requests)
{
    QMap<QString, int> out;
    for (const SimRequest &r : requests) {
        if (r.unit != SafeUnit || !isWriteRequest(r))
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

// The parts of a click: its writes, once each by function and address.
struct Part
{
    int function;
    int address;
    QString hex() const { return QStringLiteral("0x%1").arg(address, 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")); }
    bool operator==(const Part &o) const { return function == o.function && address == o.address; }
};

QList<Part> partsOf(const QList<SimRequest> &requests)
{
    QList<Part> out;
    for (const SimRequest &r : requests) {
        const Part p{r.function, r.address};
        if (r.unit == SafeUnit && isWriteRequest(r) && !out.contains(p))
            out << p;
    }
    return out;
}

// A table whose cells take typing (a view over a model of its own, not a
// table widget): the user types a value into a cell of its first row (of
// the row set in "writeSweepRow", when the first one's value was not
// written), the first that was empty when the sweep first changed it (a
// new value beside the one shown). An invalid index for any other view.
QModelIndex typedCell(QAbstractItemView *view)
{
    auto *table = qobject_cast<QTableView *>(view);
    if (!table || qobject_cast<QTableWidget *>(view) || !view->model()
        || view->editTriggers() == QAbstractItemView::NoEditTriggers || view->model()->rowCount() == 0)
        return {};
    QAbstractItemModel *model = view->model();
    const char *key = "writeSweepColumn";
    if (!view->property(key).isValid()) {
        int column = -1;
        for (int c = 0; c < model->columnCount() && column < 0; ++c) {
            const QModelIndex cell = model->index(0, c);
            if (!table->isColumnHidden(c) && (model->flags(cell) & Qt::ItemIsEditable) && cell.data().toString().isEmpty())
                column = c;
        }
        view->setProperty(key, column);
    }
    const int column = view->property(key).toInt();
    if (column < 0)
        return {};
    const QModelIndex cell = model->index(view->property("writeSweepRow").toInt(), column);
    return model->flags(cell) & Qt::ItemIsEditable ? cell : QModelIndex();
}

// Types `text` into the table's cell by key presses, Return ending the
// edit.
void typeIntoCell(QAbstractItemView *view, const QModelIndex &cell, const QString &text)
{
    view->scrollTo(cell);
    const auto editor = [view]() -> QLineEdit * {
        QCoreApplication::processEvents();
        for (QLineEdit *e : view->viewport()->findChildren<QLineEdit *>()) {
            if (e->isVisible())
                return e;
        }
        return nullptr;
    };
    // A table may open the cell's editor as the cell becomes current.
    view->setCurrentIndex(cell);
    QLineEdit *edit = editor();
    if (!edit) {
        view->edit(cell);
        edit = editor();
    }
    if (!edit)
        return;
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents();
}

// A lamp whose click reaches the window (its changeState is connected):
// a control, its state its value.
bool clickedLamp(QWidget *c)
{
    struct Peek : QLedLabel
    {
        static int receiversOf(QLedLabel *led)
        {
            return (led->*(&Peek::receivers))(SIGNAL(changeState(uint)));
        }
    };
    auto *led = qobject_cast<QLedLabel *>(c);
    return led && Peek::receiversOf(led) > 0;
}

// The property that marks a tool button whose click changes only its own
// look (a lamp of a pattern the user composes, a toggle), as the sweep
// found by clicking it: true for such a value, false for a command.
const char *const LampButtonProperty = "writeSweepLampButton";

// A tool button found to be a value the user changes by a click.
bool lampButton(QWidget *c)
{
    return qobject_cast<QToolButton *>(c) && c->property(LampButtonProperty).toBool();
}

// A control whose value the user changes: a list box of more than one
// item, a spin box, a check box, a radio button, a line edit that takes
// typing, a lamp the user clicks or a tool button whose click changes its
// own look; visible and enabled.
bool changeable(QWidget *c)
{
    if (!c->isVisible() || !c->isEnabled())
        return false;
    if (clickedLamp(c) || lampButton(c))
        return true;
    if (auto *view = qobject_cast<QAbstractItemView *>(c); view && qobject_cast<QTableView *>(c)
        && !qobject_cast<QTableWidget *>(c) && view->editTriggers() != QAbstractItemView::NoEditTriggers)
        return typedCell(view).isValid();
    if (auto *view = qobject_cast<QAbstractItemView *>(c))
        return view->model() && view->model()->rowCount(view->rootIndex()) > 0;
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
// click on a check box, on a radio button that is not on or on a lamp, a
// number typed by key presses (the last digit changed; into a table's
// cell, 1 or 0).
void change(QWidget *c)
{
    if (clickedLamp(c) || lampButton(c)) {
        QTest::mouseClick(c, Qt::LeftButton);
        return;
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(c); view && typedCell(view).isValid()) {
        // A value typed into the table's cell: 1, or 0 where it holds 1
        // (both fit a coil and a register alike).
        const QModelIndex cell = typedCell(view);
        typeIntoCell(view, cell, cell.data().toString().trimmed() == QLatin1String("1") ? QStringLiteral("0")
                                                                                     : QStringLiteral("1"));
    } else if (auto *view = qobject_cast<QAbstractItemView *>(c)) {
        // The next line of a list, table or tree, clicked.
        const int rows = view->model()->rowCount(view->rootIndex());
        const int row = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
        const int next = row + 1 < rows ? row + 1 : qMax(0, row - 1);
        const QModelIndex index = view->model()->index(next, 0, view->rootIndex());
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    } else if (auto *combo = qobject_cast<QComboBox *>(c)) {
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

// What a control holds, to put it back as it was.
QVariant valueOf(QWidget *c)
{
    if (clickedLamp(c))
        return static_cast<QLedLabel *>(c)->state();
    if (auto *view = qobject_cast<QAbstractItemView *>(c))
        return view->currentIndex().isValid() ? QVariant(QPersistentModelIndex(view->currentIndex())) : QVariant();
    if (auto *combo = qobject_cast<QComboBox *>(c))
        return combo->currentIndex();
    if (auto *spin = qobject_cast<QSpinBox *>(c))
        return spin->value();
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(c))
        return spin->value();
    if (auto *button = qobject_cast<QAbstractButton *>(c))
        return button->isChecked();
    if (auto *edit = qobject_cast<QLineEdit *>(c))
        return edit->text();
    return {};
}

void setValueOf(QWidget *c, const QVariant &v)
{
    if (!v.isValid())
        return;
    if (clickedLamp(c)) {
        static_cast<QLedLabel *>(c)->setState(QLedLabel::State(v.toInt()));
        return;
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(c)) {
        const QPersistentModelIndex index = v.value<QPersistentModelIndex>();
        if (index.isValid())
            view->setCurrentIndex(index);
        return;
    }
    if (auto *combo = qobject_cast<QComboBox *>(c))
        combo->setCurrentIndex(v.toInt());
    else if (auto *spin = qobject_cast<QSpinBox *>(c))
        spin->setValue(v.toInt());
    else if (auto *spin = qobject_cast<QDoubleSpinBox *>(c))
        spin->setValue(v.toDouble());
    else if (auto *button = qobject_cast<QAbstractButton *>(c))
        button->setChecked(v.toBool());
    else if (auto *edit = qobject_cast<QLineEdit *>(c))
        edit->setText(v.toString());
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

// Whether anything receives a press of the button (a click, or its press,
// release or toggle): one that nothing receives does nothing to judge.
bool hasClickReceiver(QAbstractButton *b)
{
    struct Peek : QPushButton
    {
        static bool connected(const QObject *o, const QMetaMethod &m) { return (o->*(&Peek::isSignalConnected))(m); }
    };
    for (const QMetaMethod &m : {QMetaMethod::fromSignal(&QAbstractButton::clicked),
                                 QMetaMethod::fromSignal(&QAbstractButton::pressed),
                                 QMetaMethod::fromSignal(&QAbstractButton::released),
                                 QMetaMethod::fromSignal(&QAbstractButton::toggled)}) {
        if (Peek::connected(b, m))
            return true;
    }
    return false;
}

// Requests that go only to unit 0, every one a write: a broadcast, which
// no module answers, so that nothing tells how it ended.
bool broadcastOnly(const QList<SimRequest> &requests)
{
    bool any = false;
    for (const SimRequest &r : requests) {
        if (r.unit == SafeUnit)
            continue;
        if (r.unit != 0 || !isWriteRequest(r))
            return false;
        any = true;
    }
    return any;
}

// What the window shows, every widget as shownLines tells it, none left
// out by its name: a lamp by its state, a lamp tool button by its look
// too, and the cells of its tables. What is left out of a comparison is
// decided by what a widget does (compare: the line that tells a write's
// end, a lamp that blinks on its own).
QStringList sweptState(QWidget *window)
{
    QStringList lines;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // A lamp shows its state: on, off, or no bit at all ("-", gray);
        // an unnamed one is told by its text (the bit's number).
        if (auto *led = qobject_cast<QLedLabel *>(w)) {
            lines << QStringLiteral("QLedLabel %1 %2")
                         .arg(led->objectName().isEmpty() ? QLatin1Char('#') + led->text() : led->objectName(),
                              led->state() == QLedLabel::StateOn    ? QStringLiteral("on")
                              : led->state() == QLedLabel::StateOff ? QStringLiteral("off")
                                                                    : QStringLiteral("-"));
            continue;
        }
        // A lamp tool button shows its state by its look.
        if (lampButton(w))
            lines << QStringLiteral("QToolButton %1 look:%2").arg(w->objectName(), w->styleSheet());
        lines << shownLines(w);
    }
    // The cells of a table over a model of its own, one line each, named
    // by the cell: "-" in one is a value not known.
    for (QTableView *table : window->findChildren<QTableView *>()) {
        QAbstractItemModel *model = table->model();
        if (qobject_cast<QTableWidget *>(table) || !model)
            continue;
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c = 0; c < model->columnCount(); ++c) {
                lines << QStringLiteral("QTableView %1[%2,%3] %4")
                             .arg(table->objectName())
                             .arg(r)
                             .arg(c)
                             .arg(model->index(r, c).data().toString());
            }
        }
    }
    return lines;
}

// The key of a line of sweptState: the widget's class and name.
QString lineKey(const QString &line)
{
    return line.section(QLatin1Char(' '), 0, 1);
}

// The lines that tell how a write ended: a named label or read-only field
// whose text names a register the write went to ("Не записано … 0x0A01").
// They tell of the request itself, not of a value the module holds, and
// are judged on their own (they must name a failed write).
QSet<QString> outcomeLines(QWidget *window, const QStringList &registers)
{
    QSet<QString> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        QString text;
        if (qobject_cast<QLedLabel *>(w) || w->objectName().isEmpty())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(w); edit && edit->isReadOnly())
            text = edit->text();
        for (const QString &r : registers) {
            if (!text.isEmpty() && text.contains(r, Qt::CaseInsensitive))
                out << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
        }
    }
    return out;
}

// The widget a line of sweptState stands for: "Class name value".
QString lineName(const QString &line)
{
    return line.section(QLatin1Char(' '), 1, 1);
}

// A control that keeps the user's entry after a write the module did not
// take shows that it was not written: its look (style sheet, tool tip) is
// not the look it had.
struct Look
{
    QString style;
    QString tip;
    bool operator==(const Look &o) const { return style == o.style && tip == o.tip; }
};

QMap<QString, Look> looks(QWidget *window)
{
    QMap<QString, Look> out;
    for (QWidget *c : window->findChildren<QWidget *>()) {
        // A label's style sheet is what it shows (a lamp's state, an
        // alarm's colour), no mark: only a control keeps a user's entry;
        // nor is a lamp tool button's.
        if (!c->objectName().isEmpty()) {
            const bool shows = qobject_cast<QLabel *>(c) || lampButton(c);
            out.insert(c->objectName(), Look{shows ? QString() : c->styleSheet(), c->toolTip()});
        }
    }
    return out;
}

// The texts a window shows on its lines: labels, read-only fields, text
// views and lists.
QString windowTexts(QWidget *window)
{
    QStringList out;
    for (QWidget *c : window->findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(c))
            out << label->text() << label->toolTip();
        else if (auto *edit = qobject_cast<QLineEdit *>(c))
            out << edit->text();
        else if (auto *text = qobject_cast<QTextEdit *>(c))
            out << text->toPlainText();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(c))
            out << plain->toPlainText();
        else if (auto *list = qobject_cast<QListWidget *>(c)) {
            for (int i = 0; i < list->count(); ++i)
                out << list->item(i)->text();
        }
    }
    return out.join(QLatin1Char('\n'));
}

// What a press turned out to be.
enum class Kind {
    Unknown,
    Gone,         // the window is gone
    Leaves,       // it hid the window
    Reconnects,   // the line went down and up
    Remakes,      // the window made its pages afresh (another address)
    OtherAddress, // it talked to another address
    File,         // a file dialog opened
    Opens,        // another window opened (swept on its own)
    Writes,
    Reads,        // only reads went out
    Nothing,
};

QString passReason(Kind k)
{
    switch (k) {
    case Kind::Gone: return QStringLiteral("closes the window");
    case Kind::Leaves: return QStringLiteral("leaves the window");
    case Kind::Reconnects: return QStringLiteral("reconnects the line");
    case Kind::Remakes: return QStringLiteral("moves the window to the address typed (makes its pages afresh)");
    case Kind::OtherAddress: return QStringLiteral("talks to another address than the window's module");
    case Kind::File: return QStringLiteral("opens a file dialog, no write to the module");
    case Kind::Opens: return QStringLiteral("opens another window (swept on its own)");
    case Kind::Reads: return QStringLiteral("a read: puts only reads on the line");
    case Kind::Nothing: return QStringLiteral("sent no write");
    default: return QString();
    }
}

// Keeps a window's own hide handling out while a press is tried: a press
// that leaves the window hides it, and the window is shown again as it
// was, with nothing that a window does as it closes (stop its reads, end
// its writes) done.
class HideKeeper : public QObject
{
public:
    explicit HideKeeper(QWidget *window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }
    ~HideKeeper() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return watched == m_window && event->type() == QEvent::Hide;
    }

private:
    QPointer<QWidget> m_window;
};

class WindowSweep;
QJsonArray faultsFor(Answer answer);

// What a sweep row found and went through; the fallback of the dialogs.
class Explorer
{
public:
    Explorer(MainWindow *w, SimProcess &sim, ModalDialogHelper &dialogs, Answer answer)
        : w(w), sim(sim), dialogs(dialogs), answer(answer)
    {
        dialogs.setFallback([this](QWidget *d) { return onDialog(d); });
        if (QModbusClient *client = w->modbusDevice())
            QObject::connect(client, &QModbusDevice::stateChanged, client, [this] { ++stateChanges; });
    }
    ~Explorer() { dialogs.setFallback({}); }

    MainWindow *w;
    SimProcess &sim;
    ModalDialogHelper &dialogs;
    Answer answer;
    QStringList faults;
    QStringList driven;
    QStringList passed;
    QStringList windows;
    int windowsOpened = 0;
    int fileDialogs = 0;
    int stateChanges = 0;
    // The frames of the openers' tables (class and tab titles): each has a
    // row of its own.
    QSet<QString> tableFrames;
    int depth = 0;
    // What each press was, by key, as the sweep found it.
    QMap<QString, Kind> kinds;
    // The clicks and controls run with one part refused.
    QSet<QString> several;
    // The second pass of a one-part-refused sweep: the module holds other
    // values (valueCommands), so that a click whose writes depend on what
    // the module reports (a flag set) may send more of them. The windows
    // are opened afresh on those values: once to find the clicks that then
    // send several writes, not run so before (`otherSeveral`), then once
    // for each part of such a click to refuse (`onlyKey`, `onlyPart`), as
    // a click that was taken has changed what the module holds.
    bool otherValues = false;
    QMap<QString, QList<Part>> otherSeveral;
    QString onlyKey;
    Part onlyPart{0, 0};
    // The presses that sent no write, as the sweep found them.
    QStringList nothing;
    // The commands of the last menu closed unanswered.
    QStringList menuActions;
    // A chooser (a dialog opened with a list box that has no line picked)
    // whose accepting press opens the next window: the window it opened
    // may write nothing on the line picked (a module whose registers are
    // all read-only), and is opened again through the chooser's next
    // lines, only the presses that sent nothing swept there.
    struct Chooser
    {
        QString window;                   // the chooser's signature
        QString accept;                   // its accepting press's key
        QList<QPair<QString, int>> picks; // the list boxes picked, by name, and their lines
        QList<QPair<QString, QVariant>> values; // what its other controls held, by name
    };
    Chooser chooser;
    bool chooserAccepted = false;
    // The window the chooser's press opened, and its presses that sent no
    // write.
    QString chosenWindow;
    QStringList chosenNothing;
    // While opened again: the lines `chooserStep` after those picked, and
    // the line picked then (empty when the list has no such line).
    int chooserStep = 0;
    QString chooserLine;

    void forgetSeen() { m_seen.clear(); }

    void sweepWindow(QWidget *window, const QString &name);

    // Runs `open` (it opens the windows again) with the module holding
    // the other values: to find the clicks, then for each part to refuse;
    // then puts the module's values back.
    void withOtherValues(const std::function<void()> &open)
    {
        const auto once = [&] {
            for (const QString &line : valueCommands(SafeUnit, true))
                sim.command(line);
            m_seen.clear();
            open();
        };
        otherValues = true;
        otherSeveral.clear();
        once();
        const QMap<QString, QList<Part>> found = otherSeveral;
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            QList<Part> tried = it.value();
            // The first, the second and the last part stand for the others.
            if (tried.size() > 3)
                tried = {tried.at(0), tried.at(1), tried.last()};
            for (const Part &part : qAsConst(tried)) {
                onlyKey = it.key();
                onlyPart = part;
                once();
            }
        }
        onlyKey.clear();
        otherValues = false;
        for (const QString &line : valueCommands(SafeUnit, false))
            sim.command(line);
    }

    static QString signature(QWidget *window)
    {
        QStringList parts{QString::fromLatin1(window->metaObject()->className())};
        if (auto *tabs = window->findChild<QTabWidget *>()) {
            for (int i = 0; i < tabs->count(); ++i)
                parts << tabs->tabText(i) + QLatin1Char(':') + QString::fromLatin1(tabs->widget(i)->metaObject()->className());
        }
        return parts.join(QLatin1Char('|'));
    }

private:
    QSet<QString> m_seen;

    bool onDialog(QWidget *d)
    {
        if (auto *box = qobject_cast<QMessageBox *>(d)) {
            // A question before a write is answered as a user who wants
            // the write.
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->close();
            return true;
        }
        if (auto *input = qobject_cast<QInputDialog *>(d)) {
            // The address prompt: the module's.
            if (input->inputMode() == QInputDialog::IntInput)
                input->setIntValue(SafeUnit);
            input->accept();
            return true;
        }
        if (qobject_cast<QFileDialog *>(d)) {
            ++fileDialogs;
            static_cast<QDialog *>(d)->reject();
            return true;
        }
        if (auto *menu = qobject_cast<QMenu *>(d)) {
            menuActions.clear();
            for (QAction *a : menu->actions()) {
                if (!a->isSeparator() && !a->menu() && a->isEnabled())
                    menuActions << a->text().remove(QLatin1Char('&')).simplified();
            }
            d->close();
            return true;
        }
        ++windowsOpened;
        const QString sig = signature(d);
        const QString key = QString::fromLatin1(d->metaObject()->className()) + QStringLiteral(" \"")
                            + d->windowTitle() + QLatin1Char('"');
        if (tableFrames.contains(sig)) {
            passed << key + QStringLiteral(": a frame of the openers' tables, swept in its own row");
            return true;
        }
        // Opened again through a chooser: only the chooser and its window.
        if (chooserStep > 0 && sig != chooser.window && sig != chosenWindow)
            return true;
        if (m_seen.contains(sig) || depth >= 3)
            return true;
        m_seen.insert(sig);
        const bool chosen = chooserAccepted && chooserStep == 0 && sig != chooser.window;
        chooserAccepted = false;
        const int before = nothing.size();
        sweepWindow(d, key);
        if (chosen) {
            chosenWindow = sig;
            chosenNothing = nothing.mid(before);
            chosenNothing.removeDuplicates();
        }
        return true;
    }
};

class WindowSweep
{
public:
    WindowSweep(Explorer &x, QWidget *window, const QString &name)
        : x(x), m_win(window), m_name(name)
    {
    }

    void run()
    {
        x.windows << m_name;
        auto *form = qobject_cast<ModulForm *>(m_win.data());
        if (auto *walk = form && form->readsOnOpen()
                             ? form->findChild<RegisterWalk *>(QString(), Qt::FindDirectChildrenOnly) : nullptr) {
            QSignalSpy passedWalk(walk, &RegisterWalk::finished);
            passedWalk.wait(10000);
        }
        settleNow();
        if (x.chooserStep > 0) {
            const QString sig = Explorer::signature(m_win);
            if (sig == x.chooser.window) {
                chooseNext();
                return;
            }
            if (sig == x.chosenWindow) {
                // Only the presses that sent nothing on the line picked
                // first, as the window was found then.
                m_kinds = x.kinds;
                const int count = pages().size();
                for (int i = 1; i <= count && m_win; ++i)
                    buttons(i % count);
                return;
            }
        }
        pickLines();
        remember();
        if (x.otherValues) {
            severalWithOtherValues();
            return;
        }
        // Every page, inner tab pages included, the window's own last: a
        // press there may leave the window.
        const int count = pages().size();
        for (int i = 1; i <= count && m_win; ++i) {
            const int page = i % count;
            probe(page);
            atOnce(page);
            buttons(page);
        }
        unjudgedButtons();
        for (auto it = m_kinds.cbegin(); it != m_kinds.cend(); ++it)
            x.kinds.insert(it.key(), it.value());
        // A dialog that a press accepted is accepted again, as it was
        // opened, so that what it opens is swept too.
        if (m_win && m_accepting) {
            const QList<QPair<QPointer<QWidget>, QVariant>> picked = restoreAccepted();
            m_win->show();
            QCoreApplication::processEvents();
            noteChooser(picked);
            if (m_accepting)
                m_accepting->click();
        }
    }

    // A dialog whose accepting press took a line picked in a list box it
    // opened with none picked is a chooser: what opened the window it
    // leads to, to open it again through the next lines.
    void noteChooser(const QList<QPair<QPointer<QWidget>, QVariant>> &picked)
    {
        Explorer::Chooser c{Explorer::signature(m_win), QString(), {}, {}};
        for (QWidget *w : m_win->findChildren<QWidget *>()) {
            if (!qobject_cast<QAbstractItemView *>(w) && valueOf(w).isValid())
                c.values << qMakePair(nameOf(w, m_win), valueOf(w));
        }
        for (const auto &p : picked) {
            if (p.first && qobject_cast<QComboBox *>(p.first.data()))
                c.picks << qMakePair(nameOf(p.first, m_win), p.second.toInt());
        }
        const int count = pages().size();
        for (int page = 0; page < count && c.accept.isEmpty(); ++page) {
            for (const auto &b : buttonsOf(page)) {
                if (b.second == m_accepting)
                    c.accept = b.first;
            }
        }
        show(0);
        if (c.picks.isEmpty() || c.accept.isEmpty())
            return;
        x.chooser = c;
        x.chooserAccepted = true;
    }

    // The chooser opened again: the lines `chooserStep` after those picked
    // first, then its accepting press.
    void chooseNext()
    {
        // What the chooser held when it was accepted first (a window it
        // opened may have changed what it opens with since).
        for (QWidget *w : m_win->findChildren<QWidget *>()) {
            for (const auto &v : qAsConst(x.chooser.values)) {
                if (v.first == nameOf(w, m_win))
                    setValueOf(w, v.second);
            }
        }
        QCoreApplication::processEvents();
        QStringList lines;
        for (const auto &pick : qAsConst(x.chooser.picks)) {
            QComboBox *box = nullptr;
            for (QComboBox *each : m_win->findChildren<QComboBox *>()) {
                if (nameOf(each, m_win) == pick.first)
                    box = each;
            }
            const int line = pick.second + x.chooserStep;
            if (!box || line >= box->count())
                return;
            box->setCurrentIndex(line);
            lines << box->currentText();
        }
        const int count = pages().size();
        for (int page = 0; page < count && m_win; ++page) {
            for (const auto &b : buttonsOf(page)) {
                if (b.first == x.chooser.accept && b.second) {
                    x.chooserLine = lines.join(QStringLiteral(", "));
                    b.second->click();
                    return;
                }
            }
        }
    }

private:
    struct Page
    {
        QList<QPair<QPointer<QTabWidget>, int>> path;
        QPointer<QWidget> widget;
        QString name;
    };

    Explorer &x;
    QPointer<QWidget> m_win;
    QString m_name;
    QMap<QString, Kind> m_kinds;            // button key -> what it is
    QSet<QWidget *> m_atOnce;
    QSet<QWidget *> m_addressControls;
    // The lists and trees whose picked line aims the window's commands, and
    // the other lines of its trees that a command may aim at.
    QSet<QWidget *> m_picked;
    QList<QPair<QPointer<QTreeView>, QPersistentModelIndex>> m_treeLines;
    QList<QPair<QPointer<QWidget>, QVariant>> m_initial;
    QPointer<QPushButton> m_accepting;
    QList<QPair<QPointer<QWidget>, QVariant>> m_accepted;
    QStringList m_lastWrites;
    QStringList m_before;                   // before the change, for a window with no read
    QSet<QString> m_blinking;               // lines that change on their own (sweptState keys)
    QSet<QString> m_judged;                 // buttons whose press was run as a case
    // Presses run as a case that sent nothing whatever the sweep changed:
    // tried again in the states the window's own presses lead to.
    QList<QPair<int, QString>> m_unwritten;

    // The tab page that holds `c` nearest, or the window.
    QWidget *pageOf(QWidget *c) const
    {
        for (QWidget *p = c->parentWidget(); p && p != m_win; p = p->parentWidget()) {
            QWidget *stack = p->parentWidget();
            if (qobject_cast<QStackedWidget *>(stack) && qobject_cast<QTabWidget *>(stack->parentWidget()))
                return p;
        }
        return m_win;
    }

    QList<Page> pages() const
    {
        QList<Page> out;
        if (!m_win)
            return out;
        out << Page{{}, m_win, m_name};
        for (int k = 0; k < out.size(); ++k) {
            const Page parent = out.at(k);
            if (!parent.widget)
                continue;
            for (QTabWidget *tw : parent.widget->findChildren<QTabWidget *>()) {
                if (pageOf(tw) != parent.widget)
                    continue;
                for (int i = 0; i < tw->count(); ++i) {
                    Page p{parent.path, tw->widget(i), parent.name + QLatin1Char('/') + tw->tabText(i).trimmed()};
                    p.path << qMakePair(QPointer<QTabWidget>(tw), i);
                    out << p;
                }
            }
        }
        return out;
    }

    Page show(int page)
    {
        const QList<Page> all = pages();
        const Page p = all.value(page);
        for (const auto &step : p.path) {
            if (step.first)
                step.first->setCurrentIndex(step.second);
        }
        QCoreApplication::processEvents();
        return p;
    }

    QList<QPointer<QWidget>> controls(int page)
    {
        const Page p = show(page);
        QList<QPointer<QWidget>> out;
        if (!p.widget)
            return out;
        QSet<QWidget *> radioGroups;
        for (QWidget *c : p.widget->findChildren<QWidget *>()) {
            if (pageOf(c) != p.widget || !changeable(c) || m_addressControls.contains(c) || m_picked.contains(c))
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

    QString keyOf(QPushButton *b, const QList<QPushButton *> &all) const
    {
        const auto name = [](QPushButton *o) {
            return o->objectName().isEmpty() ? QLatin1Char('"') + o->text().simplified() + QLatin1Char('"')
                                             : o->objectName();
        };
        int nth = 0;
        for (QPushButton *o : all) {
            if (o == b)
                break;
            if (name(o) == name(b))
                ++nth;
        }
        return name(b) + (nth ? QLatin1Char('#') + QString::number(nth) : QString());
    }

    // The push buttons of page `page` that `keep` takes, by key (a key
    // counts every push button of the page, taken or not).
    QList<QPair<QString, QPointer<QPushButton>>> pageButtons(int page, const std::function<bool(QPushButton *)> &keep)
    {
        const Page p = show(page);
        QList<QPair<QString, QPointer<QPushButton>>> out;
        if (!p.widget)
            return out;
        QList<QPushButton *> all;
        for (QPushButton *b : p.widget->findChildren<QPushButton *>()) {
            if (pageOf(b) == p.widget)
                all << b;
        }
        for (QPushButton *b : all) {
            if (keep(b))
                out << qMakePair(p.name + QLatin1Char('/') + keyOf(b, all), QPointer<QPushButton>(b));
        }
        return out;
    }

    // The push buttons of a page, visible and enabled, by key.
    QList<QPair<QString, QPointer<QPushButton>>> buttonsOf(int page)
    {
        return pageButtons(page, [](QPushButton *b) { return b->isVisible() && b->isEnabled(); });
    }

    QPointer<QPushButton> button(int page, const QString &key)
    {
        for (const auto &b : buttonsOf(page)) {
            if (b.first == key)
                return b.second;
        }
        return nullptr;
    }

    QList<QPair<QPointer<QWidget>, QVariant>> values() const
    {
        QList<QPair<QPointer<QWidget>, QVariant>> out;
        for (QWidget *c : m_win->findChildren<QWidget *>()) {
            if (valueOf(c).isValid())
                out << qMakePair(QPointer<QWidget>(c), valueOf(c));
        }
        return out;
    }

    // A window whose commands aim at a picked line (a module and one of
    // its registers, in lists or a tree) sends nothing before a pick: the
    // user's clicks pick one. In each list in view, the line that leaves
    // the most push buttons enabled, then the most lines in the other
    // lists (the first of those); in each tree, the first line under the
    // first line that has any (the first lines under the others are tried
    // by a command that sends nothing on it). A list a click filled anew
    // is picked again in the next round. When no click changed anything,
    // the lines of a list whose clicks change nothing are opened by a
    // double click (a module type put on the line, its address asked: the
    // module's) until one does. The picked views are left as picked: no
    // change of the window's controls clicks another line in them. The
    // frames have no such lists.
    void pickLines()
    {
        if (qobject_cast<ModulForm *>(m_win.data()))
            return;
        QMap<QAbstractItemView *, QString> seen;
        QList<QPointer<QAbstractItemView>> inert;
        bool changedAny = false;
        int opened = 0;
        for (int round = 0; round < 16 && m_win; ++round) {
            bool any = false;
            QList<QPointer<QAbstractItemView>> views;
            for (QAbstractItemView *view : m_win->findChildren<QAbstractItemView *>())
                views << view;
            for (const QPointer<QAbstractItemView> &view : qAsConst(views)) {
                if (!m_win || !view || !view->isVisible() || !view->isEnabled() || !view->model()
                    || view->model()->rowCount(view->rootIndex()) == 0 || seen.value(view) == linesOf(view))
                    continue;
                if (auto *tree = qobject_cast<QTreeView *>(view)) {
                    changedAny = pickInTree(tree) || changedAny;
                } else if (qobject_cast<QListView *>(view)) {
                    const bool differs = pickInList(view);
                    changedAny = changedAny || differs;
                    if (view && !differs && view->model()->rowCount(view->rootIndex()) > 1 && !inert.contains(view))
                        inert << view;
                } else {
                    continue;
                }
                if (!view)
                    continue;
                m_picked.insert(view);
                seen.insert(view, linesOf(view));
                any = true;
            }
            if (any || !m_win || changedAny)
                continue;
            QAbstractItemView *open = nullptr;
            for (const QPointer<QAbstractItemView> &v : qAsConst(inert)) {
                if (!open && v && v->isVisible())
                    open = v;
            }
            if (!open || opened >= qMin(open->model()->rowCount(open->rootIndex()), 10))
                break;
            const QModelIndex index = open->model()->index(opened++, 0, open->rootIndex());
            open->scrollTo(index);
            QTest::mouseDClick(open->viewport(), Qt::LeftButton, Qt::NoModifier, open->visualRect(index).center());
            settleNow();
        }
    }

    static QString linesOf(QAbstractItemView *view)
    {
        QStringList lines;
        QAbstractItemModel *model = view->model();
        for (int row = 0; model && row < model->rowCount(view->rootIndex()); ++row)
            lines << model->index(row, 0, view->rootIndex()).data().toString();
        return lines.join(QLatin1Char('\n'));
    }

    void clickLine(QAbstractItemView *view, const QModelIndex &index)
    {
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
        settleNow();
    }

    // What a click left: the push buttons enabled, then the lines of the
    // other lists.
    QPair<int, int> clickLeft(QAbstractItemView *view) const
    {
        int buttons = 0;
        for (QPushButton *b : m_win->findChildren<QPushButton *>())
            buttons += b->isEnabled() ? 1 : 0;
        int lines = 0;
        for (QAbstractItemView *other : m_win->findChildren<QAbstractItemView *>()) {
            if (other != view && other->isVisible() && other->model())
                lines += other->model()->rowCount(other->rootIndex());
        }
        return {buttons, lines};
    }

    // Picks the first line under the first line that has any; the first
    // line under each of the others is kept to be tried later. False when
    // no line has any under it (the first line picked).
    bool pickInTree(QTreeView *view)
    {
        QAbstractItemModel *model = view->model();
        bool picked = false;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex parent = model->index(row, 0, view->rootIndex());
            if (model->rowCount(parent) == 0)
                continue;
            if (picked) {
                m_treeLines << qMakePair(QPointer<QTreeView>(view), QPersistentModelIndex(model->index(0, 0, parent)));
                continue;
            }
            view->expand(parent);
            QCoreApplication::processEvents();
            clickLine(view, model->index(0, 0, parent));
            m_treeLines.prepend(qMakePair(QPointer<QTreeView>(view), QPersistentModelIndex(model->index(0, 0, parent))));
            picked = true;
        }
        if (!picked)
            clickLine(view, model->index(0, 0, view->rootIndex()));
        return picked;
    }

    // Whether a click on a line of the list changed what the window
    // offers.
    bool pickInList(QAbstractItemView *view)
    {
        QAbstractItemModel *model = view->model();
        const int rows = qMin(model->rowCount(view->rootIndex()), 40);
        int best = -1;
        QPair<int, int> most{-1, -1};
        bool differs = false;
        for (int row = 0; row < rows && m_win && view->isVisible(); ++row) {
            clickLine(view, model->index(row, 0, view->rootIndex()));
            const QPair<int, int> left = m_win ? clickLeft(view) : QPair<int, int>();
            differs = differs || (best >= 0 && left != most);
            if (left > most) {
                most = left;
                best = row;
            }
        }
        if (m_win && view->isVisible() && best >= 0 && best != rows - 1)
            clickLine(view, model->index(best, 0, view->rootIndex()));
        return differs;
    }

    void remember()
    {
        m_initial = values();
    }

    // As the window opened, but a choice it opened without (nothing
    // picked, nothing typed) as it was when a press accepted the window.
    QList<QPair<QPointer<QWidget>, QVariant>> restoreAccepted()
    {
        QList<QPair<QPointer<QWidget>, QVariant>> picked;
        restore();
        for (int i = 0; i < m_initial.size() && i < m_accepted.size(); ++i) {
            const QVariant first = m_initial.at(i).second;
            const bool none = (first.type() == QVariant::Int && first.toInt() < 0
                               && qobject_cast<QComboBox *>(m_initial.at(i).first.data()))
                              || (first.type() == QVariant::String && first.toString().isEmpty());
            if (none && m_accepted.at(i).first == m_initial.at(i).first && m_accepted.at(i).first) {
                setValueOf(m_accepted.at(i).first, m_accepted.at(i).second);
                picked << m_accepted.at(i);
            }
        }
        QCoreApplication::processEvents();
        return picked;
    }

    void restore()
    {
        for (const auto &v : qAsConst(m_initial)) {
            if (v.first)
                setValueOf(v.first, v.second);
        }
        QCoreApplication::processEvents();
    }

    // The user's entries as the window opened, before a case that must not
    // depend on what earlier cases left in them (a count typed that bars a
    // write); only where a fresh read follows and shows the module again.
    void restoreEntries()
    {
        if (hasRead())
            restore();
    }

    void settleNow()
    {
        if (!m_win)
            return;
        settle(x.sim, x.dialogs, m_win);
        // The follow-up reads a write's end hands over. A road still busy
        // that long after (a write's time-out is 2 s at most here) holds a
        // request it never ends: a fault, and what the window shows then
        // proves nothing.
        if (!QTest::qWaitFor([this] { return roadIdle(*x.w); }, 20000))
            noteOnce(m_name + QStringLiteral(": the request road was still busy 20 s after a press"));
        if (m_win)
            settle(x.sim, x.dialogs, m_win);
    }

    // A fault of the window as a whole, once however often it is seen.
    void noteOnce(const QString &fault)
    {
        if (!x.faults.contains(fault))
            x.faults << fault;
    }

    // Clicks and tells what the press was; a press that left the window,
    // moved it or reconnected is undone.
    Kind click(const QPointer<QPushButton> &b) { return click(QPointer<QAbstractButton>(b.data())); }

    Kind click(const QPointer<QAbstractButton> &b)
    {
        // A press owns only what it sends: what a change before it sent (a
        // control that writes at once, a read-back) has ended first.
        settleNow();
        if (!b || !m_win)
            return Kind::Unknown;
        const int opened = x.windowsOpened;
        const int files = x.fileDialogs;
        const int states = x.stateChanges;
        QList<QPointer<QWidget>> before;
        for (const Page &p : pages())
            before << p.widget;
        const QList<QPair<QPointer<QWidget>, QVariant>> shown = values();
        // What a change before the press set going (a filter that reads
        // its registers afresh) ends first: the press is told by what it
        // sends itself.
        bool walking = false;
        for (const RegisterWalk *walk : m_win->findChildren<RegisterWalk *>())
            walking = walking || walk->isRunning();
        if (walking || !roadIdle(*x.w))
            settleNow();
        if (!b || !m_win)
            return Kind::Unknown;
        x.sim.clearLog();
        {
            HideKeeper keeper(m_win);
            b->click();
            settleNow();
        }
        if (!m_win)
            return Kind::Gone;
        if (!m_win->isVisible()) {
            auto *dialog = qobject_cast<QDialog *>(m_win.data());
            if (dialog && dialog->result() == QDialog::Accepted && !m_accepting && qobject_cast<QPushButton *>(b.data())) {
                m_accepting = qobject_cast<QPushButton *>(b.data());
                m_accepted = shown;
            }
            m_win->show();
            QCoreApplication::processEvents();
            return Kind::Leaves;
        }
        if (x.stateChanges != states) {
            if (!QTest::qWaitFor([this] {
                    return x.w->modbusDevice() && x.w->modbusDevice()->state() == QModbusDevice::ConnectedState;
                }, 15000))
                noteOnce(m_name + QLatin1Char('/') + (b ? b->objectName() : QString())
                         + QStringLiteral(": the connection was not back 15 s after the press"));
            settleNow();
            return Kind::Reconnects;
        }
        bool remade = false;
        for (const auto &w : before)
            remade = remade || !w;
        const bool outside = !requestsOutside(x.sim.requests(), SafeUnit).isEmpty();
        if (remade || outside) {
            // Back to the module: the values as they were, the same press.
            restore();
            if (b) {
                x.sim.clearLog();
                b->click();
                settleNow();
            }
            // Still elsewhere: the window's own address field has not been
            // set to the module's yet.
            if (!remade && qobject_cast<QPushButton *>(b.data()) && m_win && aim(qobject_cast<QPushButton *>(b.data()))) {
                remember();
                return click(b);
            }
            remember();
            return remade ? Kind::Remakes : Kind::OtherAddress;
        }
        if (x.fileDialogs != files)
            return Kind::File;
        if (x.windowsOpened != opened)
            return Kind::Opens;
        const QList<SimRequest> requests = x.sim.requests();
        if (!writesIn(requests).isEmpty())
            return Kind::Writes;
        return requests.isEmpty() ? Kind::Nothing : Kind::Reads;
    }

    // With the module holding other values: every button of every page
    // that may write, pressed as the window shows the module; a click that
    // sends several writes and was not run so with the first values is
    // noted. Or, in a window opened afresh for it, that click run with
    // one part refused.
    void severalWithOtherValues()
    {
        m_kinds = x.kinds;
        const int count = pages().size();
        for (int i = 1; i <= count && m_win; ++i) {
            const int page = i % count;
            for (const auto &b : buttonsOf(page)) {
                const QString key = b.first;
                if (!x.onlyKey.isEmpty()) {
                    if (key != x.onlyKey)
                        continue;
                    retried(key, [&]() -> QStringList {
                        return partRefused(page, key, {x.onlyPart}, [&] {
                            if (QPointer<QPushButton> again = button(page, key))
                                again->click();
                        });
                    });
                    return;
                }
                const Kind k = m_kinds.value(key, Kind::Unknown);
                if ((k != Kind::Writes && k != Kind::Nothing && k != Kind::Unknown) || x.several.contains(key)
                    || x.otherSeveral.contains(key))
                    continue;
                freshRead(page);
                if (click(button(page, key)) != Kind::Writes)
                    continue;
                const QList<Part> parts = partsOf(x.sim.requests());
                if (parts.size() < 2)
                    continue;
                x.otherSeveral.insert(key, parts);
                x.driven << key + QStringLiteral(" (the module's other values)");
                if (!m_win)
                    return;
            }
        }
    }

    // A tool window that asks its module's address in a field of its own
    // (not a frame, which opens on its module): the spin box that shows the
    // address the press went to takes the module's, typed, when the press
    // then goes to the module; it is left so from then on. False when no
    // such field was found.
    bool aim(const QPointer<QPushButton> &b)
    {
        if (qobject_cast<ModulForm *>(m_win.data()))
            return false;
        QSet<int> units;
        for (const SimRequest &r : x.sim.requests())
            units.insert(r.unit);
        units.remove(SafeUnit);
        for (const QPointer<QSpinBox> spin : m_win->findChildren<QSpinBox *>()) {
            if (!b || !m_win)
                return false;
            if (!spin || !spin->isEnabled() || spin->isReadOnly() || !units.contains(spin->value())
                || spin->minimum() > SafeUnit || spin->maximum() < SafeUnit || m_addressControls.contains(spin))
                continue;
            const int was = spin->value();
            QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(spin, QString::number(SafeUnit));
            QCoreApplication::processEvents();
            if (spin->value() != SafeUnit) {
                spin->setValue(was);
                continue;
            }
            x.sim.clearLog();
            b->click();
            settleNow();
            if (b && m_win && requestsOutside(x.sim.requests(), SafeUnit).isEmpty()) {
                m_addressControls.insert(spin);
                x.passed << m_name + QLatin1Char('/') + nameOf(spin, m_win) + QStringLiteral(": the module's address, typed");
                return true;
            }
            if (spin)
                spin->setValue(was);
        }
        return false;
    }

    bool passedOver(Kind k) const
    {
        return k != Kind::Writes && k != Kind::Nothing && k != Kind::Unknown;
    }

    // Each button of the page pressed once, every control of the page
    // changed before: what it does. A read puts only reads on the line
    // whatever the user changed.
    // Buttons that a read enables or shows are tried once it has read.
    void probe(int page)
    {
        lampButtons(page);
        for (bool more = true; more && m_win;) {
            more = false;
            for (const auto &b : buttonsOf(page)) {
                if (m_kinds.contains(b.first))
                    continue;
                more = true;
                changeAll(page);
                const Kind k = click(b.second);
                m_kinds.insert(b.first, k);
                if (passedOver(k) && k != Kind::Remakes && k != Kind::OtherAddress)
                    x.passed << b.first + QStringLiteral(": ") + passReason(k);
                if (!m_win)
                    return;
            }
        }
    }

    // The tool buttons of the page that something listens to, each
    // clicked once: one whose click changes its own look and does nothing
    // else (sends nothing, opens nothing, stays in the window) is a value
    // the user changes (a lamp of a pattern the user composes, a toggle),
    // clicked again to look as before; any other is a command, passed over
    // as a push button's press would be.
    void lampButtons(int page)
    {
        const Page p = show(page);
        QList<QPointer<QToolButton>> found;
        for (QToolButton *b : p.widget ? p.widget->findChildren<QToolButton *>() : QList<QToolButton *>()) {
            // Not a part of another widget (a tab bar's scroll arrows, a
            // field's clear button, a tool bar's extension arrow), nor an
            // action's or a menu's.
            const bool part = qobject_cast<QTabBar *>(b->parentWidget()) || qobject_cast<QLineEdit *>(b->parentWidget())
                              || qobject_cast<QToolBar *>(b->parentWidget());
            if (pageOf(b) == p.widget && b->isVisible() && b->isEnabled() && !part && !b->defaultAction() && !b->menu()
                && !b->property(LampButtonProperty).isValid() && hasClickReceiver(b))
                found << b;
        }
        const auto lookOf = [](QToolButton *b) {
            return QStringList{b->styleSheet(), b->text(), QString::number(b->isChecked()),
                               QString::number(b->icon().cacheKey())};
        };
        for (const QPointer<QToolButton> &b : qAsConst(found)) {
            if (!b || !m_win)
                return;
            show(page);
            const QString what = p.name + QLatin1Char('/') + nameOf(b, m_win);
            const QStringList before = lookOf(b);
            const Kind k = click(QPointer<QAbstractButton>(b.data()));
            if (!b || !m_win)
                return;
            const bool lamp = k == Kind::Nothing && lookOf(b) != before;
            b->setProperty(LampButtonProperty, lamp);
            if (lamp) {
                click(QPointer<QAbstractButton>(b.data()));
                x.passed << what + QStringLiteral(": a tool button whose click changes only its look: a value the user changes");
            } else {
                x.passed << what + QStringLiteral(": a tool button's command, not a value: ")
                                + (passedOver(k)        ? passReason(k)
                                   : k == Kind::Writes ? QStringLiteral("writes at its click, not driven")
                                                       : QStringLiteral("sends nothing, its look stays"));
            }
        }
    }

    bool hasRead() const
    {
        for (auto it = m_kinds.cbegin(); it != m_kinds.cend(); ++it) {
            if (it.value() == Kind::Reads)
                return true;
        }
        return false;
    }

    // Presses every read button of the window itself, of the pages that
    // hold page `page` and of the page, and waits until the module has
    // settled. A window with no read of its own is taken as it shows now.
    void freshRead(int page)
    {
        const QList<Page> all = pages();
        const Page target = all.value(page);
        QSet<QWidget *> holders{m_win.data(), target.widget.data()};
        for (const auto &step : target.path) {
            if (step.first)
                holders << step.first->widget(step.second);
        }
        for (int p = 0; p < all.size(); ++p) {
            if (!holders.contains(all.at(p).widget))
                continue;
            for (const auto &b : buttonsOf(p)) {
                if (m_kinds.value(b.first) == Kind::Reads && b.second) {
                    b.second->click();
                    settleNow();
                }
            }
        }
        show(page);
        if (m_win)
            m_before = sweptState(m_win);
        x.sim.clearLog();
    }

    // After the write: what the window shows against a fresh read (against
    // what it showed before the change, for a window with no read). The
    // lines of one and not of the other, but those of a control marked as
    // not written.
    QStringList compare(int page, const QString &what, const QMap<QString, Look> &lookBefore)
    {
        if (!m_win)
            return {};
        const QStringList after = sweptState(m_win);
        const QMap<QString, Look> marked = looks(m_win);
        // Every write refused or left unanswered: the window's own line
        // names each register it failed to write.
        QStringList untold;
        QStringList written;
        for (const Part &part : partsOf(x.sim.requests()))
            written << part.hex();
        // The lines that tell the write's end are judged by what they say,
        // not against a read.
        const QSet<QString> telling = outcomeLines(m_win, written);
        if (x.answer != Answer::OnePartRefused) {
            const QString texts = windowTexts(m_win);
            for (const QString &r : qAsConst(written)) {
                if (!texts.contains(r, Qt::CaseInsensitive))
                    untold << r;
            }
        }
        QStringList fresh = m_before;
        if (hasRead()) {
            freshRead(page);
            fresh = sweptState(m_win);
        }
        QStringList onlyAfter = after;
        QStringList onlyFresh;
        for (const QString &line : fresh) {
            if (!onlyAfter.removeOne(line))
                onlyFresh << line;
        }
        // Those lines left out.
        const auto told = [&](const QString &line) { return telling.contains(lineKey(line)); };
        onlyAfter.erase(std::remove_if(onlyAfter.begin(), onlyAfter.end(), told), onlyAfter.end());
        onlyFresh.erase(std::remove_if(onlyFresh.begin(), onlyFresh.end(), told), onlyFresh.end());
        const QMap<QString, Look> now = hasRead() ? looks(m_win) : lookBefore;
        // A control marked as not written (its look), or showing no value
        // ("-", or nothing): it does not claim a value the module may not
        // hold.
        QSet<QString> noValue;
        // A label that shows no text where a fresh read shows none either
        // is a lamp: its look is its value.
        QSet<QString> lamps;
        for (const QString &line : qAsConst(onlyFresh)) {
            if (line.startsWith(QLatin1String("QLabel ")) && line.section(QLatin1Char(' '), 2).startsWith(QLatin1Char(' ')))
                lamps << lineKey(line);
        }
        for (const QString &line : qAsConst(onlyAfter)) {
            const QString shown = line.section(QLatin1Char(' '), 2);
            // Nothing shown (an empty field, a label with no text) claims
            // no value either.
            if (shown == QLatin1String("-") || shown.startsWith(QLatin1String("- ")) || shown.isEmpty()
                || (shown.startsWith(QLatin1Char(' ')) && !lamps.contains(lineKey(line))))
                noValue << line.section(QLatin1Char(' '), 0, 1);
        }
        auto markedLine = [&](const QString &line) {
            const QString name = lineName(line);
            if (noValue.contains(line.section(QLatin1Char(' '), 0, 1)))
                return true;
            return !name.isEmpty() && marked.contains(name) && !(marked.value(name) == now.value(name));
        };
        // A line that still differs is watched with no press: one that
        // changes on its own (a lamp that blinks with the window's poll)
        // shows no value to compare, then or later.
        QSet<QString> differing;
        for (const QString &line : onlyAfter + onlyFresh) {
            if (!markedLine(line) && !m_blinking.contains(lineKey(line)))
                differing << lineKey(line);
        }
        m_blinking += changingOnItsOwn(differing);
        QStringList out;
        for (const QString &line : qAsConst(onlyAfter)) {
            if (!markedLine(line) && !m_blinking.contains(lineKey(line)))
                out << QStringLiteral("  shown after the write: ") + line;
        }
        for (const QString &line : qAsConst(onlyFresh)) {
            if (!markedLine(line) && !m_blinking.contains(lineKey(line)))
                out << QStringLiteral("  %1 ").arg(hasRead() ? QStringLiteral("a fresh read shows:") : QStringLiteral("shown before:     ")) + line;
        }
        if (!untold.isEmpty())
            out << QStringLiteral("  the window's line does not name the failed write of ") + untold.join(QStringLiteral(", "));
        if (!out.isEmpty())
            out.prepend(what + QStringLiteral(" (writes ") + m_lastWrites.join(QStringLiteral(", ")) + QLatin1Char(')'));
        return out;
    }

    // Of the lines `keys`, those that change on their own while nothing is
    // pressed: the window watched until the module has answered three of
    // its reads (a poll's), or 3 s when it reads nothing by itself.
    QSet<QString> changingOnItsOwn(const QSet<QString> &keys)
    {
        QSet<QString> out;
        if (!m_win || keys.isEmpty())
            return out;
        const auto sample = [&] {
            QMap<QString, QStringList> lines;
            for (const QString &line : sweptState(m_win)) {
                if (keys.contains(lineKey(line)))
                    lines[lineKey(line)] << line;
            }
            return lines;
        };
        const QMap<QString, QStringList> first = sample();
        x.sim.clearLog();
        (void)QTest::qWaitFor([&] {
            if (!m_win)
                return true;
            const QMap<QString, QStringList> now = sample();
            for (const QString &key : keys) {
                if (now.value(key) != first.value(key))
                    out << key;
            }
            int reads = 0;
            for (const SimRequest &r : x.sim.requests())
                reads += r.unit == SafeUnit && !isWriteRequest(r) ? 1 : 0;
            return out.size() == keys.size() || reads >= 3;
        }, 3000);
        x.sim.clearLog();
        for (const QString &key : qAsConst(out))
            x.passed << m_name + QLatin1Char('/') + key.section(QLatin1Char(' '), 1)
                            + QStringLiteral(": changes on its own with nothing pressed (a blinker), not compared");
        return out;
    }

    // Runs one case; again (twice at most) when a read failed while it ran:
    // the module answers every read, so only a machine too loaded to hear
    // an answer in time fails one, and a fresh read that failed proves
    // nothing.
    void retried(const QString &what, const std::function<QStringList()> &run)
    {
        QStringList found;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QStringList before = x.w->runLog();
            found = run();
            const QStringList after = x.w->runLog();
            const int seen = before.isEmpty() ? -1 : after.lastIndexOf(before.last());
            const QStringList added = seen < 0 && !before.isEmpty() ? after : QStringList(after.mid(seen + 1));
            if (added.filter(QStringLiteral("Ошибка чтения")).isEmpty() || !m_win)
                break;
            qInfo().noquote() << what << QStringLiteral(": a read failed on a loaded machine, the case again");
        }
        x.faults << found;
    }

    // A click of several writes, each part refused once while the others
    // are taken: once it has ended, the window's line and the status bar
    // name the refused part, and the window shows what the module holds.
    QStringList partRefused(int page, const QString &what, const QList<Part> &parts,
                            const std::function<void()> &drive)
    {
        QStringList out;
        QList<Part> tried = parts;
        // The first, the second and the last part stand for the others.
        if (tried.size() > 3)
            tried = {parts.at(0), parts.at(1), parts.last()};
        for (const Part &part : qAsConst(tried)) {
            if (!m_win)
                break;
            freshRead(page);
            const QMap<QString, Look> lookBefore = looks(m_win);
            x.sim.command(QStringLiteral("fault %1 {\"function\": %2, \"address\": %3, \"exception\": 2, \"times\": 1}")
                              .arg(SafeUnit)
                              .arg(part.function)
                              .arg(part.address));
            x.sim.clearLog();
            drive();
            // The click's end: its writes are answered and the road is idle.
            const bool ended = QTest::qWaitFor([&] { return writesIn(x.sim.requests()).size() >= 1 && roadIdle(*x.w); },
                                               20000);
            QCoreApplication::processEvents();
            QString bar = x.w->statusBar()->currentMessage();
            QString line = m_win ? windowTexts(m_win) : QString();
            // A click that is not the road's (a window lent the line) may
            // still send its later parts, and a read after them may follow:
            // the refused part is named once everything has settled too.
            settleNow();
            if (bar.contains(part.hex(), Qt::CaseInsensitive))
                bar = x.w->statusBar()->currentMessage();
            if (line.contains(part.hex(), Qt::CaseInsensitive) && m_win)
                line = windowTexts(m_win);
            x.sim.command(QStringLiteral("nofaults %1").arg(SafeUnit));
            m_lastWrites = writesIn(x.sim.requests());
            bool hit = false;
            for (const SimRequest &r : x.sim.requests())
                hit = hit || (isWriteRequest(r) && r.outcome.startsWith(QLatin1String("exception")));
            // The click went another way this time (the part was not sent).
            if (!hit)
                continue;
            const QString name = what + QStringLiteral(" with ") + part.hex() + QStringLiteral(" refused");
            // The refused part went, but the click's writes had not ended
            // 20 s after: what the lines showed then was taken too early.
            if (!ended)
                out << name + QStringLiteral(": the click had not ended 20 s after it was pressed");
            if (!bar.contains(part.hex(), Qt::CaseInsensitive))
                out << name + QStringLiteral(": the status bar does not name it: \"") + bar + QLatin1Char('"');
            if (!line.contains(part.hex(), Qt::CaseInsensitive))
                out << name + QStringLiteral(": the window's line does not name it");
            out << compare(page, name, lookBefore);
        }
        return out;
    }

    // The controls of page `page` whose change alone writes: each after a
    // fresh read, then the window against a fresh read.
    void atOnce(int page)
    {
        if (!m_win)
            return;
        freshRead(page);
        QList<QPointer<QWidget>> writers;
        // A lamp's click acts in the mode the window opened in: the lamps
        // are clicked before any other control changes that mode.
        QList<QPointer<QWidget>> found = controls(page);
        std::stable_partition(found.begin(), found.end(), [](const QPointer<QWidget> &c) { return c && clickedLamp(c); });
        for (const QPointer<QWidget> &c : qAsConst(found)) {
            if (!c || !changeable(c) || m_atOnce.contains(c))
                continue;
            QSet<QTimer *> running;
            for (QTimer *t : m_win->findChildren<QTimer *>()) {
                if (t->isActive())
                    running.insert(t);
            }
            x.sim.clearLog();
            change(c);
            settleNow();
            // A change that sends nothing at once but starts a timer of the
            // window's (a periodic command): what the timer sends, once it
            // has run out.
            int period = 0;
            for (QTimer *t : m_win ? m_win->findChildren<QTimer *>() : QList<QTimer *>()) {
                if (t->isActive() && !t->isSingleShot() && !running.contains(t))
                    period = qMax(period, t->interval());
            }
            if (period > 0 && x.sim.requests().isEmpty())
                (void)QTest::qWaitFor([&] { return !x.sim.requests().isEmpty(); }, qMin(period, 30000) + 5000);
            if (!m_win)
                return;
            if (!requestsOutside(x.sim.requests(), SafeUnit).isEmpty()) {
                if (broadcastOnly(x.sim.requests()))
                    x.passed << show(page).name + QLatin1Char('/') + nameOf(c, m_win)
                                    + QStringLiteral(": a broadcast (unit 0), no answer to judge");
                m_addressControls.insert(c);
                restore();
                settleNow();
                continue;
            }
            if (!writesIn(x.sim.requests()).isEmpty())
                writers << c;
        }
        const Page p = show(page);
        for (const QPointer<QWidget> &c : qAsConst(writers))
            m_atOnce.insert(c.data());
        for (const QPointer<QWidget> &c : qAsConst(writers)) {
            if (!c || !p.widget)
                continue;
            const QString what = p.name + QLatin1Char('/') + nameOf(c, p.widget);
            retried(what, [&]() -> QStringList {
                freshRead(page);
                if (!c || !changeable(c))
                    return {};
                QMap<QString, Look> lookBefore = looks(m_win);
                change(c);
                settleNow();
                m_lastWrites = writesIn(x.sim.requests());
                // What the control writes may depend on the others: again
                // with the page's entries as the window opened (a mode
                // another control changed since), then with the page's
                // other controls of its kind that show no choice changed
                // first (a register that holds both).
                QList<QPointer<QWidget>> partners;
                if (m_lastWrites.isEmpty() && hasRead() && c) {
                    restoreEntries();
                    freshRead(page);
                    lookBefore = looks(m_win);
                    if (c && changeable(c)) {
                        change(c);
                        settleNow();
                        m_lastWrites = writesIn(x.sim.requests());
                        if (!m_lastWrites.isEmpty())
                            x.passed << what + QStringLiteral(": writes with the page's entries as the window opened");
                    }
                }
                if (m_lastWrites.isEmpty() && c) {
                    partners = noChoicePartners(page, c);
                    if (!partners.isEmpty()) {
                        freshRead(page);
                        lookBefore = looks(m_win);
                        changeFirst(partners, c);
                        m_lastWrites = writesIn(x.sim.requests());
                        if (!m_lastWrites.isEmpty()) {
                            QStringList names;
                            for (const QPointer<QWidget> &other : qAsConst(partners))
                                names << (other ? nameOf(other, p.widget) : QString());
                            x.passed << what + QStringLiteral(": writes with ") + names.join(QStringLiteral(", "))
                                            + QStringLiteral(" (no choice) changed first");
                        } else {
                            partners.clear();
                        }
                    }
                }
                if (m_lastWrites.isEmpty()) {
                    x.passed << what + QStringLiteral(": wrote only at its first change");
                    return {};
                }
                const QList<SimRequest> requests = x.sim.requests();
                x.driven << what;
                if (x.answer == Answer::OnePartRefused) {
                    const QList<Part> parts = partsOf(requests);
                    if (parts.size() < 2)
                        return {};
                    x.several << what;
                    return partRefused(page, what, parts, [&] {
                        if (!partners.isEmpty())
                            changeFirst(partners, c);
                        else if (c)
                            change(c);
                    });
                }
                return compare(page, what, lookBefore);
            });
        }
    }

    // The page's other controls of the kind of `c` that show no choice
    // (a list box with no line current).
    QList<QPointer<QWidget>> noChoicePartners(int page, QWidget *c)
    {
        QList<QPointer<QWidget>> out;
        for (const QPointer<QWidget> &other : controls(page)) {
            auto *combo = qobject_cast<QComboBox *>(other.data());
            if (other && other != c && other->metaObject() == c->metaObject() && combo && combo->currentIndex() < 0)
                out << other;
        }
        return out;
    }

    // `partners` changed, each settled, then `c` alone on the log.
    void changeFirst(const QList<QPointer<QWidget>> &partners, const QPointer<QWidget> &c)
    {
        for (const QPointer<QWidget> &other : partners) {
            if (other && changeable(other)) {
                change(other);
                settleNow();
            }
        }
        x.sim.clearLog();
        if (c && changeable(c)) {
            change(c);
            settleNow();
        }
    }

    // Changes every control of page `page` that does not write by itself
    // (those of `only`, when given); the controls changed.
    QList<QPointer<QWidget>> changeAll(int page, const QList<QPointer<QWidget>> *only = nullptr)
    {
        QList<QPointer<QWidget>> changed;
        for (const QPointer<QWidget> &c : controls(page)) {
            if (!c || m_atOnce.contains(c.data()) || !changeable(c) || (only && !only->contains(c)))
                continue;
            change(c);
            changed << c;
        }
        QCoreApplication::processEvents();
        return changed;
    }

    Kind pressed(int page, const QString &key, QMap<QString, int> *values = nullptr)
    {
        const Kind k = click(button(page, key));
        if (values)
            *values = carried(x.sim.requests());
        m_lastWrites = writesIn(x.sim.requests());
        return k;
    }

    // The push buttons of page `page` that something receives a press of,
    // shown or not, enabled or not, by key (as buttonsOf keys them).
    QList<QPair<QString, QPointer<QPushButton>>> receivingButtonsOf(int page)
    {
        return pageButtons(page, [](QPushButton *b) { return hasClickReceiver(b); });
    }

    // The module's answer as the row set it, or every write taken.
    void setFaults(bool on)
    {
        if (x.answer == Answer::OnePartRefused)
            return;
        x.sim.command(QStringLiteral("nofaults %1").arg(SafeUnit));
        if (!on)
            return;
        for (const QJsonValue &fault : faultsFor(x.answer)) {
            x.sim.command(QStringLiteral("fault %1 ").arg(SafeUnit)
                          + QString::fromUtf8(QJsonDocument(fault.toObject()).toJson(QJsonDocument::Compact)));
        }
    }

    // A button that was never pressed as a case nor passed over by what it
    // does, as it was shown or enabled only in a state the module did not
    // reach under this answer, or one pressed as a case that sent nothing
    // whatever the sweep changed, as it writes only in a state the window
    // reaches by the user's steps (a search, then a read of what it found,
    // then a line of a list moved): with every write taken, the window's
    // controls are changed and its presses that stay in it pressed, one at
    // a time, until the button is shown and enabled, and writes when
    // pressed (the module taking it). For one that still sends nothing on
    // a page that lists lines, chains follow (stepChains). Then, the
    // answer put back, its press is run as any other. A button that stays
    // hidden or disabled through all of them is passed over as such, one
    // that still sends nothing as sending nothing; one that was enabled and
    // still not judged fails the row.
    void unjudgedButtons()
    {
        if (!m_win)
            return;
        QList<QPair<int, QString>> pending;
        const int count = pages().size();
        for (int page = 0; page < count && m_win; ++page) {
            for (const auto &b : receivingButtonsOf(page)) {
                if (!m_judged.contains(b.first) && !passedOver(m_kinds.value(b.first, Kind::Unknown)))
                    pending << qMakePair(page, b.first);
            }
        }
        // Those that sent nothing: ready once they write. They are tried
        // only along the window's steps (stepChains), in a window that
        // lists lines: with every control changed they were tried already.
        QSet<QString> silent;
        for (const auto &u : qAsConst(m_unwritten)) {
            if (!pending.contains(u) && !silent.contains(u.second)) {
                pending << u;
                silent.insert(u.second);
            }
        }
        if (pending.isEmpty())
            return;
        // Those of them tried along the chains (stepChains).
        QSet<QString> chained;
        const auto drivePending = [&](const QString &step) {
            for (int i = 0; i < pending.size() && m_win;) {
                const int page = pending.at(i).first;
                const QString key = pending.at(i).second;
                const bool wasSilent = silent.contains(key);
                if (!button(page, key) || (wasSilent && !chained.contains(key))) {
                    ++i;
                    continue;
                }
                if (wasSilent) {
                    // Pressed with the module taking it. One that sends
                    // nothing and changes what the window lists or holds
                    // is a step of the user's (it moves a line), not a
                    // write waiting for its state: left as it was passed;
                    // one that reads, or leaves, is passed by that.
                    setFaults(false);
                    const QString before = heldState();
                    const Kind k = click(button(page, key));
                    if (k != Kind::Writes) {
                        if (m_win && (k != Kind::Nothing || heldState() != before)) {
                            pending.removeAt(i);
                            silent.remove(key);
                            if (passedOver(k)) {
                                // A read once the window has something to
                                // read (a count found).
                                x.passed.removeAll(key + QStringLiteral(": ") + passReason(Kind::Nothing));
                                x.nothing.removeAll(key);
                                x.passed << key + QStringLiteral(": ") + passReason(k) + QStringLiteral(" (after ")
                                                + step + QLatin1Char(')');
                            }
                        } else {
                            ++i;
                        }
                        continue;
                    }
                }
                // Enabled as the module holds it, not as a write that
                // failed left the window for a moment.
                setFaults(true);
                freshRead(page);
                if (!m_win || !button(page, key)) {
                    setFaults(false);
                    ++i;
                    continue;
                }
                pending.removeAt(i);
                if (wasSilent) {
                    silent.remove(key);
                    x.passed.removeAll(key + QStringLiteral(": ") + passReason(Kind::Nothing));
                    x.nothing.removeAll(key);
                    x.passed << key + QStringLiteral(": sent no write as the window stood; writes after ") + step
                                    + QStringLiteral("; pressed then");
                } else {
                    x.passed << key + QStringLiteral(": shown and enabled only after ") + step + QStringLiteral("; pressed then");
                }
                retried(key, [&] { return buttonCase(page, key); });
                m_judged.insert(key);
                setFaults(false);
            }
        };
        // Enabled by the cases that ran since the page was swept.
        drivePending(QStringLiteral("the window's other cases"));
        // The steps that may lead the module and the window elsewhere.
        setFaults(false);
        for (int page = 0; page < count && m_win && !pending.isEmpty(); ++page) {
            const QString pageName = show(page).name;
            for (const QPointer<QWidget> &c : controls(page)) {
                if (!m_win || pending.isEmpty())
                    break;
                if (!c || !changeable(c))
                    continue;
                show(page);
                change(c);
                settleNow();
                if (c)
                    drivePending(QStringLiteral("a change of ") + pageName + QLatin1Char('/') + nameOf(c, m_win)
                                 + QStringLiteral(", the module taking the writes"));
            }
            for (const auto &b : buttonsOf(page)) {
                if (!m_win || pending.isEmpty())
                    break;
                const Kind k = m_kinds.value(b.first, Kind::Unknown);
                if (k != Kind::Writes && k != Kind::Reads && k != Kind::Nothing)
                    continue;
                if (click(button(page, b.first)) == Kind::Unknown || !m_win)
                    continue;
                drivePending(QStringLiteral("a press of ") + b.first + QStringLiteral(", the module taking the writes"));
            }
        }
        // Chains for a press whose page lists lines a click picks: the
        // state it waits for is composed from them.
        for (const auto &p : qAsConst(pending)) {
            if (silent.contains(p.second) && listsOn(p.first))
                chained.insert(p.second);
        }
        if (!chained.isEmpty() && m_win) {
            stepChains([&] { return silent.intersects(chained); }, drivePending);
        }
        setFaults(true);
        if (!m_win)
            return;
        for (const auto &p : qAsConst(pending)) {
            // Still sending nothing: passed as such already.
            if (silent.contains(p.second))
                continue;
            QPushButton *b = nullptr;
            for (const auto &each : receivingButtonsOf(p.first)) {
                if (each.first == p.second)
                    b = each.second;
            }
            if (!b)
                continue;
            if (!b->isVisible() || !b->isEnabled()) {
                x.passed << p.second + (b->isVisible() ? QStringLiteral(": disabled") : QStringLiteral(": hidden"))
                                + QStringLiteral(" in every state the window reached (each control changed, each press "
                                                 "made, the module taking the writes)");
            } else {
                x.faults << p.second + QStringLiteral(": a button that writes may be pressed, and was never judged");
            }
        }
    }

    // Whether page `page` holds a list, table or tree whose lines a click
    // picks (none whose cells take typing, nor one that aims the window's
    // commands), filled or not.
    bool listsOn(int page)
    {
        const Page p = show(page);
        if (!p.widget || !m_win)
            return false;
        for (QAbstractItemView *view : p.widget->findChildren<QAbstractItemView *>()) {
            if (pageOf(view) == p.widget && view->window() == m_win->window() && !m_picked.contains(view)
                && !m_addressControls.contains(view) && !typedCell(view).isValid())
                return true;
        }
        return false;
    }

    // What the window lists and holds: the lines of its lists, trees and
    // tables, and the value of each control.
    QString heldState() const
    {
        QStringList out;
        if (!m_win)
            return QString();
        for (QWidget *c : m_win->findChildren<QWidget *>()) {
            if (auto *view = qobject_cast<QAbstractItemView *>(c))
                out << nameOf(c, m_win) + QLatin1Char('=') + linesOf(view);
            else if (valueOf(c).isValid())
                out << nameOf(c, m_win) + QLatin1Char('=') + valueOf(c).toString();
        }
        return out.join(QLatin1Char('\n'));
    }

    // The module taking every write, chains of the window's own presses
    // that put requests on the line (a search, a read): each alone, then
    // two, one that writes first, twelve chains at most; each press's
    // delayed reads waited for (settleDelayed). After each chain, the
    // first line of each list picked, then each of the window's presses
    // that send nothing, one at a time, each after the first lines picked
    // again; `drive` after each of those that left the window listing or
    // holding anything new, while `more` holds.
    void stepChains(const std::function<bool()> &more, const std::function<void(const QString &)> &drive)
    {
        const int count = pages().size();
        QList<QPair<int, QString>> sending;
        QList<QPair<int, QString>> idle;
        for (int page = 0; page < count && m_win; ++page) {
            for (const auto &b : buttonsOf(page)) {
                // A press found sending elsewhere at first (a control
                // changed chose the address) sends to the module now.
                const Kind k = m_kinds.value(b.first, Kind::Unknown);
                const bool wrote = x.driven.contains(b.first);
                if (k == Kind::Writes || k == Kind::Reads || k == Kind::OtherAddress || wrote)
                    sending << qMakePair(page, b.first);
                else if (k == Kind::Nothing)
                    idle << qMakePair(page, b.first);
            }
        }
        constexpr int MaxChains = 12;
        QList<QList<QPair<int, QString>>> chains;
        for (const auto &one : qAsConst(sending))
            chains << QList<QPair<int, QString>>{one};
        for (const auto &first : qAsConst(sending)) {
            if (m_kinds.value(first.second) != Kind::Writes && !x.driven.contains(first.second))
                continue;
            for (const auto &second : qAsConst(sending)) {
                if (second != first)
                    chains << QList<QPair<int, QString>>{first, second};
            }
        }
        QString tried;
        for (int c = 0; c < chains.size() && c < MaxChains && m_win && more(); ++c) {
            QStringList keys;
            for (const auto &press : chains.at(c)) {
                keys << press.second;
                if (click(button(press.first, press.second)) == Kind::Unknown || !m_win)
                    break;
                settleDelayed();
            }
            if (!m_win)
                return;
            const QString chain = QStringLiteral("a press of ") + keys.join(QStringLiteral(", then "))
                                  + QStringLiteral(", the first line of each list picked");
            pickFirstLines();
            // A state the pending presses were tried in already is not
            // tried again.
            if (heldState() != tried) {
                drive(chain);
                tried = heldState();
            }
            for (const auto &press : qAsConst(idle)) {
                if (!m_win || !more())
                    return;
                pickFirstLines();
                if (click(button(press.first, press.second)) == Kind::Unknown || !m_win)
                    continue;
                settleDelayed();
                if (heldState() == tried)
                    continue;
                drive(chain + QStringLiteral(", then a press of ") + press.second);
                tried = heldState();
            }
        }
    }

    // The first line of each list, table and tree of the window that a
    // click picks (not one whose cells take typing, nor one that aims the
    // window's commands), clicked.
    void pickFirstLines()
    {
        if (!m_win)
            return;
        QList<QPointer<QAbstractItemView>> views;
        for (QAbstractItemView *view : m_win->findChildren<QAbstractItemView *>()) {
            if (view->isVisible() && view->isEnabled() && view->model()
                && view->model()->rowCount(view->rootIndex()) > 0 && !m_picked.contains(view)
                && !m_addressControls.contains(view) && !typedCell(view).isValid())
                views << view;
        }
        for (const QPointer<QAbstractItemView> &view : qAsConst(views)) {
            if (m_win && view && view->isVisible() && view->model() && view->model()->rowCount(view->rootIndex()) > 0)
                clickLine(view, view->model()->index(0, 0, view->rootIndex()));
        }
    }

    // A press may set reads of the window's own going a while after it
    // (a search's count, read seconds later, and what the count then
    // reads): the single reads its polls hold armed are waited for, and
    // the module settled, a few rounds at most.
    void settleDelayed()
    {
        const auto armed = [this] {
            if (!m_win)
                return false;
            for (const QTimer *t : m_win->findChildren<QTimer *>()) {
                if (t->isActive() && t->isSingleShot() && qobject_cast<RegisterPoll *>(t->parent()))
                    return true;
            }
            return false;
        };
        for (int round = 0; round < 3 && armed(); ++round) {
            if (!QTest::qWaitFor([&] { return !armed(); }, 15000))
                break;
            settleNow();
        }
    }

    void buttons(int page)
    {
        if (!m_win)
            return;
        // A press that went elsewhere because a changed control chose the
        // address: that control is found first, and a read among them is
        // known as one before any write is compared with a fresh read.
        for (const auto &b : buttonsOf(page)) {
            const Kind k = m_kinds.value(b.first, Kind::Unknown);
            if ((k != Kind::Remakes && k != Kind::OtherAddress)
                || (x.chooserStep > 0 && !x.chosenNothing.contains(b.first)))
                continue;
            freshRead(page);
            QList<QPointer<QWidget>> changed;
            if (pressAimed(page, b.first, &changed) == Kind::Reads) {
                m_kinds.insert(b.first, Kind::Reads);
                x.passed << b.first + QStringLiteral(": ") + passReason(Kind::Reads);
            }
            if (!m_win)
                return;
        }
        for (const auto &b : buttonsOf(page)) {
            const Kind k = m_kinds.value(b.first, Kind::Unknown);
            if ((passedOver(k) && k != Kind::Remakes && k != Kind::OtherAddress)
                || (x.chooserStep > 0 && !x.chosenNothing.contains(b.first)))
                continue;
            retried(b.first, [&] { return buttonCase(page, b.first); });
            m_judged.insert(b.first);
            if (!m_win)
                return;
        }
    }

    // Every control of the page changed, then the press; when that went
    // elsewhere, the controls that chose the address are found, each
    // alone, left alone from then on, and the press is made again.
    Kind pressAimed(int page, const QString &key, QList<QPointer<QWidget>> *changed)
    {
        *changed = changeAll(page);
        Kind k = pressed(page, key);
        if (k == Kind::OtherAddress || k == Kind::Remakes) {
            for (const QPointer<QWidget> &c : qAsConst(*changed)) {
                freshRead(page);
                const QList<QPointer<QWidget>> one{c};
                if (changeAll(page, &one).isEmpty())
                    continue;
                const Kind alone = pressed(page, key);
                if ((alone == Kind::OtherAddress || alone == Kind::Remakes) && c) {
                    m_addressControls.insert(c);
                    x.passed << m_name + QLatin1Char('/') + nameOf(c, m_win)
                                    + (broadcastOnly(x.sim.requests()) ? QStringLiteral(": a broadcast (unit 0), no answer to judge")
                                                                       : QStringLiteral(": chooses the address"));
                }
            }
            freshRead(page);
            *changed = changeAll(page);
            k = pressed(page, key);
        }
        return k;
    }

    QStringList buttonCase(int page, const QString &key)
    {
        freshRead(page);
        const QMap<QString, Look> lookBefore = m_win ? looks(m_win) : QMap<QString, Look>();
        QList<QPointer<QWidget>> changed;
        const Kind k = pressAimed(page, key, &changed);
        if (passedOver(k)) {
            x.passed << key + QStringLiteral(": ") + passReason(k);
            m_kinds.insert(key, k);
            return {};
        }
        QList<QPointer<QWidget>> small;
        if (m_lastWrites.isEmpty()) {
            // A change may keep the press from writing (it makes the read
            // stale, or a setting the window keeps bars it): from the
            // entries as the window opened (restoreEntries), those that
            // leave it writing, alone, then together.
            QList<QPointer<QWidget>> keep;
            restoreEntries();
            freshRead(page);
            const bool plainWrites = pressed(page, key) == Kind::Writes;
            for (const QPointer<QWidget> &c : plainWrites ? changed : QList<QPointer<QWidget>>()) {
                restoreEntries();
                freshRead(page);
                const QList<QPointer<QWidget>> one{c};
                if (!changeAll(page, &one).isEmpty() && pressed(page, key) == Kind::Writes)
                    keep << c;
            }
            restoreEntries();
            freshRead(page);
            if (keep.isEmpty()) {
                // A command that writes only a value the user types.
                if (typeSmall(page, key, &small)) {
                    changed = small;
                } else if (!typeElsewhere(page, key, &changed) && !aimElsewhere(page, key, &changed)) {
                    x.passed << key + QStringLiteral(": ") + passReason(Kind::Nothing);
                    x.nothing << key;
                    m_unwritten << qMakePair(page, key);
                    return {};
                }
            } else if (changed = changeAll(page, &keep), pressed(page, key) != Kind::Writes) {
                x.passed << key + QStringLiteral(": ") + passReason(Kind::Nothing);
                x.nothing << key;
                m_unwritten << qMakePair(page, key);
                return {};
            }
        }
        x.driven << key;
        const QList<SimRequest> requests = x.sim.requests();
        if (x.answer == Answer::OnePartRefused) {
            const QList<Part> parts = partsOf(requests);
            if (parts.size() < 2)
                return {};
            x.several << key;
            // Each part carries a value the user changed: the controls
            // changed (the value typed) as above, then the click.
            QList<QPointer<QWidget>> sending = changed;
            const auto drive = [&] {
                QPointer<QPushButton> b = button(page, key);
                if (!small.isEmpty())
                    typeSmallInto(small, m_smallValue);
                else
                    changeAll(page, &sending);
                if (b)
                    b->click();
            };
            const QStringList found = partRefused(page, key, parts, drive);
            if (found.isEmpty() || !small.isEmpty())
                return found;
            // A value changed that the click does not send stays as the
            // user left it: again, with only the values it sends changed.
            sending = sentBy(page, key, changed);
            return partRefused(page, key, parts, drive);
        }
        QStringList found = compare(page, key, lookBefore);
        if (found.isEmpty() || !small.isEmpty())
            return found;
        // A value the user changed that this button does not send may stay
        // as the user left it: the button again, with only the values it
        // sends changed.
        const QList<QPointer<QWidget>> sent = sentBy(page, key, changed);
        restoreEntries();
        freshRead(page);
        const QMap<QString, Look> lookAgain = m_win ? looks(m_win) : QMap<QString, Look>();
        changeAll(page, &sent);
        if (pressed(page, key) != Kind::Writes)
            return found;
        return compare(page, key, lookAgain);
    }

    // The controls of `changed` whose change the button sends: from the
    // entries as the window opened (restoreEntries), with only that one
    // changed it writes a register with another value than with none
    // changed.
    QList<QPointer<QWidget>> sentBy(int page, const QString &key, const QList<QPointer<QWidget>> &changed)
    {
        restoreEntries();
        freshRead(page);
        QMap<QString, int> untouched;
        pressed(page, key, &untouched);
        QList<QPointer<QWidget>> sent;
        for (const QPointer<QWidget> &c : changed) {
            restoreEntries();
            freshRead(page);
            if (x.answer == Answer::OnePartRefused) {
                // The module took the writes before: what it holds now is
                // the press with nothing changed.
                pressed(page, key, &untouched);
                freshRead(page);
            }
            const QList<QPointer<QWidget>> one{c};
            QMap<QString, int> withOne;
            if (!changeAll(page, &one).isEmpty()) {
                pressed(page, key, &withOne);
                if (carriesChange(untouched, withOne))
                    sent << c;
            }
        }
        return sent;
    }

    // A command that sends nothing with the page's fields as the sweep
    // changes them may write only a value the user types, and take only a
    // value in a range the module's values lie outside of: a small value
    // typed by key presses into the page's line edits, one at a time, then
    // into all of them, each after a fresh read, until the press writes;
    // the next small value when none writes. The fields typed into are
    // `typed`, the value `m_smallValue`.
    bool typeSmall(int page, const QString &key, QList<QPointer<QWidget>> *typed)
    {
        QList<QPointer<QWidget>> edits;
        for (const QPointer<QWidget> &c : controls(page)) {
            if (c && qobject_cast<QLineEdit *>(c.data()) && !m_atOnce.contains(c.data()))
                edits << c;
        }
        QList<QList<QPointer<QWidget>>> tries;
        for (const QPointer<QWidget> &e : qAsConst(edits))
            tries << QList<QPointer<QWidget>>{e};
        if (edits.size() > 1)
            tries << edits;
        for (const char *value : SmallValues) {
            for (const QList<QPointer<QWidget>> &each : qAsConst(tries)) {
                if (!m_win)
                    return false;
                restoreEntries();
                freshRead(page);
                typeSmallInto(each, QLatin1String(value));
                if (pressed(page, key) == Kind::Writes) {
                    QStringList names;
                    for (const QPointer<QWidget> &e : each)
                        names << (e ? nameOf(e, m_win) : QString());
                    x.passed << key + QStringLiteral(": sends nothing with the fields as changed, driven with ")
                                    + QLatin1String(value) + QStringLiteral(" typed into ") + names.join(QStringLiteral(", "));
                    *typed = each;
                    m_smallValue = QLatin1String(value);
                    return true;
                }
            }
        }
        restoreEntries();
        freshRead(page);
        return false;
    }

    // Small values a typed field may take: a count or a time, one above a
    // lower bound, a fraction, one above a higher bound.
    static constexpr const char *SmallValues[] = {"1", "10", "0.5", "100"};
    QString m_smallValue = QStringLiteral("1");

    // The small value typed by key presses into each of `edits`.
    static void typeSmallInto(const QList<QPointer<QWidget>> &edits, const QString &value)
    {
        for (const QPointer<QWidget> &c : edits) {
            auto *edit = qobject_cast<QLineEdit *>(c.data());
            if (!edit || !edit->isEnabled())
                continue;
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, value);
        }
        QCoreApplication::processEvents();
    }

    // A command that sends nothing with the value typed into a table's
    // first row may write only rows that take one (others read-only), or
    // those a filter of the page shows (its radio buttons): with each
    // filter clicked in turn (the one on first), the value typed into one
    // row after another (a few), alone, after a fresh read, until the press
    // writes. The first row is typed again when none does.
    bool typeElsewhere(int page, const QString &key, QList<QPointer<QWidget>> *changed)
    {
        const Page p = show(page);
        QList<QPointer<QAbstractItemView>> tables;
        QList<QPointer<QRadioButton>> filters{nullptr};
        for (QWidget *c : p.widget ? p.widget->findChildren<QWidget *>() : QList<QWidget *>()) {
            if (pageOf(c) != p.widget || !c->isVisible() || !c->isEnabled() || m_atOnce.contains(c)
                || m_addressControls.contains(c))
                continue;
            auto *view = qobject_cast<QAbstractItemView *>(c);
            if (view && typedCell(view).isValid())
                tables << view;
            if (auto *radio = qobject_cast<QRadioButton *>(c))
                filters << radio;
        }
        for (const QPointer<QAbstractItemView> &view : qAsConst(tables)) {
            for (const QPointer<QRadioButton> &filter : qAsConst(filters)) {
                if (filter) {
                    filter->click();
                    settleNow();
                }
                const int rows = view && view->model() ? qMin(view->model()->rowCount(), 8) : 0;
                for (int row = 0; row < rows && view && m_win; ++row) {
                    view->setProperty("writeSweepRow", row);
                    if ((!filter && row == 0) || !typedCell(view).isValid())
                        continue;
                    freshRead(page);
                    const QList<QPointer<QWidget>> one{view.data()};
                    *changed = changeAll(page, &one);
                    if (pressed(page, key) == Kind::Writes) {
                        x.passed << key + QStringLiteral(": sends nothing with the first row typed, driven with row %1 typed%2")
                                              .arg(row)
                                              .arg(filter ? QStringLiteral(", ") + nameOf(filter, m_win) + QStringLiteral(" on")
                                                          : QString());
                        return true;
                    }
                }
                if (!m_win || !view)
                    return false;
            }
            if (view)
                view->setProperty("writeSweepRow", 0);
        }
        return false;
    }

    // A command that sends nothing on the tree line picked may aim at a
    // line under another: the first under each is picked in turn, the
    // controls changed after a fresh read, until the press writes. The
    // line picked before is picked again when none does.
    bool aimElsewhere(int page, const QString &key, QList<QPointer<QWidget>> *changed)
    {
        QList<QPair<QPointer<QTreeView>, QPersistentModelIndex>> before;
        for (const auto &line : qAsConst(m_treeLines)) {
            if (line.first && line.first->currentIndex().isValid())
                before << qMakePair(line.first, QPersistentModelIndex(line.first->currentIndex()));
        }
        for (const auto &line : qAsConst(m_treeLines)) {
            if (!m_win)
                return false;
            if (!line.first || !line.second.isValid() || !line.first->isVisible()
                || line.first->currentIndex() == QModelIndex(line.second))
                continue;
            line.first->expand(line.second.parent());
            QCoreApplication::processEvents();
            clickLine(line.first, line.second);
            freshRead(page);
            *changed = changeAll(page);
            if (pressed(page, key) == Kind::Writes) {
                x.passed << key + QStringLiteral(": sends nothing on the line picked first; driven on \"")
                                + line.second.data().toString() + QLatin1Char('"');
                return true;
            }
        }
        for (const auto &line : qAsConst(before)) {
            if (line.first && line.second.isValid() && line.first->currentIndex() != QModelIndex(line.second))
                clickLine(line.first, line.second);
        }
        return false;
    }
};

void Explorer::sweepWindow(QWidget *window, const QString &name)
{
    ++depth;
    WindowSweep(*this, window, name).run();
    --depth;
}

QJsonArray faultsFor(Answer answer)
{
    // Every write of every function refused, or left unanswered; reads
    // are answered. No retries; a write left unanswered costs one short
    // time-out. One part refused: set at run time.
    QJsonArray faults;
    if (answer == Answer::OnePartRefused)
        return faults;
    for (int function : {5, 6, 15, 16}) {
        faults << (answer == Answer::Refused ? QJsonObject{{"function", function}, {"exception", 2}}
                                             : QJsonObject{{"function", function}, {"silent", true}});
    }
    return faults;
}

QString answerName(Answer answer)
{
    switch (answer) {
    case Answer::Refused: return QStringLiteral("refused");
    case Answer::Silent: return QStringLiteral("silent");
    case Answer::OnePartRefused: return QStringLiteral("one part refused");
    }
    return QString();
}

// The module stands for the frame of `opener` (empty: for any window).
MainWindow *sweepWindowFor(SimProcess &sim, const QString &folder, Answer answer, const QString &opener = {})
{
    const int timeOut = answer == Answer::Silent ? 300 : 2000;
    // A bus scan asks the module's address only.
    MainWindow *w = newSafeWindow(sim, folder, {SafeUnit}, {{SafeUnit, faultsFor(answer)}},
                                  {{QStringLiteral("Port/TimeOut"), timeOut},
                                   {QStringLiteral("Main/ScaneBegin"), SafeUnit},
                                   {QStringLiteral("Main/ScaneEnd"), SafeUnit}},
                                  moduleKeys(opener));
    // The module answers every read at once here: a walk that has been
    // quiet for a fraction of a second has ended (the road's own business,
    // a write waiting for its time-out included, is waited for apart).
    setSafeReadTimeOut(200);
    // The outputs as register 0 and the coils both tell them: a lamp read
    // back from its coil after a failed write agrees with a fresh read of
    // the register.
    if (w)
        sim.setRegisters(SafeUnit, QStringLiteral("coils"), 0, heldOutputs(SafeUnit));
    return w;
}

// Tells what the row drove and passed over, and fails with the faults
// found but those of the known open faults expected to fail.
void report(const QString &row, Answer answer, const Explorer &x)
{
    QStringList driven = x.driven;
    QStringList passed = x.passed;
    driven.removeDuplicates();
    passed.removeDuplicates();
    qInfo().noquote() << "windows:" << x.windows.join(QStringLiteral(", "));
    qInfo().noquote() << "driven:" << driven.join(QStringLiteral(", "));
    qInfo().noquote() << "passed by:" << passed.join(QStringLiteral("; "));
    // A fault is a line that does not begin with a blank, and the lines
    // under it.
    QList<QStringList> found;
    for (const QString &line : x.faults) {
        if (!line.startsWith(QLatin1Char(' ')) || found.isEmpty())
            found << QStringList();
        found.last() << line;
    }
    QList<QStringList> open;
    QList<const KnownFault *> known;
    for (const QStringList &f : qAsConst(found)) {
        const KnownFault *match = nullptr;
        for (const KnownFault &k : KnownFaults) {
            if (row == QLatin1String(k.row) && k.answers.contains(answer)
                && f.first().contains(QString::fromUtf8(k.what)))
                match = &k;
        }
        if (match && !known.contains(match))
            known << match;
        if (!match)
            open << f;
        for (const QString &line : f)
            qWarning("%s%s", match ? "(known) " : "", qPrintable(line));
    }
    for (const KnownFault &k : KnownFaults) {
        if (row != QLatin1String(k.row) || !k.answers.contains(answer))
            continue;
        QEXPECT_FAIL("", k.reason, Continue);
        QVERIFY2(!known.contains(&k), qPrintable(QString::fromUtf8(k.what)));
    }
    QStringList lines;
    for (const QStringList &f : qAsConst(open))
        lines << f;
    QVERIFY2(lines.isEmpty(), qPrintable(answerName(answer) + QStringLiteral(":\n") + lines.join(QLatin1Char('\n'))));
}

// The row of the main window's list menus among the actions' rows.
const char ListMenuRow[] = "the main window's list menus";

// The menus the main window's lists open on a line (the menu key, as a
// user opens one on the line picked), found at run time: each command of
// them is triggered, its question answered as a user who aims at it does;
// a command that writes is then judged as a window with no read of its
// own: the status bar names each write that failed, and no control or
// list line shows another value than before.
void listMenus(Explorer &x)
{
    MainWindow *w = x.w;
    QApplication::setActiveWindow(w);
    const auto listLines = [](QAbstractItemView *view) {
        QStringList out;
        for (int row = 0; view && view->model() && row < view->model()->rowCount(view->rootIndex()); ++row)
            out << view->objectName() + QStringLiteral("[%1] ").arg(row) + view->model()->index(row, 0, view->rootIndex()).data().toString();
        return out;
    };
    for (const QPointer<QAbstractItemView> view : w->findChildren<QAbstractItemView *>()) {
        if (!view || !view->isVisible() || !view->model())
            continue;
        const int rows = qMin(view->model()->rowCount(view->rootIndex()), 10);
        for (int row = 0; row < rows && view; ++row) {
            const QString line = view->model()->index(row, 0, view->rootIndex()).data().toString();
            const auto open = [&] {
                if (!view)
                    return;
                view->setCurrentIndex(view->model()->index(row, 0, view->rootIndex()));
                view->setFocus();
                QCoreApplication::processEvents();
                QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint());
                QCoreApplication::sendEvent(view, &menuKey);
                settle(x.sim, x.dialogs);
            };
            x.menuActions.clear();
            open();
            const QStringList commands = x.menuActions;
            for (const QString &command : commands) {
                const QString what = QStringLiteral("MainWindow/") + view->objectName() + QStringLiteral(" \"") + line
                                     + QStringLiteral("\"/") + command;
                QStringList before = sweptState(w) + listLines(view);
                x.sim.clearLog();
                x.dialogs.answerMenu(command);
                open();
                (void)QTest::qWaitFor([&] { return roadIdle(*w); }, 20000);
                settle(x.sim, x.dialogs);
                const QList<SimRequest> requests = x.sim.requests();
                if (!requestsOutside(requests, SafeUnit).isEmpty()) {
                    x.passed << what + QStringLiteral(": talks to another address than the line's module");
                    continue;
                }
                if (writesIn(requests).isEmpty()) {
                    x.passed << what + QStringLiteral(": sent no write");
                    continue;
                }
                x.driven << what;
                if (x.answer == Answer::OnePartRefused)
                    continue;
                QStringList found;
                const QString bar = w->statusBar()->currentMessage();
                for (const Part &part : partsOf(requests)) {
                    if (!bar.contains(part.hex(), Qt::CaseInsensitive))
                        found << QStringLiteral("  the status bar does not name the failed write of ") + part.hex()
                                     + QStringLiteral(": \"") + bar + QLatin1Char('"');
                }
                const QStringList after = sweptState(w) + listLines(view);
                for (const QString &l : after) {
                    if (!before.removeOne(l))
                        found << QStringLiteral("  shown after the write: ") + l;
                }
                for (const QString &l : qAsConst(before))
                    found << QStringLiteral("  shown before:          ") + l;
                if (!found.isEmpty()) {
                    found.prepend(what + QStringLiteral(" (writes ") + writesIn(requests).join(QStringLiteral(", ")) + QLatin1Char(')'));
                    x.faults << found;
                }
            }
        }
    }
}

QList<QAction *> walkedActions(MainWindow *w)
{
    QList<QAction *> out;
    std::function<void(const QList<QAction *> &)> walk = [&](const QList<QAction *> &actions) {
        for (QAction *a : actions) {
            if (a->isSeparator())
                continue;
            if (a->menu())
                walk(a->menu()->actions());
            else if (!out.contains(a))
                out << a;
        }
    };
    walk(w->menuBar()->actions());
    for (QToolBar *bar : w->findChildren<QToolBar *>())
        walk(bar->actions());
    return out;
}

QString actionName(const QAction *a)
{
    QString text = a->text();
    text.remove(QLatin1Char('&'));
    return text.simplified();
}

} // namespace

void rows(int part, int parts)
{
    const int frames = MainWindow::frameOpeners().size();
    bool any = false;
    for (int i = 0; i < frames && !any; ++i)
        any = i * parts / frames == part;
    if (any) {
        frameOpenerRows(part, parts);
    } else {
        QTest::addColumn<QString>("opener");
        QTest::newRow("no frame") << QString();
    }
}

void actionRows(int part, int parts)
{
    QTest::addColumn<QString>("action");
    MainWindow w;
    const QList<QAction *> all = walkedActions(&w);
    for (int i = 0; i < all.size(); ++i) {
        if (i * parts / all.size() == part)
            QTest::newRow(qPrintable(actionName(all.at(i)))) << actionName(all.at(i));
    }
    if (part == parts - 1)
        QTest::newRow(ListMenuRow) << QString::fromLatin1(ListMenuRow);
}

void sweepRow(const QString &folder, Answer answer)
{
    QFETCH(QString, opener);
    if (opener.isEmpty())
        QSKIP("no frame in this part");
    SimProcess sim;
    QScopedPointer<MainWindow> w(sweepWindowFor(sim, folder, answer, opener));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    Explorer x(w.data(), sim, dialogs, answer);
    QPointer<QWidget> frame(w->buildFrame(opener));
    QVERIFY(frame);
    frame->show();
    x.sweepWindow(frame, opener);
    delete frame.data();
    if (answer == Answer::OnePartRefused) {
        x.withOtherValues([&] {
            QPointer<QWidget> again(w->buildFrame(opener));
            if (!again)
                return;
            again->show();
            x.sweepWindow(again, opener);
            delete again.data();
        });
    }
    report(opener, answer, x);
}

void sweepActionRow(const QString &folder, Answer answer)
{
    QFETCH(QString, action);
    // Nothing leaves this machine: no browser, no update server.
    QStringList urls;
    setUrlOpener([&urls](const QUrl &url) {
        urls << url.toString();
        return true;
    });
    setUpdateBaseUrl(QStringLiteral("https://127.0.0.1:1/"));
    SimProcess sim;
    QScopedPointer<MainWindow> w(sweepWindowFor(sim, folder, answer));
    QVERIFY(w);
    w->show();
    ModalDialogHelper dialogs;
    Explorer x(w.data(), sim, dialogs, answer);
    for (const QString &opener : MainWindow::frameOpeners()) {
        QScopedPointer<QWidget> frame(w->buildFrame(opener));
        if (frame)
            x.tableFrames.insert(Explorer::signature(frame.data()));
    }
    // The modules on the line, as a scan or a list file gives them to the
    // tools that pick one: the module, as a type the tests' register map
    // knows (the simulated module answers every register of it), so that
    // the tools offer its registers.
    const QString list = folder + QStringLiteral("/modules.txt");
    QFile file(list);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QStringLiteral("KX-8AI ID:%1\n").arg(SafeUnit).toUtf8());
        file.close();
        w->onLoadFileList(list);
    }
    settle(sim, dialogs);
    if (action == QLatin1String(ListMenuRow)) {
        listMenus(x);
        setUrlOpener({});
        setUpdateBaseUrl(QString());
        report(action, answer, x);
        return;
    }
    QAction *a = nullptr;
    for (QAction *each : walkedActions(w.data())) {
        if (actionName(each) == action)
            a = each;
    }
    QVERIFY(a);
    const int states = x.stateChanges;
    sim.clearLog();
    if (a->isEnabled())
        a->trigger();
    else
        x.passed << action + QStringLiteral(": disabled while connected");
    settle(sim, dialogs);
    if (!w->isVisible())
        x.passed << action + QStringLiteral(": leaves the program");
    else if (x.stateChanges != states)
        x.passed << action + QStringLiteral(": connects or disconnects the line");
    else if (x.windowsOpened == 0 && x.fileDialogs == 0 && a->isEnabled())
        x.passed << action + QStringLiteral(": opens no window") + (urls.isEmpty() ? QString() : QStringLiteral(" (an address for the browser)"));
    else if (x.windowsOpened == 0 && x.fileDialogs)
        x.passed << action + QStringLiteral(": opens a file dialog");
    // A window opened through a chooser whose presses sent no write on the
    // line picked: opened again through the chooser's next lines (three at
    // most), only those presses swept, until a line whose window writes.
    const QStringList unwritten = x.chosenNothing;
    for (int step = 1; step <= 3 && !unwritten.isEmpty() && w->isVisible(); ++step) {
        x.chooserStep = step;
        x.chooserLine.clear();
        x.forgetSeen();
        const QStringList drivenBefore = x.driven;
        sim.clearLog();
        a->trigger();
        settle(sim, dialogs);
        if (x.chooserLine.isEmpty())
            break;
        qInfo().noquote() << action + QStringLiteral(": opened again through the chooser's line \"") + x.chooserLine
                                 + QLatin1Char('"');
        QStringList now;
        for (const QString &key : unwritten) {
            if (x.driven.contains(key) && !drivenBefore.contains(key))
                now << key;
        }
        if (now.isEmpty())
            continue;
        for (const QString &key : qAsConst(now)) {
            x.passed.removeAll(key + QStringLiteral(": ") + passReason(Kind::Nothing));
            x.passed << key + QStringLiteral(": sends nothing on the chooser's line picked first, driven on \"")
                            + x.chooserLine + QLatin1Char('"');
        }
        break;
    }
    x.chooserStep = 0;
    x.forgetSeen();
    if (answer == Answer::OnePartRefused && x.windowsOpened && w->isVisible() && x.stateChanges == states) {
        x.withOtherValues([&] {
            sim.clearLog();
            a->trigger();
            settle(sim, dialogs);
        });
    }
    setUrlOpener({});
    setUpdateBaseUrl(QString());
    report(action, answer, x);
}

} // namespace writesweep
