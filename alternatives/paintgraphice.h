#pragma once

#include <QGraphicsView>

class QGraphicsScene;
class QResizeEvent;

// A graphics view with a fixed picture: a red ellipse, a thick blue line
// across the view as it was when built, and a thin frame. It owns its scene
// and takes no data.
class PaintGraphice : public QGraphicsView
{
    Q_OBJECT
public:
    explicit PaintGraphice(QWidget *parent = nullptr);

protected:
    // The picture keeps the geometry it was built with: the view's own
    // resize handling does not run.
    void resizeEvent(QResizeEvent *event) override;

private:
    QGraphicsScene *paintScene;
};
