/*
 * Builds a fixed scene once in the constructor; the scene is a child of the view and is deleted
 * with it.
 */
#include "paintgraphice.h"

#include <QBrush>
#include <QGraphicsScene>
#include <QPen>

PaintGraphice::PaintGraphice(QWidget *parent)
    : QGraphicsView(parent)
    , paintScene(new QGraphicsScene(this))
{
    // The size before any layout or resize; the scene rectangle and the line's far end keep it.
    const int w = width();
    const int h = height();
    setScene(paintScene);
    paintScene->setSceneRect(0, 0, w, h);
    paintScene->addEllipse(QRectF(10, 10, 300, 180), QPen(Qt::NoPen), QBrush(Qt::red, Qt::SolidPattern));
    paintScene->addLine(QLineF(0, 0, w - 20, h - 20),
                   QPen(QBrush(Qt::blue, Qt::SolidPattern), 10, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    paintScene->addRect(QRectF(0, 0, 20, 200), QPen(), QBrush(Qt::NoBrush));
}

void PaintGraphice::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}
