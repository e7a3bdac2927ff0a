#include "decimalpointvalidator.h"

#include <QDoubleSpinBox>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "registervalue.h"

namespace {

bool isPoint(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(',');
}

// 10^decimals: the counts per unit of the box's step.
qint64 stepScale(const QDoubleSpinBox *box)
{
    qint64 scale = 1;
    for (int i = 0; i < qBound(0, box->decimals(), 15); ++i)
        scale *= 10;
    return scale;
}

} // namespace

DecimalPointValidator::DecimalPointValidator(QDoubleSpinBox *box)
    : QValidator(box)
    , box(box)
{
}

QValidator::State DecimalPointValidator::validate(QString &input, int &pos) const
{
    if (!box)
        return Invalid;
    const QString special = box->specialValueText();
    if (!special.isEmpty() && input == special)
        return Acceptable;
    // The prefix and suffix stay in place, as in Qt's own spin box.
    const QString prefix = box->prefix();
    const QString suffix = box->suffix();
    if (!prefix.isEmpty() && !input.startsWith(prefix)) {
        input.prepend(prefix);
        pos += prefix.size();
    }
    if (!suffix.isEmpty() && !input.endsWith(suffix))
        input.append(suffix);

    // Either point typed is the locale's decimal point, never a group
    // separator (a box of whole numbers then refuses it as a fraction).
    const QLocale locale = box->locale();
    const int end = input.size() - suffix.size();
    bool refused = false;
    for (int i = prefix.size(); i < end; ++i) {
        const QChar c = input.at(i);
        if (isPoint(c))
            input[i] = locale.decimalPoint();
        else if (c == locale.groupSeparator())
            refused = true;
    }
    const State state = refused ? Invalid : box->validate(input, pos);
    if (state != Invalid)
        return state;
    // Kept as typed, so that no dropped key makes another number of it;
    // the box takes no value from it, and its write refuses it.
    const QString body = input.mid(prefix.size(), end - prefix.size());
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), refusalText(box, body), box);
    return Intermediate;
}

void DecimalPointValidator::fixup(QString &input) const
{
    if (box)
        box->fixup(input);
}

QString DecimalPointValidator::refusalText(const QDoubleSpinBox *box, const QString &input)
{
    const QLocale locale = box->locale();
    const qint64 scale = stepScale(box);
    const int point = input.indexOf(locale.decimalPoint());
    const int decimals = point < 0 ? 0 : input.size() - point - 1;
    const bool pointed = point >= 0 || std::any_of(input.begin(), input.end(), isPoint);
    if ((pointed && box->decimals() == 0) || decimals > box->decimals())
        return stepRefusalText(int(scale));
    // The special value text stands for the lowest value, one step below
    // the lowest a user may type.
    const double step = 1.0 / double(scale);
    const double lowest = box->minimum() + (box->specialValueText().isEmpty() ? 0.0 : step);
    bool number = false;
    const double value = locale.toDouble(input, &number);
    const bool partial = input == QLatin1String("-") || input == QLatin1String("+");
    if ((number && (value < lowest || value > box->maximum())) || (partial && lowest >= 0))
        return rangeRefusalText(std::llround(lowest * scale), std::llround(box->maximum() * scale), int(scale));
    return NotNumberText;
}
