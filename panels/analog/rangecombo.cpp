/*
 * Lets a range combo hold a code it has no item for: the combo then shows nothing selected, and
 * the code is kept in a dynamic property, from which comboCode returns it so that it can be
 * written back unchanged.
 */
#include "rangecombo.h"

#include <QComboBox>
#include <QVariant>

namespace {
const char KeptCodeProperty[] = "keptCode";
}

void showComboCode(QComboBox *combo, int code)
{
    const int index = combo->findData(code);
    combo->setCurrentIndex(index);
    // A listed code clears the property, so an older unlisted code cannot come back once the
    // selection is emptied.
    combo->setProperty(KeptCodeProperty, index < 0 ? QVariant(code) : QVariant());
}

void showComboNoCode(QComboBox *combo)
{
    combo->setCurrentIndex(-1);
    combo->setProperty(KeptCodeProperty, QVariant());
}

int comboCode(const QComboBox *combo)
{
    if (!combo)
        return 0;
    if (combo->currentIndex() >= 0)
        return combo->currentData().toInt();
    const QVariant kept = combo->property(KeptCodeProperty);
    // 0 also stands for no code at all; hasComboCode tells the two apart.
    return kept.isValid() ? kept.toInt() : 0;
}

bool hasComboCode(const QComboBox *combo)
{
    return combo && (combo->currentIndex() >= 0 || combo->property(KeptCodeProperty).isValid());
}

const RangeItem *comboRangeItem(const QComboBox *combo, const RangeTable &table)
{
    if (!combo || combo->currentIndex() < 0)
        return nullptr;
    return findRangeItem(table, combo->currentData().toInt());
}
