#pragma once

#include <QPointer>
#include <QValidator>

class QDoubleSpinBox;

// What a spin box with decimals takes as the user types, whatever the
// desktop's locale: "," and "." alike as its decimal point, never as a
// group separator, so "25,5" and "25.5" are both 25.5 and never 255. A
// text the box cannot take (a point in a box of whole numbers, a digit
// finer than its decimals, a value past its limits, no number) stays as
// typed, is told in a tool tip at the box naming the step or the limits,
// and gives the box no value: `hasAcceptableInput()` is false until the
// text is mended, and a write from the box refuses it with refusalText().
// No key is ever dropped, so no typed text becomes another number.
//
// Set on the editor of every QDoubleSpinBox of the program by the
// DecimalGuard; a box needs nothing of its own.
class DecimalPointValidator : public QValidator
{
    Q_OBJECT

public:
    explicit DecimalPointValidator(QDoubleSpinBox *box);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

    // Why the box refuses `input` (its prefix and suffix left out).
    static QString refusalText(const QDoubleSpinBox *box, const QString &input);

private:
    QPointer<QDoubleSpinBox> box;
};
