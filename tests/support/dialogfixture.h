#pragma once

#include <QComboBox>
#include <QObject>
#include <QTableWidget>
#include <QTest>
#include <QVariant>
#include <QString>
#include <QStringList>
#include <QtDebug>

#include "modaldialoghelper.h"

// Looking into widgets and running dialogs the way the program runs them.

// The child of `parent` called `name`; null, with a warning, when there is
// none (a test then fails on it, and the warning says what was missing).
template <typename T>
T *child(QObject *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qWarning() << "no child" << name;
    return found;
}

// The texts of a combo box's items, in order.
inline QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Clicks the item of `table` whose text is `text`, as the user does; false
// when there is none.
inline bool clickTableItem(QTableWidget *table, const QString &text)
{
    const QList<QTableWidgetItem *> found = table->findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    table->scrollToItem(found.first());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualItemRect(found.first()).center());
    return true;
}

// Runs `dialog` modally, as the program does, and hands it to `act` (which
// takes a Dialog * or a QWidget *) while it is open; `act` is expected to
// close it. Returns what exec() returned.
template <typename Dialog, typename Act>
int execWith(Dialog &dialog, Act act)
{
    ModalDialogHelper helper;
    helper.answerWith([act](QWidget *w) { act(qobject_cast<Dialog *>(w)); });
    const int result = dialog.exec();
    if (!helper.waitAnswered(1, 1000))
        qWarning("the dialog was not handed to the test");
    return result;
}

// "widget.property=value" checks of what `parent` shows: the first that
// fails, with what is shown instead, or an empty text.
inline QString failedCheck(QObject *parent, const QStringList &checks)
{
    for (const QString &check : checks) {
        const int dot = check.indexOf(QLatin1Char('.'));
        const int eq = check.indexOf(QLatin1Char('='));
        QObject *object = child<QObject>(parent, check.left(dot));
        const QString property = check.mid(dot + 1, eq - dot - 1);
        const QString shown = object ? object->property(property.toLatin1().constData()).toString() : QString();
        if (shown != check.mid(eq + 1))
            return check + QStringLiteral(" (shown: ") + shown + QLatin1Char(')');
    }
    return QString();
}
