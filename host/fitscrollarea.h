#pragma once

#include <QScrollArea>

class QBoxLayout;

// The body of a window that may be taller or wider than the screen: it
// asks for all its content needs, so that where the screen has the room
// nothing scrolls and nothing changes; where the window must be smaller
// (a small screen, a large font), the content keeps its own size and
// scrolls instead of being squeezed until its texts are cut or overlap.
// Where it scrolls one way, it asks for the room of that scroll bar
// beside (or below) the content as well, and has its window grow by it
// where the screen has room: a body that scrolls down does not scroll
// sideways just because its scroll bar covers a strip of it. Content
// that comes to need more room (a longer text after a read) has the
// window grow too, as far as the screen lets it.
class FitScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit FitScrollArea(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Whether the area scrolls down (`vertical`) and sideways
    // (`horizontal`) at `size`.
    void scrollsAt(const QSize &size, bool *vertical, bool *horizontal) const;
    // Puts `layout`, an item of `outer`, into a new scroll area that takes
    // its place there; the area, named `name`.
    static FitScrollArea *wrap(QBoxLayout *outer, QLayout *layout, const QString &name);
    // The same for the widget `widget`, an item of `outer`.
    static FitScrollArea *wrap(QBoxLayout *outer, QWidget *widget, const QString &name);
    // The same for the `count` items of `outer` from its item `first` on,
    // one under the other in the body.
    static FitScrollArea *wrapItems(QBoxLayout *outer, int first, int count, const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The whole content with the area's frame.
    QSize contentSize() const;
    // The least size of the content with the frame, below which it scrolls.
    QSize leastContentSize() const;
    // Grows the window by what the scroll bars take where one of them
    // alone makes the area scroll the other way too.
    void makeRoomForBars();
    void followContent();

    bool m_vertical = false;
    bool m_horizontal = false;
    // The content's least size when last seen.
    QSize m_least;
    bool m_followPending = false;
};
