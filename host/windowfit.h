#pragma once

#include <QObject>

class QWidget;

// Keeps every text of a window whole whatever font the system gives it. A
// minimum width set by hand (in a form or in code) is a lower bound, never
// a cap: where a widget's own content needs more, its minimum is raised to
// that; and the window grows to what its layout then needs, which a window
// with a minimum width of its own does not do by itself. It does so when
// the window opens and whenever the content's needs change (a longer text
// after a read), and never beyond a maximum size.
class WindowFit : public QObject
{
    Q_OBJECT

public:
    // Fits `window` from now on; the fitter is a child of it, and fitting
    // a window twice does nothing more.
    static void fit(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowFit(QWidget *window);
    void fitNow();

    QWidget *m_window = nullptr;
};
