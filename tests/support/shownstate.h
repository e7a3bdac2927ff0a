#pragma once

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>

#include "lcdstyles.h"

// What a panel shows, for tests that check that a fault lost nothing:
// take shownState() before and after, and compare them; stateDifference()
// names the lines that changed.

// What one widget shows, one line each (a table, one a cell): "Class name
// value"; nothing for a widget that shows no value of its own.
inline QStringList shownLines(QWidget *w)
{
    QStringList lines;
    const QString key = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName() + QLatin1Char(' ');
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        if (!qobject_cast<QAbstractSpinBox *>(w->parentWidget()) && !qobject_cast<QComboBox *>(w->parentWidget()))
            lines << key + edit->text();
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
        lines << key + spin->text();
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        lines << key + QString::number(combo->currentIndex()) + QLatin1Char('/') + QString::number(combo->count());
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        if (button->isCheckable())
            lines << key + (button->isChecked() ? QStringLiteral("on") : QStringLiteral("off"));
    } else if (auto *lcd = qobject_cast<QLCDNumber *>(w)) {
        lines << key + (lcdShowsValue(lcd) ? QString::number(lcd->value()) : NoReadingText);
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        lines << key + label->text() + QLatin1Char(' ') + label->styleSheet();
    } else if (auto *table = qobject_cast<QTableWidget *>(w)) {
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                if (const QTableWidgetItem *item = table->item(r, c))
                    lines << key + QStringLiteral("%1,%2 ").arg(r).arg(c) + item->text();
            }
        }
    }
    return lines;
}

// What the user sees and has typed into `panel`, one line per widget.
// Status lines and poll lamps are left out: they tell of the reads
// themselves, failed ones included.
inline QStringList shownState(QWidget *panel)
{
    QStringList lines;
    const QList<QWidget *> widgets = panel->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        const QString name = w->objectName();
        if (name.contains(QStringLiteral("tatus"), Qt::CaseInsensitive) || name == QLatin1String("ledPoll"))
            continue;
        lines << shownLines(w);
    }
    return lines;
}

// `after` with each line that now shows a value marked unread ("-") taken
// as `before` has it: a failed or partial read marks what it should have
// filled, which loses nothing the user had.
inline QStringList unreadAsBefore(const QStringList &before, const QStringList &after)
{
    QStringList out = after;
    for (int i = 0; i < qMin(before.size(), after.size()); ++i) {
        const QString &line = after.at(i);
        const int nameEnd = line.indexOf(QLatin1Char(' '), line.indexOf(QLatin1Char(' ')) + 1);
        if (nameEnd < 0 || !before.at(i).startsWith(line.left(nameEnd + 1)))
            continue;
        const QString shown = line.mid(nameEnd + 1);
        if (shown == QLatin1String("-") || shown.startsWith(QLatin1String("- ")))
            out[i] = before.at(i);
    }
    return out;
}

inline QStringList stateDifference(const QStringList &before, const QStringList &after)
{
    QStringList out;
    for (int i = 0; i < qMax(before.size(), after.size()); ++i) {
        if (before.value(i) != after.value(i))
            out << QStringLiteral("- ") + before.value(i) << QStringLiteral("+ ") + after.value(i);
    }
    return out;
}
