#include "windowfit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QWidget>

#include "appfilter.h"

namespace {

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

void WindowFit::keepOnScreen(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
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
    for (QWidget *w : m_window->findChildren<QWidget *>()) {
        if (w->isWindow())
            continue;
        // A widget in a layout has a minimum width only when one was set;
        // a line edit's minimum size hint knows nothing of its text.
        int needed = lineEditNeed(w);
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
    // The window's own minimum, where one was set by hand, is a lower bound
    // as well; but one the screen cannot hold is bounded by the screen,
    // where the layout lets the window be that small (its content scrolls).
    {
        QSize wanted = m_window->minimumSize().expandedTo(m_window->minimumSizeHint());
        if (QScreen *screen = m_window->screen()) {
            const QSize decoration = m_window->frameGeometry().size() - m_window->geometry().size();
            wanted = wanted.boundedTo((screen->availableGeometry().size() - decoration).expandedTo(m_window->minimumSizeHint()));
        }
        if (wanted != m_window->minimumSize())
            m_window->setMinimumSize(wanted);
    }
    QSize size = m_window->size().expandedTo(m_window->minimumSizeHint());
    // Qt opens a window at no more than two thirds of its screen; one
    // whose content scrolls is given all it asks for that the screen has.
    if (opening && m_window->screen())
        size = size.expandedTo(m_window->sizeHint().boundedTo(m_window->screen()->availableGeometry().size()));
    size = size.boundedTo(m_window->maximumSize());
    if (size != m_window->size())
        m_window->resize(size);
}
