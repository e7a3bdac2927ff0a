#include "unreadmark.h"

#include "lcdstyles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QRadioButton>
#include <QSharedPointer>
#include <QSpinBox>
#include <QSignalBlocker>

namespace {

const char *const Watched = "unreadMarkWatched";
const char *const UserSet = "unreadMarkUserSet";
// A combo box that no read has filled.
const char *const ComboUnread = "unreadMarkComboUnread";
// The minimum of a spin box while it shows "-" one step below it.
const char *const OwnMinimum = "unreadMarkMinimum";

// Notes the user's own changes of `widget`, from now on.
void watch(QWidget *widget)
{
    if (widget->property(Watched).toBool())
        return;
    widget->setProperty(Watched, true);
    auto set = [widget] { widget->setProperty(UserSet, true); };
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), combo, set);
    } else if (auto *box = qobject_cast<QCheckBox *>(widget)) {
        QObject::connect(box, &QCheckBox::clicked, box, set);
        // The user's click leaves the unread state for good.
        QObject::connect(box, &QCheckBox::stateChanged, box, [box](int state) {
            if (state != Qt::PartiallyChecked)
                box->setTristate(false);
        });
    } else if (auto *rb = qobject_cast<QRadioButton *>(widget)) {
        QObject::connect(rb, &QRadioButton::clicked, rb, set);
    }
}

// The widget holds what a read left (a value or nothing), not the user's.
void forgetUser(QWidget *widget)
{
    watch(widget);
    widget->setProperty(UserSet, false);
}

} // namespace

void markUnread(QLineEdit *edit)
{
    if (edit->isModified())
        return;
    const QSignalBlocker block(edit);
    edit->clear();
}

void markUnread(QComboBox *combo)
{
    forgetUser(combo);
    combo->setProperty(ComboUnread, true);
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(-1);
}

void markUnread(QLCDNumber *lcd)
{
    showLcdNoValue(lcd);
}

void markUnread(QCheckBox *box)
{
    forgetUser(box);
    const QSignalBlocker block(box);
    box->setTristate(true);
    box->setCheckState(Qt::PartiallyChecked);
}

void markUnread(const QList<QRadioButton *> &group)
{
    for (QRadioButton *rb : group) {
        forgetUser(rb);
        const QSignalBlocker block(rb);
        // An exclusive button does not let go of its check by itself.
        rb->setAutoExclusive(false);
        rb->setChecked(false);
        rb->setAutoExclusive(true);
    }
}

void markUnread(QSpinBox *box)
{
    forgetUser(box);
    const QSignalBlocker block(box);
    if (!box->property(OwnMinimum).isValid()) {
        box->setProperty(OwnMinimum, box->minimum());
        box->setMinimum(box->minimum() - 1);
    }
    box->setSpecialValueText(NoReadingText);
    box->setValue(box->minimum());
}

void showRead(QLineEdit *edit, const QString &text)
{
    const QSignalBlocker block(edit);
    edit->setText(text);
}

void showRead(QComboBox *combo, int index)
{
    forgetUser(combo);
    combo->setProperty(ComboUnread, false);
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
}

void showRead(QCheckBox *box, bool on)
{
    forgetUser(box);
    const QSignalBlocker block(box);
    box->setTristate(false);
    box->setChecked(on);
}

void showRead(const QList<QRadioButton *> &group, int checked)
{
    if (checked < 0 || checked >= group.size()) {
        markUnread(group);
        return;
    }
    // Checking one unchecks the others: none of them may tell.
    QList<QSharedPointer<QSignalBlocker>> blocks;
    for (QRadioButton *rb : group) {
        forgetUser(rb);
        blocks << QSharedPointer<QSignalBlocker>::create(rb);
    }
    group.at(checked)->setChecked(true);
}

void showRead(QSpinBox *box, int value)
{
    forgetUser(box);
    const QSignalBlocker block(box);
    const QVariant own = box->property(OwnMinimum);
    if (own.isValid()) {
        box->setMinimum(own.toInt());
        box->setProperty(OwnMinimum, QVariant());
    }
    box->setSpecialValueText(QString());
    box->setValue(value);
}

bool isUnread(const QSpinBox *box)
{
    return box->property(OwnMinimum).isValid();
}

bool isUnread(const QCheckBox *box)
{
    return box->checkState() == Qt::PartiallyChecked;
}

bool isUnread(const QComboBox *combo)
{
    return combo->property(ComboUnread).toBool();
}

bool userSet(const QLineEdit *edit)
{
    return edit->isModified();
}

void markUserSet(QWidget *widget)
{
    watch(widget);
    widget->setProperty(UserSet, true);
}

bool userSet(const QWidget *widget)
{
    return widget->property(UserSet).toBool();
}

bool userSet(const QList<QRadioButton *> &group)
{
    for (const QRadioButton *rb : group) {
        if (userSet(static_cast<const QWidget *>(rb)))
            return true;
    }
    return false;
}
