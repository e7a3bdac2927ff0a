#pragma once

#include <QScrollArea>

// The body of a window that may be taller or wider than the screen: it
// asks for all its content needs, so that where the screen has the room
// nothing scrolls and nothing changes; where the window must be smaller
// (a small screen, a large font), the content keeps its own size and
// scrolls instead of being squeezed until its texts are cut or overlap.
class FitScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit FitScrollArea(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Puts `layout`, an item of `outer`, into a new scroll area that takes
    // its place there; the area, named `name`.
    static FitScrollArea *wrap(QBoxLayout *outer, QLayout *layout, const QString &name);
};
