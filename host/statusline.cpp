#include "statusline.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

StatusLine::StatusLine(QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

int StatusLine::heightOfLines(int lines) const
{
    const QMargins m = contentsMargins();
    return lines * fontMetrics().lineSpacing() + 2 * margin() + m.top() + m.bottom();
}

// As wide as a short word (the layout gives it the room there is) and as
// high as its lines, whatever its text: the window neither widens nor
// jumps in height as the texts change.
QSize StatusLine::sizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 12, heightOfLines(m_lines));
}

QSize StatusLine::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 4, heightOfLines(m_lines));
}

bool StatusLine::hasHeightForWidth() const
{
    return false;
}

// The height its text takes at `width`: never more than its lines.
int StatusLine::heightForWidth(int width) const
{
    return qMin(QLabel::heightForWidth(width), heightOfLines(m_lines));
}

// The lines the text takes at the label's width, the last one cut short
// with "…" when more would be needed than there is height for (then
// `elided` is set).
QStringList StatusLine::shownLines(bool *elided) const
{
    *elided = false;
    const QMargins m = contentsMargins();
    const int width = qMax(1, contentsRect().width() - 2 * margin());
    const int room = qMax(1, (height() - m.top() - m.bottom() - 2 * margin()) / fontMetrics().lineSpacing());
    const QString whole = text();
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() + 1 == qMin(room, m_lines) && line.textStart() + line.textLength() < whole.size()) {
            lines << fontMetrics().elidedText(whole.mid(line.textStart()).simplified(),
                                              m_keepEnd ? Qt::ElideLeft : Qt::ElideRight, width);
            *elided = true;
            break;
        }
        lines << whole.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void StatusLine::setLineCount(int lines)
{
    m_lines = qMax(1, lines);
    updateGeometry();
    update();
}

void StatusLine::setKeepEnd(bool keep)
{
    m_keepEnd = keep;
    update();
}

bool StatusLine::isElided() const
{
    bool elided = false;
    shownLines(&elided);
    return elided;
}

bool StatusLine::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void StatusLine::paintEvent(QPaintEvent *event)
{
    bool elided = false;
    const QStringList lines = shownLines(&elided);
    if (!elided) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int spacing = fontMetrics().lineSpacing();
    int top = area.top() + (area.height() - lines.size() * spacing) / 2;
    for (const QString &line : lines) {
        style()->drawItemText(&painter, QRect(area.left(), top, area.width(), spacing), Qt::AlignLeft | Qt::AlignVCenter,
                              palette(), isEnabled(), line, foregroundRole());
        top += spacing;
    }
}
