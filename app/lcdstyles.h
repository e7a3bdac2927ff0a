#pragma once

#include <QString>

// The style sheets of the value displays of the input and output panels:
// red for a value of 0 or above, blue for a negative one, gray for a
// channel that is off.
extern const QString LcdRedStyle;
extern const QString LcdBlueStyle;
extern const QString LcdGrayStyle;
