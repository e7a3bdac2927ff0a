#pragma once

#include <QImage>
#include <QLCDNumber>
#include <QString>

// True when `lcd` shows `text` ("-" for a value not read): it looks as an
// LCD of its kind, name, style and size looks showing that text.
// QLCDNumber keeps no text to ask for, and its value() is 0 for "-" as
// for a reading of 0.
inline bool lcdShows(QLCDNumber *lcd, const QString &text)
{
    // Grabbed first: grabbing lays out a panel not shown yet.
    const QImage shown = lcd->grab().toImage();
    QLCDNumber probe(lcd->parentWidget());
    probe.setObjectName(lcd->objectName());
    probe.setDigitCount(lcd->digitCount());
    probe.setMode(lcd->mode());
    probe.setSegmentStyle(lcd->segmentStyle());
    probe.setSmallDecimalPoint(lcd->smallDecimalPoint());
    probe.setFrameShape(lcd->frameShape());
    probe.setFrameShadow(lcd->frameShadow());
    probe.setLineWidth(lcd->lineWidth());
    probe.setMidLineWidth(lcd->midLineWidth());
    probe.setFont(lcd->font());
    probe.setStyleSheet(lcd->styleSheet());
    probe.setFixedSize(lcd->size());
    probe.display(text);
    return probe.grab().toImage() == shown;
}
