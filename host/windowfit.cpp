#include "windowfit.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>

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

} // namespace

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
    window->installEventFilter(this);
}

// A window's layout has taken its request before the window's filters see
// it, so the sizes asked for here are up to date.
bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest))
        fitNow();
    return false;
}

void WindowFit::fitNow()
{
    for (QWidget *w : m_window->findChildren<QWidget *>()) {
        if (w->isWindow())
            continue;
        // A widget in a layout has a minimum width only when one was set;
        // a line edit's minimum size hint knows nothing of its text.
        int needed = lineEditNeed(w);
        if (w->minimumWidth() > 0)
            needed = qMax(needed, w->minimumSizeHint().width());
        needed = qMin(needed, w->maximumWidth());
        if (w->minimumWidth() < needed)
            w->setMinimumWidth(needed);
    }
    const QSize size = m_window->size().expandedTo(m_window->minimumSizeHint()).boundedTo(m_window->maximumSize());
    if (size != m_window->size())
        m_window->resize(size);
}
