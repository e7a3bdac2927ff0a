#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <climits>
#include <cmath>

// A paint device that keeps the texts drawn on it, with the height of
// each: what a widget draws, not what it holds.
class DrawnTexts : public QPaintDevice
{
public:
    explicit DrawnTexts(QSize size)
        : m_size(size)
    {
    }

    // The lines drawn, top to bottom: the texts drawn at one height joined.
    QStringList lines() const
    {
        QMap<int, QString> byHeight;
        for (const auto &text : m_engine.texts)
            byHeight[text.first] += text.second;
        return byHeight.values();
    }

    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            const QPointF at = painter()->transform().map(p);
            texts.append(qMakePair(int(std::lround(at.y())), item.text()));
        }
        Type type() const override { return QPaintEngine::User; }

        QList<QPair<int, QString>> texts;
    };

    QSize m_size;
    mutable Engine m_engine;
};

// What `widget` draws, its lines joined by a space.
inline QString drawnText(QWidget *widget)
{
    QCoreApplication::processEvents();
    DrawnTexts drawn(widget->size());
    widget->render(&drawn);
    return drawn.lines().join(QLatin1Char(' ')).simplified();
}
