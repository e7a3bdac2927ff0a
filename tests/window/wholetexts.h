#pragma once

// What the whole-text tests look at in a window, shared by the programs
// that run them (tst_wholetexts_* and tst_screenfit): the fonts they are
// measured in, the texts a window shows cut or too faint to read, each
// tab of a window in turn, and the tools the menus open.

#include <QtTest>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <functional>

#include "aboutdialog.h"
#include "calibrator.h"
#include "can_win.h"
#include "dconform.h"
#include "dialogfixture.h"
#include "dialogkx30.h"
#include "dswire_modul.h"
#include "findmoduldialog.h"
#include "genmodul.h"
#include "honestframes.h"
#include "kxchain.h"
#include "kxresources.h"
#include "logerdialog.h"
#include "mainterminal.h"
#include "mainwindow.h"
#include "modbustester.h"
#include "modulform.h"
#include "modulselect.h"
#include "multitester.h"
#include "optiondialog.h"
#include "reglistdialog.h"
#include "rtu_win.h"
#include "rtuwidget.h"
#include "settingsdialog.h"
#include "simprocess.h"
#include "setupport.h"
#include "testerdialog.h"
#include "umodul.h"
#include "updatedialog.h"
#include "windowfit.h"
#include "windowfixture.h"


namespace wholetexts {

// The two fonts the texts are measured in: Debian's default sans-serif and
// one with Arial's widths. Each is loaded from its file and becomes the
// application font (and what "Arial" stands for where the machine has no
// font of that name or alias), so the result does not depend on what else
// the machine has installed.
struct FontSetUp
{
    const char *name;
    const char *family;
    const char *files[2];
    int pointSize;   // 0: the platform's size
};

const FontSetUp FontSetUps[] = {
    {"DejaVu", "DejaVu Sans",
     {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
     0},
    {"Arial-like", "Liberation Sans",
     {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"},
     0},
    // The size users choose who want larger texts.
    {"DejaVu 12pt", "DejaVu Sans",
     {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
     12},
    {"DejaVu 14pt", "DejaVu Sans",
     {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
     14},
    {"Arial-like 12pt", "Liberation Sans",
     {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"},
     12},
};

// The set-ups a test runs in: the first three (the platform's size in
// both fonts, and 12 points), or the 12-point ones in both fonts.
enum class SetUps { Usual, Large };

inline bool runsIn(const FontSetUp &setUp, SetUps which)
{
    if (which == SetUps::Large)
        return setUp.pointSize > 0;
    return qstrcmp(setUp.name, "Arial-like 12pt") != 0;
}

// Loads the set-up called `name` and makes it the application's font;
// an empty text, or why it could not.
inline QString useFont(const QString &name, const QFont &systemFont)
{
    for (const FontSetUp &setUp : FontSetUps) {
        if (name != QLatin1String(setUp.name))
            continue;
        static QSet<QString> loaded;
        for (const char *file : setUp.files) {
            const QString path = QString::fromLatin1(file);
            if (loaded.contains(path))
                continue;
            if (QFontDatabase::addApplicationFont(path) < 0)
                return QStringLiteral("cannot load %1 (scripts/install-deps.sh installs it)").arg(path);
            loaded.insert(path);
        }
        const QString family = QString::fromLatin1(setUp.family);
        QFont::removeSubstitutions(QStringLiteral("Arial"));
        QFont::insertSubstitution(QStringLiteral("Arial"), family);
        QFont font(systemFont);
        font.setFamily(family);
        if (setUp.pointSize > 0)
            font.setPointSize(setUp.pointSize);
        QApplication::setFont(font);
        if (QFontInfo(QApplication::font()).family() != family)
            return QStringLiteral("%1 is not used: %2").arg(family, QFontInfo(QApplication::font()).family());
        return QString();
    }
    return QStringLiteral("no font set-up ") + name;
}

// The option a view's cell is drawn with.
class CellOption : public QStyledItemDelegate
{
public:
    static QStyleOptionViewItem of(QAbstractItemView *table, const QModelIndex &index)
    {
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        option.rect = table->visualRect(index);
        option.font = table->font();
        CellOption().initStyleOption(&option, index);
        return option;
    }
};

// The option a push button is drawn with, built from its public state as
// QPushButton builds it.
inline QStyleOptionButton buttonOption(QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.features = QStyleOptionButton::None;
    if (button->isFlat())
        option.features |= QStyleOptionButton::Flat;
    if (button->menu())
        option.features |= QStyleOptionButton::HasMenu;
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (button->isDown())
        option.state |= QStyle::State_Sunken;
    if (button->isChecked())
        option.state |= QStyle::State_On;
    if (!button->isFlat() && !button->isDown())
        option.state |= QStyle::State_Raised;
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    return option;
}

// The room a push button has for its text and icon, and what they need
// with the style's margin. (Its size hint is no measure: the style makes
// every button with a text at least 80 pixels wide.)
inline int buttonRoom(QPushButton *button)
{
    const QStyleOptionButton o = buttonOption(button);
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &o, button).width();
}

inline int buttonNeeds(QPushButton *button)
{
    const QStyleOptionButton o = buttonOption(button);
    QString text = button->text();
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    int width = button->fontMetrics().horizontalAdvance(text)
                + button->style()->pixelMetric(QStyle::PM_ButtonMargin, &o, button);
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    return width;
}

// The option a line edit's frame is drawn with, as QLineEdit builds it.
inline QStyleOptionFrame editOption(QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (edit->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    option.features = QStyleOptionFrame::None;
    return option;
}

// The rectangle a line edit draws its text in: inside its frame, its text
// margins and the two pixels it keeps clear on each side.
inline QRect editTextRect(QLineEdit *edit)
{
    const QStyleOptionFrame option = editOption(edit);
    const QMargins margins = edit->textMargins();
    return edit->style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
        .adjusted(margins.left() + 2, margins.top(), -margins.right() - 2, -margins.bottom());
}

inline int editRoom(QLineEdit *edit)
{
    return editTextRect(edit).width();
}

inline QString widgetName(QWidget *w);

// By how many pixels `w` is lower than its text needs: a label than its
// size hint, a button, line edit, combo or spin box than one line of its
// font inside the style's frame and margins.
inline int lowBy(QWidget *w)
{
    const int line = w->fontMetrics().height();
    if (auto *l = qobject_cast<QLabel *>(w)) {
        if (l->text().isEmpty() || l->wordWrap() || !l->pixmap(Qt::ReturnByValue).isNull())
            return 0;
        return l->sizeHint().height() - l->height();
    }
    if (auto *p = qobject_cast<QPushButton *>(w)) {
        if (p->text().isEmpty())
            return 0;
        const QStyleOptionButton o = buttonOption(p);
        return line - p->style()->subElementRect(QStyle::SE_PushButtonContents, &o, p).height();
    }
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text().isEmpty() ? 0 : line - b->height();
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        if (qobject_cast<QComboBox *>(e->parentWidget()))
            return 0;
        if (qobject_cast<QAbstractSpinBox *>(e->parentWidget()))
            return line - e->height();
        return line - editTextRect(e).height();
    }
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        QStyleOptionComboBox o;
        o.initFrom(c);
        o.editable = c->isEditable();
        o.frame = c->hasFrame();
        return line - c->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c).height();
    }
    if (auto *g = qobject_cast<QGroupBox *>(w)) {
        if (g->title().isEmpty())
            return 0;
        QStyleOptionGroupBox o;
        o.initFrom(g);
        o.text = g->title();
        o.subControls = QStyle::SC_GroupBoxLabel;
        return line - g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g).height();
    }
    return 0;
}

// The text `w` shows, for a report.
inline QString shownTextOf(QWidget *w)
{
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    return QString();
}

// The option a group box draws its title with, as QGroupBox makes it.
inline QStyleOptionGroupBox groupBoxOption(QGroupBox *g)
{
    QStyleOptionGroupBox option;
    option.initFrom(g);
    option.text = g->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = g->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    if (g->isCheckable()) {
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
        option.state |= g->isChecked() ? QStyle::State_On : QStyle::State_Off;
    }
    return option;
}

// By how many pixels `text` is cut where a style draws it in `room`
// pixels (a group box's title), from the left or, `centred`, in the middle
// (a style sheet does that): text wider than its rectangle is clipped to
// it (QPainter::drawText), and what the clip cuts is the ink that reaches
// past it, also where the advance fits and the ink does not (a hinted
// advance shorter than the glyphs drawn).
inline int inkCutBy(const QFontMetrics &metrics, const QString &text, int room, bool centred)
{
    const int advance = metrics.horizontalAdvance(text);
    const QRect ink = metrics.boundingRect(text);
    const int start = centred && advance < room ? (room - advance) / 2 : 0;
    return qMax(0, start + ink.x() + ink.width() - room);
}

// The same for a combo box's item in its field, which grows with the
// box: an item laid out wider than the field lacks its whole advance (and
// any ink past it), for how much of its last glyph the clip takes depends
// on how the screen's renderer hints the font (the ink measured here may
// end a pixel or more short of what another screen draws).
inline int textCutBy(const QFontMetrics &metrics, const QString &text, int room)
{
    const int advance = metrics.horizontalAdvance(text);
    if (advance <= room)
        return 0;
    const QRect ink = metrics.boundingRect(text);
    return qMax(advance, ink.x() + ink.width()) - room;
}

// The room the style gives a group box's title (where it draws it, and
// clips it), and the title's text.
inline int groupTitleRoom(QGroupBox *g)
{
    if (g->title().isEmpty())
        return 0;
    const QStyleOptionGroupBox option = groupBoxOption(g);
    return g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, g).width();
}

inline QString groupTitleText(QGroupBox *g)
{
    QString text = g->title();
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

// The room the style gives a combo box's item (the field it draws the
// current item in, and clips it to).
inline int comboItemRoom(QComboBox *c)
{
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = c->isEditable();
    option.frame = c->hasFrame();
    option.iconSize = c->iconSize();
    return c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c).width();
}

// The item of `c` cut most in `room`, and by how much.
inline QPair<QString, int> itemCut(QComboBox *c, int room)
{
    QPair<QString, int> most{QString(), 0};
    for (int i = 0; i < c->count(); ++i) {
        const int icon = c->itemIcon(i).isNull() ? 0 : c->iconSize().width() + 4;
        const int by = textCutBy(c->fontMetrics(), c->itemText(i), room - icon);
        if (by > most.second)
            most = {c->itemText(i), by};
    }
    return most;
}

// What of `table` is cut: a header narrower than its title, a cell
// narrower than its text with the style's margins and the grid line.
inline void clippedTable(QTableView *table, QStringList &cut)
{
    QAbstractItemModel *model = table->model();
    if (!model)
        return;
    QHeaderView *header = table->horizontalHeader();
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (table->isColumnHidden(column))
            continue;
        const int width = table->columnWidth(column);
        const QString title = model->headerData(column, Qt::Horizontal).toString();
        if (header->isVisibleTo(table) && !title.isEmpty() && width < header->sectionSizeHint(column))
            cut << QStringLiteral("%1 header \"%2\": %3 < %4")
                       .arg(table->objectName(), title)
                       .arg(width)
                       .arg(header->sectionSizeHint(column));
        for (int row = 0; row < model->rowCount(); ++row) {
            if (table->isRowHidden(row) || table->indexWidget(model->index(row, column)))
                continue;
            const QStyleOptionViewItem option = CellOption::of(table, model->index(row, column));
            if (option.text.isEmpty() || option.features.testFlag(QStyleOptionViewItem::WrapText))
                continue;
            // Cut short on purpose (a long port name), whole in its tool tip.
            if (table->textElideMode() != Qt::ElideNone
                && model->index(row, column).data(Qt::ToolTipRole).toString() == option.text)
                continue;
            int needed = QFontMetrics(option.font).horizontalAdvance(option.text) + 2 * margin + 1;
            if (option.features.testFlag(QStyleOptionViewItem::HasDecoration))
                needed += option.decorationSize.width() + margin;
            if (option.features.testFlag(QStyleOptionViewItem::HasCheckIndicator))
                needed += table->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table) + margin;
            if (width < needed)
                cut << QStringLiteral("%1 cell %2,%3 \"%4\": %5 < %6")
                           .arg(table->objectName())
                           .arg(row)
                           .arg(column)
                           .arg(option.text)
                           .arg(width)
                           .arg(needed);
        }
    }
}

// What of a chart's texts (its title, the legend's labels, the axes'
// titles and labels) does not show whole: a text the chart cut short
// ("Графики сигн..."), one it left out for want of room (an axis label
// hidden where it would overlap the next), one reaching past the view.
inline void clippedChart(QtCharts::QChartView *view, QStringList &cut)
{
    if (!view->chart() || !view->scene())
        return;
    const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
    const QtCharts::QLegend *legend = view->chart()->legend();
    for (QGraphicsItem *item : view->scene()->items()) {
        auto *text = dynamic_cast<QGraphicsTextItem *>(item);
        if (!text)
            continue;
        const QString plain = text->toPlainText().simplified();
        QGraphicsItem *parent = text->parentItem();
        // Not a text of a hidden part (a legend the chart does not show).
        if (plain.isEmpty() || (parent && !parent->isVisible())
            || (legend && !legend->isVisible() && legend->isAncestorOf(text)))
            continue;
        const QRectF at = text->sceneBoundingRect();
        if (!text->isVisible())
            cut << QStringLiteral("%1 text \"%2\": left out").arg(widgetName(view), plain);
        else if (plain.endsWith(QLatin1String("...")))
            cut << QStringLiteral("%1 text \"%2\": cut short").arg(widgetName(view), plain);
        else if (!shown.contains(at))
            cut << QStringLiteral("%1 text \"%2\": %3,%4 %5x%6 past the view's %7x%8")
                       .arg(widgetName(view), plain)
                       .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                       .arg(shown.width()).arg(shown.height());
    }
}

// The shown widgets under `root` whose text is cut: buttons, check boxes,
// combo boxes (their longest item), labels, line edits and spin boxes
// narrower than their text needs, group boxes narrower than their title
// or their content, tab bars that cannot show all their tabs, and table
// headers and cells; texts lower than a line of their font; and items of
// a layout that lie on one another (a layout squeezed below its minimum);
// a chart's texts.
inline QStringList clipped(QWidget *root)
{
    QStringList cut;
    auto note = [&cut](QWidget *w, const QString &text, int needed) {
        cut << QStringLiteral("%1 \"%2\": %3 < %4").arg(w->objectName(), text).arg(w->width()).arg(needed);
    };
    for (QLayout *layout : root->findChildren<QLayout *>()) {
        if (!layout->parentWidget() || !layout->parentWidget()->isVisibleTo(root) || !layout->isEnabled())
            continue;
        QList<QRect> taken;
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->isEmpty() || item->spacerItem())
                continue;
            const QRect r = item->geometry();
            for (const QRect &other : qAsConst(taken))
                if (r.intersects(other))
                    cut << QStringLiteral("OVERLAP in %1 (%2): item %3 %4,%5 %6x%7")
                               .arg(layout->parentWidget()->objectName(), layout->objectName()).arg(i)
                               .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            taken << r;
        }
    }
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root))
            continue;
        const int low = lowBy(w);
        if (low > 0)
            cut << QStringLiteral("%1 \"%2\": height %3, %4 too low").arg(widgetName(w), shownTextOf(w)).arg(w->height()).arg(low);
        if (auto *p = qobject_cast<QPushButton *>(w)) {
            if (!p->text().isEmpty() && buttonRoom(p) < buttonNeeds(p))
                note(p, p->text(), p->width() + buttonNeeds(p) - buttonRoom(p));
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (!b->text().isEmpty() && b->width() < b->sizeHint().width())
                note(b, b->text(), b->sizeHint().width());
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            if (c->count() > 0 && c->width() < c->sizeHint().width())
                note(c, c->currentText(), c->sizeHint().width());
            const int room = comboItemRoom(c);
            const QPair<QString, int> item = itemCut(c, room);
            if (!c->isEditable() && item.second > 0)
                cut << QStringLiteral("%1 item \"%2\": room %3, %4 too little").arg(widgetName(c), item.first).arg(room).arg(item.second);
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull())
                continue;
            if (l->wordWrap()) {
                if (l->height() < l->heightForWidth(l->width()))
                    note(l, l->text(), l->heightForWidth(l->width()));
            } else if (l->width() < l->sizeHint().width()) {
                note(l, l->text(), l->sizeHint().width());
            }
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            if (qobject_cast<QAbstractSpinBox *>(e->parentWidget()) || qobject_cast<QComboBox *>(e->parentWidget()))
                continue;
            const int needed = e->fontMetrics().horizontalAdvance(e->text());
            if (!e->text().isEmpty() && editRoom(e) < needed)
                note(e, e->text(), e->width() + needed - editRoom(e));
        } else if (auto *s = qobject_cast<QAbstractSpinBox *>(w)) {
            if (s->width() < s->minimumSizeHint().width())
                note(s, s->text(), s->minimumSizeHint().width());
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            if (!g->title().isEmpty() && g->width() < g->minimumSizeHint().width())
                note(g, g->title(), g->minimumSizeHint().width());
            const int room = groupTitleRoom(g);
            const int by = inkCutBy(g->fontMetrics(), groupTitleText(g), room, g->style()->inherits("QStyleSheetStyle"));
            if (!g->title().isEmpty() && by > 0)
                cut << QStringLiteral("%1 title \"%2\": room %3, %4 too little").arg(widgetName(g), g->title()).arg(room).arg(by);
            // The room itself lies within the box, inside its border.
            const QStyleOptionGroupBox option = groupBoxOption(g);
            const QRect title = g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, g);
            const QRect inside = g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, g);
            if (!g->title().isEmpty() && title.right() > inside.right())
                cut << QStringLiteral("%1 title \"%2\": ends at %3, on the border of a box %4 wide")
                           .arg(widgetName(g), g->title()).arg(title.right() + 1).arg(g->width());
        } else if (auto *t = qobject_cast<QTabBar *>(w)) {
            // Its size hint holds every tab at the size of its title.
            if (t->count() > 0 && t->width() < t->sizeHint().width())
                note(t, t->tabText(t->currentIndex()), t->sizeHint().width());
        } else if (auto *v = qobject_cast<QTableView *>(w)) {
            clippedTable(v, cut);
        } else if (auto *chart = qobject_cast<QtCharts::QChartView *>(w)) {
            clippedChart(chart, cut);
        }
    }
    return cut;
}

// WCAG 2's relative luminance of a colour and the contrast ratio of two.
inline double luminance(QRgb colour)
{
    auto channel = [](int value) {
        const double s = value / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

inline double contrastRatio(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The least contrast a text may have against its background (WCAG AA).
const double LeastContrast = 4.5;

// The text of `rect` in the picture `image` of a window, as the user sees
// it: the colour most of the rectangle shows is the background, the text
// is the colour that differs most from it and covers a few pixels (a lone
// stray pixel does not count). False when there is nothing to measure.
inline bool measureText(const QImage &image, QRect rect, QRgb *text, QRgb *back)
{
    rect &= image.rect();
    if (rect.width() < 2 || rect.height() < 2)
        return false;
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[line[x] | 0xFF000000u];
    }
    // One colour only: the text is covered by another widget (a status
    // bar over a window too small for its table), which the cut texts
    // check does not see either way.
    if (counts.size() < 2)
        return false;
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    QList<QPair<double, QRgb>> byContrast;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        byContrast.append({contrastRatio(it.key(), background), it.key()});
    std::sort(byContrast.begin(), byContrast.end(),
              [](const QPair<double, QRgb> &a, const QPair<double, QRgb> &b) { return a.first > b.first; });
    const int enough = 3;
    int seen = 0;
    *back = background;
    *text = background;
    for (const auto &colour : qAsConst(byContrast)) {
        seen += counts.value(colour.second);
        *text = colour.second;
        if (seen >= enough)
            break;
    }
    return true;
}

// The option an item view's cell is drawn with.
inline QStyleOptionViewItem cellOption(QAbstractItemView *view, const QModelIndex &index)
{
    return CellOption::of(view, index);
}

// The cells of `view` that show within its viewport.
inline QModelIndexList shownCells(QAbstractItemView *view)
{
    QModelIndexList cells;
    QAbstractItemModel *model = view->model();
    if (!model)
        return cells;
    const QRect shown = view->viewport()->rect();
    auto addRow = [&](const QModelIndex &first) {
        for (int column = 0; column < model->columnCount(first.parent()); ++column) {
            const QModelIndex index = first.sibling(first.row(), column);
            if (view->visualRect(index).intersects(shown) && !view->indexWidget(index))
                cells << index;
        }
    };
    if (auto *tree = qobject_cast<QTreeView *>(view)) {
        for (QModelIndex row = tree->indexAt(QPoint(1, 1)); row.isValid() && tree->visualRect(row).top() < shown.bottom();
             row = tree->indexBelow(row))
            addRow(row.sibling(row.row(), 0));
    } else {
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            const QRect rect = view->visualRect(index);
            if (auto *table = qobject_cast<QTableView *>(view)) {
                if (table->isRowHidden(row))
                    continue;
            }
            if (rect.top() > shown.bottom())
                break;
            addRow(index);
        }
    }
    return cells;
}

// A widget by its name, or by its class and its parent's name.
inline QString widgetName(QWidget *w)
{
    if (!w->objectName().isEmpty())
        return w->objectName();
    QString parent;
    for (QWidget *p = w->parentWidget(); p && parent.isEmpty(); p = p->parentWidget())
        parent = p->objectName();
    return QStringLiteral("%1 in %2").arg(QLatin1String(w->metaObject()->className()), parent);
}

// A text and the rectangle of `window` it is drawn in, by the widget that
// draws it (the viewport of an item view) and the name it is reported by.
struct ShownText
{
    QWidget *widget;
    QString text;
    QRect rect;
    QString name;
};

// Where `text` lies in `area` of `w`, drawn with `flags`, in the
// coordinates of `window`.
inline ShownText shownText(QWidget *window, QWidget *w, const QFont &font, QRect area, int flags, const QString &text)
{
    const QRect rect = QFontMetrics(font).boundingRect(area, flags, text) & area;
    return {w, text, QRect(w->mapTo(window, rect.topLeft()), rect.size()), widgetName(w)};
}

// The texts of the enabled labels, buttons, group box titles, line edits
// and item view cells shown in `window`.
inline QList<ShownText> shownTexts(QWidget *window)
{
    QList<ShownText> texts;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || !w->isEnabled())
            continue;
        const int mnemonic = Qt::TextShowMnemonic;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().trimmed().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull())
                continue;
            const int m = l->margin();
            const QRect area = l->contentsRect().adjusted(m, m, -m, -m);
            const bool rich = l->textFormat() == Qt::RichText
                              || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
            if (rich)
                texts << ShownText{l, l->text(), QRect(l->mapTo(window, area.topLeft()), area.size()), widgetName(l)};
            else
                texts << shownText(window, l, l->font(), area,
                                   int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0), l->text());
        } else if (auto *p = qobject_cast<QPushButton *>(w)) {
            if (p->text().trimmed().isEmpty())
                continue;
            const QStyleOptionButton option = buttonOption(p);
            QRect area = p->style()->subElementRect(QStyle::SE_PushButtonContents, &option, p);
            if (!p->icon().isNull()) {
                QString text = p->text();
                text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
                const int textWidth = p->fontMetrics().horizontalAdvance(text);
                const int block = p->iconSize().width() + 4 + textWidth;
                area = QRect(area.center().x() - block / 2 + p->iconSize().width() + 4, area.top(), textWidth + 1,
                             area.height());
            }
            texts << shownText(window, p, p->font(), area, Qt::AlignCenter | mnemonic, p->text());
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
            auto *b = static_cast<QAbstractButton *>(w);
            if (b->text().trimmed().isEmpty())
                continue;
            QStyleOptionButton option;
            option.initFrom(b);
            option.text = b->text();
            option.icon = b->icon();
            option.iconSize = b->iconSize();
            option.state |= b->isChecked() ? QStyle::State_On : QStyle::State_Off;
            const bool check = qobject_cast<QCheckBox *>(w) != nullptr;
            QRect area = b->style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                                                    &option, b);
            if (!b->icon().isNull())
                area.setLeft(area.left() + b->iconSize().width() + 4);
            texts << shownText(window, b, b->font(), area, Qt::AlignLeft | Qt::AlignVCenter | mnemonic, b->text());
        } else if (auto *t = qobject_cast<QToolButton *>(w)) {
            if (t->text().trimmed().isEmpty() || (!t->icon().isNull() && t->toolButtonStyle() != Qt::ToolButtonTextOnly))
                continue;
            texts << shownText(window, t, t->font(), t->rect().adjusted(3, 3, -3, -3), Qt::AlignCenter | mnemonic,
                               t->text());
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            if (g->title().trimmed().isEmpty())
                continue;
            QStyleOptionGroupBox option;
            option.initFrom(g);
            option.text = g->title();
            option.lineWidth = 1;
            option.midLineWidth = 0;
            option.textAlignment = g->alignment();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            if (g->isCheckable()) {
                option.subControls |= QStyle::SC_GroupBoxCheckBox;
                option.state |= g->isChecked() ? QStyle::State_On : QStyle::State_Off;
            }
            const QRect area = g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, g);
            texts << shownText(window, g, g->font(), area, Qt::AlignCenter | mnemonic, g->title());
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            if (e->displayText().trimmed().isEmpty())
                continue;
            texts << shownText(window, e, e->font(), editTextRect(e), int(e->alignment()), e->displayText());
        } else if (auto *v = qobject_cast<QAbstractItemView *>(w)) {
            if (qobject_cast<QHeaderView *>(v))
                continue;
            for (const QModelIndex &index : shownCells(v)) {
                // A selected cell shows in the platform's selection colours.
                if (v->selectionModel() && v->selectionModel()->isSelected(index))
                    continue;
                const QStyleOptionViewItem option = cellOption(v, index);
                if (option.text.trimmed().isEmpty())
                    continue;
                const QRect area = v->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, v)
                                   & v->viewport()->rect();
                ShownText cell = shownText(window, v->viewport(), option.font, area,
                                           int(option.displayAlignment)
                                               | (option.features.testFlag(QStyleOptionViewItem::WrapText)
                                                      ? Qt::TextWordWrap
                                                      : 0),
                                           option.text);
                cell.name = widgetName(v);
                cell.text = QStringLiteral("%1,%2 %3").arg(index.row()).arg(index.column()).arg(option.text);
                texts << cell;
            }
        }
    }
    return texts;
}

// The texts shown in `window` whose contrast with their background is
// less than WCAG's least, as the window draws them.
inline QStringList faintTexts(QWidget *window)
{
    QStringList faint;
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const ShownText &shown : shownTexts(window)) {
        // Only what the window shows whole: nothing scrolled away or covered.
        QWidget *w = shown.widget;
        const QRect inWidget(w->mapFrom(window, shown.rect.topLeft()), shown.rect.size());
        if (shown.rect.isEmpty() || !QRegion(inWidget).subtracted(w->visibleRegion()).isEmpty())
            continue;
        QRgb text = 0;
        QRgb back = 0;
        if (!measureText(image, shown.rect, &text, &back))
            continue;
        const double ratio = contrastRatio(text, back);
        if (ratio < LeastContrast)
            faint << QStringLiteral("%1 \"%2\": %3:1 (%4 on %5)")
                         .arg(shown.name, shown.text.left(40))
                         .arg(ratio, 0, 'f', 1)
                         .arg(QColor(text).name(), QColor(back).name());
    }
    return faint;
}

// Lets what was just shown lay itself out.
inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// The tab widgets under `root` that are not inside another tab widget
// under `root`.
inline QList<QTabWidget *> outerTabWidgets(QWidget *root)
{
    QList<QTabWidget *> outer;
    for (QTabWidget *t : root->findChildren<QTabWidget *>()) {
        bool nested = false;
        for (QWidget *p = t->parentWidget(); p && p != root; p = p->parentWidget())
            nested = nested || qobject_cast<QTabWidget *>(p) != nullptr;
        if (!nested)
            outer << t;
    }
    return outer;
}

// The progress bars of `window` that show a progress before anything ran
// (a window is measured as it opens).
inline QStringList progressNothingMade(QWidget *window)
{
    QStringList made;
    for (QProgressBar *bar : window->findChildren<QProgressBar *>()) {
        if (bar->isVisibleTo(window) && bar->value() > bar->minimum())
            made << QStringLiteral("%1 shows a progress nothing made: \"%2\"").arg(bar->objectName(), bar->text());
    }
    return made;
}

// What `window` shows wrong: the texts cut and the texts too faint to
// read.
struct Findings
{
    QStringList cut;
    QStringList faint;
};

// Makes each tab of each tab widget under `root` current in turn (tabs
// inside tabs too), calls `atEach` at each, and leaves the tabs as they
// were.
inline void visitEveryTab(QWidget *root, const std::function<void()> &atEach)
{
    settle();
    atEach();
    for (QTabWidget *tabs : outerTabWidgets(root)) {
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == shown)
                continue;
            tabs->setCurrentIndex(i);
            visitEveryTab(tabs->widget(i), atEach);
        }
        tabs->setCurrentIndex(shown);
        settle();
    }
}

// What is wrong in `window` with each tab current in turn, each text
// named once: at the size it opened at, and cut texts also at the
// smallest size it can be given (by a small screen or by the user).
inline Findings inspectEveryTab(QWidget *window)
{
    Findings found;
    visitEveryTab(window, [&] {
        found.cut += clipped(window);
        found.faint += faintTexts(window);
        found.cut += progressNothingMade(window);
    });
    const QSize was = window->size();
    window->resize(1, 1);
    settle();
    visitEveryTab(window, [&] {
        for (const QString &c : clipped(window))
            found.cut += QStringLiteral("SMALLEST ") + c;
    });
    window->resize(was);
    settle();
    found.cut.removeDuplicates();
    found.faint.removeDuplicates();
    return found;
}

// The frames that show whole on a screen 1024 px wide, with nothing
// scrolled sideways: their panels and the connection column beside them
// fit its width, in each font and theme they are tried in there.
const char *const WholeAt1024[] = {"open8AIn3", "open8TIn2", "open8TI"};

// Whether the frame of `opener` shows whole, with nothing scrolled
// sideways, on the free area `free`.
inline bool wholeAt(const QString &opener, const QRect &free)
{
    if (free.width() < 1024)
        return false;
    return std::any_of(std::begin(WholeAt1024), std::end(WholeAt1024),
                       [&](const char *row) { return opener == QLatin1String(row); });
}

// The scroll areas of `window` that scroll sideways, each tab current in
// turn.
inline QStringList scrolledSideways(QWidget *window)
{
    QStringList sideways;
    visitEveryTab(window, [&] {
        for (QScrollArea *area : window->findChildren<QScrollArea *>()) {
            if (area->isVisibleTo(window) && area->horizontalScrollBar()->isVisible())
                sideways << QStringLiteral("%1: %2 px of content in %3")
                                .arg(widgetName(area))
                                .arg(area->widget()->width())
                                .arg(area->viewport()->width());
        }
    });
    sideways.removeDuplicates();
    return sideways;
}

// Each text on a line of its own (a failure message is cut short).
inline QString report(const QString &what, const QStringList &texts)
{
    for (const QString &line : texts)
        qWarning().noquote() << what + QLatin1Char(':') << line;
    return QStringLiteral("%1 texts %2, the first: %3").arg(texts.size()).arg(what, texts.value(0));
}

inline QString cutReport(const QStringList &cut)
{
    return report(QStringLiteral("cut"), cut);
}

inline QString faintReport(const QStringList &faint)
{
    return report(QStringLiteral("faint"), faint);
}

// Checks that nothing of `window` is cut or faint on any of its tabs.
#define VERIFY_WHOLE_AND_READABLE(window)                                        \
    do {                                                                         \
        const Findings found = inspectEveryTab(window);                          \
        QVERIFY2(found.cut.isEmpty(), qPrintable(cutReport(found.cut)));         \
        QVERIFY2(found.faint.isEmpty(), qPrintable(faintReport(found.faint)));   \
    } while (false)

// The rows of a test: each font set-up of `which` in each theme, with
// `more`.
inline void addFontThemeRows(const QString &name, const std::function<void(QTestData &)> &more = {},
                      SetUps which = SetUps::Usual)
{
    for (const FontSetUp &setUp : FontSetUps) {
        if (!runsIn(setUp, which))
            continue;
        for (const bool dark : {false, true}) {
            const QString tag = QStringLiteral("%1, %2, %3")
                                    .arg(QLatin1String(setUp.name), dark ? QStringLiteral("dark") : QStringLiteral("standard"), name);
            QTestData &row = QTest::newRow(qPrintable(tag)) << QString::fromLatin1(setUp.name) << dark;
            if (more)
                more(row);
        }
    }
}

inline QString mapPath()
{
    return QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml");
}

using ToolMaker = std::function<QWidget *(MainWindow *)>;

// Qt's warnings that a style sheet does not parse (it then ignores the
// whole sheet); every widget's sheet is parsed when it is polished.
inline QStringList styleWarnings;
inline QtMessageHandler otherMessages = nullptr;

inline void catchStyleWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QStringLiteral("stylesheet")))
        styleWarnings << message;
    otherMessages(type, context, message);
}


// Every tool and dialog the menus open, made as its opener makes it.
inline QList<QPair<QString, ToolMaker>> toolMakers()
{
    return {
        {"DconForm", [](MainWindow *w) { return new DconForm(w); }},
        {"Calibrator", [](MainWindow *w) { return new Calibrator(w); }},
        {"RTU_Win", [](MainWindow *w) { return new RTU_Win(mapPath(), w); }},
        {"RegListDialog",
         [](MainWindow *w) {
             CorvDataUnit unit;
             unit.registerType = QModbusDataUnit::HoldingRegisters;
             unit.startAddress = 0x200;
             unit.valueCount = 2;
             unit.name = QStringLiteral("Скорость обмена и протокол");
             auto *dialog = new RegListDialog(w);
             dialog->setRegisters({unit});
             dialog->setTitle(QStringLiteral("KXS-16DI"));
             return dialog;
         }},
        {"RTUWidget",
         [](MainWindow *w) {
             auto *dialog = new RTUWidget(w);
             dialog->openFile(mapPath());
             return dialog;
         }},
        {"MultiTester", [](MainWindow *w) { return new MultiTester(w); }},
        {"TesterDialog", [](MainWindow *w) { return new TesterDialog(w); }},
        {"ModbusTester", [](MainWindow *w) { return new ModbusTester(ConnectSettings(), w); }},
        {"CAN_Win", [](MainWindow *w) { return new CAN_Win(QString(), w); }},
        {"MainTerminal", [](MainWindow *) { return new MainTerminal; }},
        {"LogerDialog", [](MainWindow *w) { return new LogerDialog(w); }},
        {"AboutDialog", [](MainWindow *w) { return new AboutDialog(w); }},
        {"UpDateDialog", [](MainWindow *w) { return new UpDateDialog("KXConfig", "2.3.1.2", w); }},
        {"SetupPort", [](MainWindow *w) { return new SetupPort(w); }},
        {"SettingsDialog", [](MainWindow *w) { return new SettingsDialog(w); }},
        {"OptionDialog", [](MainWindow *w) { return new OptionDialog(w); }},
        {"ModulSelect", [](MainWindow *w) { return new ModulSelect(mapPath(), w); }},
        {"FindModulDialog", [](MainWindow *w) { return new FindModulDialog(nullptr, w); }},
        {"GenModul", [](MainWindow *w) { return new GenModul(1, w); }},
        {"kxChain", [](MainWindow *w) { return new kxChain(1, w); }},
        {"DSWire_Modul", [](MainWindow *w) { return new DSWire_Modul(1, w); }},
        {"DialogKX30", [](MainWindow *w) { return new DialogKX30(w); }},
        // The universal module's panel (its opener puts it into a module
        // frame, which the frames above measure).
        {"UModul", [](MainWindow *) { return new UModul(mapPath(), QStringLiteral("KX-8AI")); }},
    };
}

} // namespace wholetexts

Q_DECLARE_METATYPE(wholetexts::ToolMaker)
