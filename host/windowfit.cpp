#include "windowfit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>

#include "accentcolors.h"
#include "appfilter.h"
#include "fitscrollarea.h"

namespace {

// The free area set in place of the screens' own (null: none set).
QRect freeAreaSet;

// What a line edit of its own (not the field of a spin or combo box)
// needs to show the text it holds whole, but no more than its size hint:
// a field of a long path scrolls. Zero for any other widget.
int lineEditNeed(QWidget *widget)
{
    auto *edit = qobject_cast<QLineEdit *>(widget);
    if (!edit || edit->text().isEmpty() || qobject_cast<QAbstractSpinBox *>(edit->parentWidget())
        || qobject_cast<QComboBox *>(edit->parentWidget()))
        return 0;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QMargins margins = edit->textMargins();
    const QFontMetrics metrics = edit->fontMetrics();
    // The text with the line edit's own margin of two pixels on each side.
    const QSize text(metrics.horizontalAdvance(edit->text()) + 2 * 2 + margins.left() + margins.right(), metrics.height());
    const int needed = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit).width();
    return qMin(needed, edit->sizeHint().width());
}

// By how many pixels `text` is cut where a style draws it in `room`
// pixels (a group box's title), from the left or, `centred`, in the middle
// (a style sheet does that): text wider than its rectangle is clipped to
// it (QPainter::drawText), and what the clip cuts is the ink that reaches
// past it, also where the advance fits and the ink does not (a hinted
// advance shorter than the glyphs drawn).
int inkCutBy(const QFontMetrics &metrics, const QString &text, int room, bool centred)
{
    const int advance = metrics.horizontalAdvance(text);
    const QRect ink = metrics.boundingRect(text);
    const int start = centred && advance < room ? (room - advance) / 2 : 0;
    return qMax(0, start + ink.x() + ink.width() - room);
}

// By how many pixels `text` lacks room where a style draws it in a field
// `room` pixels wide that grows with its widget (a combo box's item). A
// text laid out wider than the field is clipped to it, and how much of
// its last glyph the clip takes depends on how the screen's renderer
// hints the font (the ink measured here may end short of the advance
// where another screen draws up to it): such a text needs its whole
// advance, and the room of any ink that reaches past it.
int textCutBy(const QFontMetrics &metrics, const QString &text, int room)
{
    const int advance = metrics.horizontalAdvance(text);
    if (advance <= room)
        return 0;
    const QRect ink = metrics.boundingRect(text);
    return qMax(advance, ink.x() + ink.width()) - room;
}

// The option a group box draws its title with, as QGroupBox makes it, at
// the width `width`.
QStyleOptionGroupBox groupBoxOption(QGroupBox *box, int width)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.rect = QRect(0, 0, width, box->height());
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    if (box->isCheckable()) {
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
        option.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
    }
    return option;
}

// Under a window's style sheet (the dark theme's) Qt hands a widget its
// parent's font only when it is put into its parent before either has
// been styled: a widget made inside a group box or a scroll area's
// content keeps the application's font, not its window's (a frame's form
// sets a size of its own), and is wider than in the standard look. Each
// widget under `root` without a font of its own (nor one the application
// gives its class) takes its parent's, as it does in the standard look;
// parents go first. A widget with a sheet of its own is left as the
// standard look leaves it.
void keepParentFonts(QWidget *root)
{
    if (!root->style()->inherits("QStyleSheetStyle"))
        return;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        QWidget *parent = w->parentWidget();
        if (w->isWindow() || !parent || w->testAttribute(Qt::WA_SetFont) || !w->styleSheet().isEmpty()
            || !QApplication::font(w).isCopyOf(QApplication::font()))
            continue;
        keepFont(w, parent->font());
    }
}

// The least width from `width` on at which `lacks` (what a widget's text
// lacks at a width, as its style computes it there) is nothing: the room a
// style gives a text need not grow pixel for pixel with its widget, so the
// width found is measured again. Zero where `width` already has the room.
int widthWithRoom(int width, const std::function<int(int)> &lacks)
{
    int short_ = lacks(width);
    if (short_ <= 0)
        return 0;
    int wider = width + short_;
    for (int pass = 0; pass < 3; ++pass) {
        const int still = lacks(wider);
        // Whole; or the room does not follow the width, and more would
        // not help.
        if (still <= 0 || still >= short_)
            break;
        short_ = still;
        wider += still;
    }
    return wider;
}

// Where the style draws `box`'s title at the width `width`.
QRect groupTitleRect(QGroupBox *box, int width)
{
    const QStyleOptionGroupBox option = groupBoxOption(box, width);
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
}

int groupTitleRoom(QGroupBox *box, int width)
{
    return groupTitleRect(box, width).width();
}

// A style sheet gives a title the rectangle of its advance, however wide
// the box, and draws it centred there: where the title's ink reaches past
// that, a least width of the title's (a rule added to the box's own style
// sheet) gives it the room. That width counts the title's padding, which
// a first rule finds out. Measured again whenever the box is fitted (its
// font may have come since), the rule is made anew only while the ink
// still lacks room.
void widenTitleRoom(QGroupBox *box, const QString &text)
{
    static const char OwnSheet[] = "windowFitOwnSheet";
    if (!box->style()->inherits("QStyleSheetStyle"))
        return;
    const QFontMetrics metrics = box->fontMetrics();
    const int width = box->width();
    const int room = groupTitleRoom(box, width);
    if (inkCutBy(metrics, text, room, true) <= 0)
        return;
    if (!box->property(OwnSheet).isValid())
        box->setProperty(OwnSheet, box->styleSheet());
    const QString own = box->property(OwnSheet).toString();
    const QRect ink = metrics.boundingRect(text);
    const int needed = 2 * (ink.x() + ink.width()) - metrics.horizontalAdvance(text);
    const QFont font = box->font();
    const auto leastWidth = [box, width, &own, &font](int least) {
        box->setStyleSheet(own + QStringLiteral("\nQGroupBox::title { min-width: %1px; }").arg(least));
        // Restyled, the box and what it holds keep their fonts (Qt gives
        // them the application's).
        keepFont(box, font);
        keepParentFonts(box);
        return groupTitleRoom(box, width);
    };
    const int padding = room + 100 - leastWidth(room + 100);
    leastWidth(needed + padding);
}

// The width a group box needs for the style to give its title all the
// room the ink of the title's text takes (a style sheet's title padding
// may be more than the box asks for); zero for a box without a title.
int groupTitleNeed(QWidget *widget)
{
    auto *box = qobject_cast<QGroupBox *>(widget);
    if (!box || box->title().isEmpty())
        return 0;
    QString text = box->title();
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    widenTitleRoom(box, text);
    const bool centred = box->style()->inherits("QStyleSheetStyle");
    const int wide = widthWithRoom(box->minimumSizeHint().width(), [box, &text, centred](int width) {
        return inkCutBy(box->fontMetrics(), text, groupTitleRoom(box, width), centred);
    });
    // The title's rectangle ends inside the box.
    const QRect title = groupTitleRect(box, qMax(wide, box->minimumSizeHint().width()));
    const int holds = title.x() + title.width();
    return holds > box->minimumSizeHint().width() ? qMax(wide, holds) : wide;
}

// The width a combo box that is not edited needs to show its longest item
// whole: its size hint, and more where an item is wider than the field
// the style draws it in; zero for any other widget.
int comboNeed(QWidget *widget)
{
    auto *combo = qobject_cast<QComboBox *>(widget);
    if (!combo || combo->isEditable() || combo->count() == 0)
        return 0;
    const int wide = widthWithRoom(combo->minimumSizeHint().width(), [combo](int width) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.rect = QRect(0, 0, width, combo->height());
        option.editable = false;
        option.frame = combo->hasFrame();
        option.iconSize = combo->iconSize();
        const int room =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
        int short_ = 0;
        for (int i = 0; i < combo->count(); ++i) {
            const int icon = combo->itemIcon(i).isNull() ? 0 : combo->iconSize().width() + 4;
            short_ = qMax(short_, textCutBy(combo->fontMetrics(), combo->itemText(i), room - icon));
        }
        return short_;
    });
    // Never narrower than it asks to be for its longest item (its least
    // size may be less, and a body that scrolls squeezes it to that).
    return qMax(combo->sizeHint().width(), wide);
}

// What `widget`'s own content needs to show whole: a line edit's text, a
// group box's title, a combo box's longest item (zero for other widgets).
int textNeed(QWidget *widget)
{
    return std::max({lineEditNeed(widget), groupTitleNeed(widget), comboNeed(widget)});
}

// A window of the user's (a main window, a dialog, a tool window), not a
// menu, combo list, tool tip or splash, shown in its normal state.
bool isPlacedWindow(QWidget *widget)
{
    if (!widget->isWindow() || widget->testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
        return false;
    return !(widget->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

} // namespace

void WindowFit::keepWindowsOnScreen()
{
    installAppFilter<WindowFit>([] { return new WindowFit(nullptr); });
}

QRect WindowFit::placedWithin(const QRect &frame, const QRect &available)
{
    QRect placed = frame;
    if (placed.right() > available.right())
        placed.moveRight(available.right());
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    // Last, so that the title bar stays inside when the window is larger.
    if (placed.left() < available.left())
        placed.moveLeft(available.left());
    if (placed.top() < available.top())
        placed.moveTop(available.top());
    return placed;
}

QRect WindowFit::freeArea(const QWidget *window)
{
    if (!freeAreaSet.isNull())
        return freeAreaSet;
    if (const QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect();
}

void WindowFit::setFreeArea(const QRect &area)
{
    freeAreaSet = area;
}

QSize WindowFit::room(const QWidget *window)
{
    QSize decoration = window->frameGeometry().size() - window->geometry().size();
    // A window manager tells them only once the window is on the screen.
    if (decoration.isNull() && !(window->windowFlags() & Qt::FramelessWindowHint))
        decoration = QSize(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight));
    return freeArea(window).size() - decoration;
}

void WindowFit::growToContent(QWidget *window)
{
    growTo(window, window->sizeHint());
}

void WindowFit::growTo(QWidget *window, const QSize &size)
{
    const QSize grown =
        window->size().expandedTo(size.boundedTo(room(window))).boundedTo(window->maximumSize());
    if (grown == window->size())
        return;
    window->resize(grown);
    if (window->isVisible())
        keepOnScreen(window);
}

void WindowFit::showMaximized(QWidget *window)
{
    // Its size when no window manager maximizes it.
    const QSize size = window->size().boundedTo(room(window)).expandedTo(window->minimumSizeHint());
    if (size != window->size())
        window->resize(size);
    const QRect area = freeArea(window);
    const QRect placed = placedWithin(QRect(window->pos(), window->frameGeometry().size()), area);
    if (placed.topLeft() != window->pos())
        window->move(placed.topLeft());
    window->showMaximized();
}

void WindowFit::keepOnScreen(QWidget *window)
{
    const QRect available = freeArea(window);
    if (available.isNull())
        return;
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    // The title bar and borders, known once the window has been shown.
    const QSize decoration = frame.size() - inner.size();
    const QSize size =
        inner.size().boundedTo(available.size() - decoration).expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
    if (size != inner.size())
        window->resize(size);
    const QRect placed = placedWithin(QRect(frame.topLeft(), size + decoration), available);
    if (placed.topLeft() != frame.topLeft())
        window->move(placed.topLeft());
}

// A dialog is placed by its own show event, after the filters have seen
// it: the window is kept on the screen once that is done.
void WindowFit::keepLater(QWidget *window)
{
    QTimer::singleShot(0, window, [window] {
        if (window->isVisible() && isPlacedWindow(window))
            keepOnScreen(window);
    });
}

void WindowFit::fit(QWidget *window)
{
    if (!window || window->findChild<WindowFit *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new WindowFit(window);
}

WindowFit::WindowFit(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    if (window)
        window->installEventFilter(this);
}

// A window's layout has taken its request before the window's filters see
// it, so the sizes asked for here are up to date.
bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    // The keeper of every window (it has no window of its own).
    if (!m_window) {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Resize) && watched->isWidgetType()
            && isPlacedWindow(static_cast<QWidget *>(watched))) {
            auto *window = static_cast<QWidget *>(watched);
            // Every window is fitted, whether it asked for it or not.
            if (event->type() == QEvent::Show && !window->findChild<WindowFit *>(QString(), Qt::FindDirectChildrenOnly))
                (new WindowFit(window))->fitNow(true);
            keepLater(window);
        }
        return false;
    }
    if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest))
        fitNow(event->type() == QEvent::Show);
    return false;
}

void WindowFit::fitNow(bool opening)
{
    keepParentFonts(m_window);
    for (QWidget *w : m_window->findChildren<QWidget *>()) {
        if (w->isWindow())
            continue;
        // A widget in a layout has a minimum width only when one was set;
        // a line edit's minimum size hint knows nothing of its text.
        int needed = textNeed(w);
        // A width given by hand is no cap on the text a field holds.
        if (w->maximumWidth() < needed)
            w->setMaximumWidth(needed);
        if (w->minimumWidth() > 0)
            needed = qMax(needed, w->minimumSizeHint().width());
        needed = qMin(needed, w->maximumWidth());
        if (w->minimumWidth() < needed)
            w->setMinimumWidth(needed);
        // The same for a minimum height set by hand.
        if (w->minimumHeight() > 0) {
            const int high = qMin(w->minimumSizeHint().height(), w->maximumHeight());
            if (w->minimumHeight() < high)
                w->setMinimumHeight(high);
        }
    }
    const QSize room = WindowFit::room(m_window);
    // The window's own minimum, where one was set by hand, is a lower bound
    // as well; but one the screen cannot hold is bounded by the screen,
    // where the layout lets the window be that small (its content scrolls).
    {
        QSize wanted = m_window->minimumSize().expandedTo(m_window->minimumSizeHint());
        wanted = wanted.boundedTo(room.expandedTo(m_window->minimumSizeHint()));
        if (wanted != m_window->minimumSize())
            m_window->setMinimumSize(wanted);
    }
    if (opening) {
        openAtContentSize(room);
        yieldWidths(room);
        m_hint = m_window->sizeHint();
        return;
    }
    QSize size = m_window->size().expandedTo(m_window->minimumSizeHint()).boundedTo(m_window->maximumSize());
    const QSize hint = m_window->sizeHint();
    if (m_hint.isValid() && m_window->isVisible()) {
        // What the content asked for before, as far as the screen let it
        // have it, and what it asks for now.
        const QSize before = m_hint.boundedTo(room);
        const QSize now = hint.boundedTo(room).boundedTo(m_window->maximumSize());
        // A window at its content's size stays there when its content
        // comes to ask for more (a wider field), though it could do with
        // less.
        if (size.width() >= before.width() && now.width() > size.width())
            size.setWidth(now.width());
        if (size.height() >= before.height() && now.height() > size.height())
            size.setHeight(now.height());
        // Content that comes to need less height (rows taken away) gives
        // the room back: a window no higher than its content asked for
        // before is made as high as it asks for now. A window the user
        // made higher keeps its height.
        if (hint.height() < m_hint.height() && size.height() <= before.height()) {
            const int high = std::max({now.height(), m_window->minimumSizeHint().height(), m_window->minimumHeight()});
            if (high < size.height())
                size.setHeight(high);
        }
    }
    m_hint = hint;
    if (size != m_window->size())
        m_window->resize(size);
    yieldWidths(room);
}

// A minimum width set by hand (a form's least width of a column, a
// chart's) is the width the widget is meant to have, more than its
// content needs. Where it makes a body scroll sideways in a window as wide
// as the screen lets it be, it gives way down to what the widget's own
// content needs, its texts whole: only what the screen truly cannot hold
// scrolls sideways. Children go before their parents, whose need counts
// the children's minimums.
void WindowFit::yieldWidths(const QSize &room)
{
    if (m_window->width() < qMin(room.width(), m_window->maximumWidth()))
        return;
    for (FitScrollArea *area : m_window->findChildren<FitScrollArea *>()) {
        if (!area->widget() || !area->isVisibleTo(m_window))
            continue;
        bool down = false;
        bool across = false;
        area->scrollsAt(area->size(), &down, &across);
        if (!across)
            continue;
        QList<QWidget *> inside = area->widget()->findChildren<QWidget *>();
        std::reverse(inside.begin(), inside.end());
        inside.append(area->widget());
        for (QWidget *w : qAsConst(inside)) {
            if (w->isWindow() || w->minimumWidth() == 0)
                continue;
            const int needed = qMax(textNeed(w), w->minimumSizeHint().width());
            if (w->minimumWidth() > needed)
                w->setMinimumWidth(needed);
        }
    }
}

// Qt opens a window at no more than two thirds of its screen; this one
// opens at all its content asks for (and no smaller than its form made
// it) that the screen has room for. A body that must scroll asks for its
// scroll bar's room beside it once it is laid out at that size: a second
// pass gives it that.
void WindowFit::openAtContentSize(const QSize &room)
{
    const QSize formSize = m_window->size();
    for (int pass = 0; pass < 3; ++pass) {
        const QSize size = formSize.expandedTo(m_window->sizeHint())
                               .boundedTo(room)
                               .expandedTo(m_window->minimumSizeHint())
                               .boundedTo(m_window->maximumSize());
        if (pass > 0 && size == m_window->size())
            break;
        m_window->resize(size);
        QLayout *layout = m_window->layout();
        if (!layout)
            break;
        layout->invalidate();
        layout->activate();
        for (FitScrollArea *area : m_window->findChildren<FitScrollArea *>())
            area->updateGeometry();
    }
}
