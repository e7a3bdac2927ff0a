#pragma once

#include "rangetables.h"

class QComboBox;

// Combo boxes that show a code read from the module (an input range, a
// mode, a multiplier) hold one item per code, with the code as item data.
// A code the list does not hold leaves the combo box without a choice and
// is kept, so that writing the configuration back gives the module its own
// code until the user picks an item.

// Shows `code`: selects its item, or no item while keeping the code.
void showComboCode(QComboBox *combo, int code);
// Shows no item and keeps no code: nothing read for it yet.
void showComboNoCode(QComboBox *combo);
// The code to write: the chosen item's code, else the kept one, else 0.
int comboCode(const QComboBox *combo);
// True when the combo shows an item or keeps a code: false when there is
// nothing to write back.
bool hasComboCode(const QComboBox *combo);
// The item of `table` the combo shows; null while it shows none (nothing
// read, or a code the list does not have): no scale to show a value by.
const RangeItem *comboRangeItem(const QComboBox *combo, const RangeTable &table);
