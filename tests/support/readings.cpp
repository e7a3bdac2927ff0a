#include "readings.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QGridLayout>
#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>

#include "lcdshown.h"
#include "qleddata.h"

namespace {

bool hasDigit(const QString &text)
{
    for (const QChar c : text) {
        if (c.isDigit())
            return true;
    }
    return false;
}

// The title of the tab `w` lies in, trimmed; "frame" outside any tab.
QString tabOf(QWidget *w, QWidget *window)
{
    for (QWidget *p = w; p && p != window; p = p->parentWidget()) {
        QWidget *parent = p->parentWidget();
        if (!parent)
            break;
        if (auto *tabs = qobject_cast<QTabWidget *>(parent->parentWidget())) {
            const int index = tabs->indexOf(p);
            if (index >= 0)
                return tabs->tabText(index).trimmed();
        }
    }
    return QStringLiteral("frame");
}

// A designer's caption or Qt's own part.
bool isCaption(const QString &name)
{
    return name.startsWith(QLatin1String("label")) || name.startsWith(QLatin1String("qt_"));
}

// The name of `w` in a key: its object name, or for a widget made without
// one, its parent's name, class and place among its kind ("grid.QLCDNumber#3").
QString nameOf(QWidget *w)
{
    if (!w->objectName().isEmpty())
        return w->objectName();
    QWidget *parent = w->parentWidget();
    if (!parent)
        return QString::fromLatin1(w->metaObject()->className());
    // A cell of a named grid: "gridLayout[row,column]".
    for (QGridLayout *grid : parent->findChildren<QGridLayout *>()) {
        const int index = grid->indexOf(w);
        if (index < 0 || grid->objectName().isEmpty())
            continue;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        return grid->objectName() + QStringLiteral("[%1,%2]").arg(row).arg(column);
    }
    int index = 0;
    for (QObject *sibling : parent->children()) {
        if (sibling == w)
            break;
        if (sibling->metaObject() == w->metaObject())
            ++index;
    }
    return nameOf(parent) + QLatin1Char('.') + QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#')
           + QString::number(index);
}

// Lamps show a reading by their colour; their text is the number of the
// bit, a caption.
bool isLamp(QWidget *w)
{
    return w->inherits("QLedLabel") || w->inherits("QLedPasive");
}

// A data lamp shows a register in its text (a counter, a filter), or, when
// its text is the number of its bit, an input's state by its colour: gray
// until the module told it.
Reading ledReading(QLedData *led)
{
    if (led->text() == QString::number(led->id())) {
        if (led->state() == QLedData::StateOn)
            return {QStringLiteral("on"), true};
        if (led->state() == QLedData::StateOff)
            return {QStringLiteral("off"), true};
        return {};
    }
    return {led->text(), hasDigit(led->text())};
}

// Whether `lcd` looks the same as it would showing one of `texts`.
bool lcdShowsOneOf(QLCDNumber *lcd, const QStringList &texts)
{
    for (const QString &text : texts) {
        if (lcdShows(lcd, text))
            return true;
    }
    return false;
}

} // namespace

bool isStatusLine(const QString &name)
{
    return name.contains(QLatin1String("tatus"), Qt::CaseInsensitive)
           || name.contains(QLatin1String("rror"), Qt::CaseInsensitive);
}

bool lcdShowsNumber(QLCDNumber *lcd)
{
    if (lcd->value() != 0)
        return true;
    // Zero is also the value of any text that is no number (dashes, "C1",
    // "Err"): only a drawn zero is one.
    return lcdShowsOneOf(lcd, {QStringLiteral("0"), QStringLiteral("0.0"), QStringLiteral("0.00"),
                               QStringLiteral("0.000"), QStringLiteral("0.0000")});
}

QMap<QString, Reading> readings(QWidget *window)
{
    QMap<QString, Reading> out;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        const QString name = w->objectName();
        const QString key = tabOf(w, window) + QLatin1Char('/') + nameOf(w);
        if (auto *lcd = qobject_cast<QLCDNumber *>(w)) {
            Reading r;
            r.number = lcdShowsNumber(lcd);
            if (r.number)
                r.text = QString::number(lcd->value(), 'g', 10);
            out.insert(key, r);
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            if (isCaption(name) || qobject_cast<QAbstractSpinBox *>(w->parentWidget())
                || qobject_cast<QComboBox *>(w->parentWidget()))
                continue;
            out.insert(key, {edit->text(), hasDigit(edit->text()), !edit->isReadOnly()});
        } else if (auto *led = qobject_cast<QLedData *>(w)) {
            out.insert(key, ledReading(led));
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // An item chosen is a value; a box of read codes shows none
            // until the module told it.
            if (isCaption(name))
                continue;
            const bool shown = combo->currentIndex() >= 0;
            out.insert(key, {shown ? combo->currentText() : QString(), shown, combo->isEditable()});
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
            // A setting shows its special value ("-") until read.
            if (isCaption(name))
                continue;
            out.insert(key, {spin->text(), hasDigit(spin->text())});
        } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
            // Partly checked, or a mask's box that says "-": nothing read;
            // checked or not: a state.
            if (isCaption(name))
                continue;
            const Qt::CheckState state = box->checkState();
            if (state != Qt::PartiallyChecked && box->text().trimmed() != QLatin1String("-"))
                out.insert(key, {state == Qt::Checked ? QStringLiteral("on") : QStringLiteral("off"), true});
            else
                out.insert(key, {});
        } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            // A group with a button checked shows a state; none checked
            // shows nothing read.
            if (isCaption(name))
                continue;
            out.insert(key, {radio->isChecked() ? QStringLiteral("checked") : QString(), radio->isChecked()});
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            if (isCaption(name) || isStatusLine(name) || isLamp(w) || !label->pixmap(Qt::ReturnByValue).isNull())
                continue;
            out.insert(key, {label->text(), hasDigit(label->text())});
        } else if (auto *bar = qobject_cast<QProgressBar *>(w)) {
            const bool shown = bar->value() > bar->minimum();
            out.insert(key, {shown ? QString::number(bar->value()) : QString(), shown});
        } else if (auto *table = qobject_cast<QTableWidget *>(w)) {
            for (int r = 0; r < table->rowCount(); ++r) {
                for (int c = 0; c < table->columnCount(); ++c) {
                    const QTableWidgetItem *item = table->item(r, c);
                    if (!item || (item->flags() & Qt::ItemIsEditable))
                        continue;
                    out.insert(key + QStringLiteral("[%1,%2]").arg(r).arg(c), {item->text(), hasDigit(item->text())});
                }
            }
        }
    }
    return out;
}

void markCaptions(QMap<QString, Reading> *shown, const QStringList &captions)
{
    for (auto it = shown->begin(); it != shown->end(); ++it) {
        for (const QString &pattern : captions) {
            const int split = pattern.indexOf(QLatin1Char('='));
            const QString keyPattern = split < 0 ? pattern : pattern.left(split);
            const QString textPattern = split < 0 ? QStringLiteral(".*") : pattern.mid(split + 1);
            if (QRegularExpression(QRegularExpression::anchoredPattern(keyPattern)).match(it.key()).hasMatch()
                && QRegularExpression(QRegularExpression::anchoredPattern(textPattern)).match(it->text).hasMatch())
                it->number = false;
        }
    }
}

QStringList numbersShown(const QMap<QString, Reading> &shown, const QStringList &fields)
{
    QStringList out;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        if (it->number && (!it->editable || fields.contains(it.key())))
            out << it.key() + QStringLiteral(" = ") + it->text;
    }
    return out;
}
