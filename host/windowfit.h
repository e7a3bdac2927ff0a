#pragma once

#include <QObject>
#include <QRect>

class QWidget;

// Keeps every text of a window whole whatever font the system gives it. A
// minimum width or height set by hand (in a form or in code) is a lower
// bound, never a cap: where a widget's own content needs more, its minimum
// is raised to that; and the window grows to what its layout then needs, which a window
// with a minimum width of its own does not do by itself. It does so when
// the window opens and whenever the content's needs change (a longer text
// after a read), and never beyond a maximum size. A window at the size
// its content asks for stays at it: it grows when its content comes to
// ask for more, as far as the screen lets it, and one no higher than its
// content asked for is made lower again when its content comes to need
// less (rows taken away), so that it keeps no empty band.
//
// The window's own minimum set by hand is raised the same way, and where
// the screen cannot hold it, bounded by the screen as far as the layout
// lets the window be smaller (a window whose content scrolls). Where a
// body would scroll sideways in a window as wide as it may be, the
// minimum widths set by hand inside it give way down to what each
// widget's own content needs, so that the body scrolls sideways only for
// what the screen truly cannot hold.
//
// Under a style sheet (the dark theme's), each widget of the window
// without a font or a sheet of its own shows its parent's font, as in
// the standard look: Qt gives one made inside a styled parent the
// application's font, and a window that sets a size of its own (a
// module frame) would be wider in that theme.
//
// A window opens at the size its content asks for (its size hint, and
// no less than the size its form gives it), up to the free area of its
// screen: a window whose body scrolls (FitScrollArea) then scrolls only
// what the screen cannot hold, and has the room for its scroll bar beside
// the body, so that a body that scrolls down does not scroll sideways too.
//
// It also keeps windows on their screen: a window that opens or grows
// past the screen's free area is moved back into it (and made smaller,
// where its minimum size lets it), so that its title bar can always be
// taken hold of. keepWindowsOnScreen() does that for every window of the
// application, and fits every window it sees open.
//
// The free area is the screen's available geometry (less panels and
// docks); setFreeArea() puts another in its place, so that tests can try
// the screens users have on the one display they run on.
class WindowFit : public QObject
{
    Q_OBJECT

public:
    // Fits `window` from now on; the fitter is a child of it, and fitting
    // a window twice does nothing more.
    static void fit(QWidget *window);
    // From now on, every window the application shows or resizes is kept
    // on its screen; a second call does nothing more.
    static void keepWindowsOnScreen();
    // Where a window whose frame (title bar and borders) is `frame` goes
    // so that it lies within `available`: moved in as far as it must, its
    // top left corner inside when it is larger than `available`.
    static QRect placedWithin(const QRect &frame, const QRect &available);
    // Moves (and where it can, shrinks) `window` into its screen's free
    // area.
    static void keepOnScreen(QWidget *window);

    // The free area windows are fitted into: that of `window`'s screen, or
    // the one set by setFreeArea().
    static QRect freeArea(const QWidget *window);
    // From now on windows are fitted into `area` in place of their
    // screen's free area; a null rectangle gives them their screen's again.
    static void setFreeArea(const QRect &area);
    // The size `window` may have on the free area: the free area less its
    // title bar and borders (before it is first shown, a title bar's
    // height stands for them).
    static QSize room(const QWidget *window);
    // Makes `window` as large as its content asks for (its size hint) as
    // far as the free area lets it, never smaller than it is.
    static void growToContent(QWidget *window);
    // Makes `window` as large as `size` as far as the free area lets it,
    // never smaller than it is.
    static void growTo(QWidget *window, const QSize &size);
    // Shows `window` maximized. A window manager does that; without one
    // (a panel PC's kiosk desktop), the window still opens on the free
    // area and no larger than it.
    static void showMaximized(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowFit(QWidget *window);
    // `opening`: the window is being shown.
    void fitNow(bool opening);
    void openAtContentSize(const QSize &room);
    void yieldWidths(const QSize &room);
    static void keepLater(QWidget *window);

    QWidget *m_window = nullptr;
    // What the window's content asked for when last fitted (none before
    // it opened).
    QSize m_hint;
};
