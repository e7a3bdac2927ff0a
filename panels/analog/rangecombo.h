#pragma once

class QComboBox;

// Range combo boxes of the analog input panels hold one item per range
// code, with the code as item data. A code read from the module that the
// list does not hold leaves the combo box without a choice and is kept,
// so that writing the configuration back gives the module its own code
// until the user picks a range.

// Shows `code`: selects its item, or no item while keeping the code.
void showRangeCode(QComboBox *combo, int code);
// The code to write: the chosen item's code, else the kept one, else 0.
int rangeCode(const QComboBox *combo);
