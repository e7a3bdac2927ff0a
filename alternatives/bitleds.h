#pragma once

#include <QMap>
#include <QtGlobal>

class QGridLayout;
class QLedLabel;
class QLedPasive;
class QWidget;

// Rows of numbered bit lamps, shared by the bit value widgets and the value
// meter. Lamp i shows bit i: green set, blue clear, gray when it is not one
// of the active bits.
using BitLeds = QMap<unsigned, QLedLabel *>;
// The same rows of display-only lamps (orange where BitLeds are blue).
using PassiveBitLeds = QMap<unsigned, QLedPasive *>;

// `count` lamps of 25 px, children of `parent`, numbered and with their bit
// as id; the first `active` are blue, the rest gray.
BitLeds createBitLeds(QWidget *parent, int count, int active);
PassiveBitLeds createPassiveBitLeds(QWidget *parent, int count, int active);
// Lamps 0..15 in row 0 and 16..31 in row 1 of `grid`, lamp i in column i % 16.
void placeBitLeds(QGridLayout *grid, const BitLeds &leds);
void placeBitLeds(QGridLayout *grid, const PassiveBitLeds &leds);
// Shows the low `active` bits of `value`; the other lamps keep their look.
void showBits(const BitLeds &leds, int active, quint32 value);
// The value the first `active` lamps compose; every other bit is clear.
quint32 bitsOfLeds(const BitLeds &leds, int active);
