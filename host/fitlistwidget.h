#pragma once

#include <QListWidget>

// A list of names as wide as its longest line: its size hint, and its
// least width up to the bound its window gives it (setWidthBound), are
// the width of the widest item with the list's frame and the room of its
// vertical scroll bar. So the layout never squeezes a name that fits the
// window's room behind a sideways scroll bar to give another column more
// than its least; a name longer than the bound scrolls sideways as in any
// list, and shows whole in its tool tip (one of its own wins). The
// height it asks for is a list's usual one: a long list
// scrolls down rather than make its window taller. The width follows the
// items as they are added, changed or removed, and the font and style.
class FitListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit FitListWidget(QWidget *parent = nullptr);
    ~FitListWidget() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The width the longest line needs, the frame and the scroll bar
    // included.
    int wholeLinesWidth() const;
    // The most the least width may be (the room the window has for the
    // list); 0, the default, leaves the least width a list's usual one.
    void setWidthBound(int px);
    int widthBound() const { return m_bound; }

    // Whether the list shows only part of `item`'s line (it runs past
    // either side of the list's view).
    bool isCut(const QListWidgetItem *item) const;

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void itemsChanged();

    // The widest item, measured when first asked for; -1 until then.
    mutable int m_widest = -1;
    int m_bound = 0;
};
