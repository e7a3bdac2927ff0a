#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsView>
#include <QLabel>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "aboutdialog.h"
#include "accentcolors.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "lcdstyles.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "simlog.h"
#include "simprocess.h"
#include "testfonts.h"
#include "updatedialog.h"
#include "windowfixture.h"

// The colour theme chosen in the options: the dark style sheet applies to
// every window of the program when MainTeam is set, the standard look
// otherwise.
class tst_darktheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void theme_data();
    void theme();
    void styleSheetIsValid();
    void treeShowsBranchArrows_data();
    void treeShowsBranchArrows();
    void logoShows_data();
    void logoShows();
    void unknownCheckBoxMark_data();
    void unknownCheckBoxMark();
    void valueBoxes_data();
    void valueBoxes();

private:
    QTemporaryDir m_dir;
};

namespace {

QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void collectMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_messages << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

int lightnessAt(QWidget *widget, QPoint at)
{
    return QColor(widget->grab().toImage().pixel(at)).lightness();
}

// A dialog with one widget of each kind that the program's windows use.
QDialog *sampleDialog()
{
    auto *dialog = new QDialog;
    auto *layout = new QVBoxLayout(dialog);
    auto *box = new QGroupBox(QStringLiteral("Группа"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(new QLineEdit(QStringLiteral("текст")));
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("1200"), QStringLiteral("9600")});
    boxLayout->addWidget(combo);
    boxLayout->addWidget(new QSpinBox);
    boxLayout->addWidget(new QCheckBox(QStringLiteral("флажок")));
    boxLayout->addWidget(new QRadioButton(QStringLiteral("выбор")));
    layout->addWidget(box);
    auto *tabs = new QTabWidget;
    tabs->addTab(new QPlainTextEdit, QStringLiteral("Журнал"));
    tabs->addTab(new QTableWidget(3, 2), QStringLiteral("Таблица"));
    layout->addWidget(tabs);
    auto *progress = new QProgressBar;
    progress->setValue(40);
    layout->addWidget(progress);
    layout->addWidget(new QPushButton(QStringLiteral("Сохранить")));
    return dialog;
}

// What a value display shows, as drawn: the colour most of its inside
// shows is its ground, and the colour of its digits the one that covers
// the most of the rest (a segment's fill, not the thin lines of its
// shading). False when it shows nothing but its ground.
bool measureDigits(QWidget *lcd, QRgb *digits, QRgb *ground)
{
    const QImage image = lcd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inside = lcd->rect().adjusted(3, 3, -3, -3);
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    auto most = [&counts](QRgb *colour) {
        int seen = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > seen) {
                seen = it.value();
                *colour = it.key();
            }
        }
        return seen > 0;
    };
    if (!most(ground))
        return false;
    counts.remove(*ground);
    return most(digits);
}

} // namespace

void tst_darktheme::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_darktheme::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
    qApp->setStyleSheet(QString());
}

void tst_darktheme::cleanup()
{
    qApp->setStyleSheet(QString());
    useSystemSerialPorts();
}

void tst_darktheme::theme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("standard") << false;
    QTest::newRow("dark") << true;
}

void tst_darktheme::theme()
{
    QFETCH(bool, dark);

    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    w.resize(900, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    if (dark) {
        QVERIFY(!darkStyleSheet().isEmpty());
        QCOMPARE(qApp->styleSheet(), darkStyleSheet());
        QVERIFY(QFile::exists(QStringLiteral(":/image/Combinear/license.txt")));
    } else {
        QCOMPARE(qApp->styleSheet(), QString());
    }

    auto isDark = [](int lightness) { return lightness < 80; };
    auto isLight = [](int lightness) { return lightness > 180; };
    auto looksRight = [&](int lightness) { return dark ? isDark(lightness) : isLight(lightness); };

    // The main window: the module list and the menu bar.
    auto *list = w.findChild<QListWidget *>(QStringLiteral("modulList"));
    QVERIFY(list);
    const int listLight = lightnessAt(list, QPoint(list->width() / 2, list->height() - 8));
    QVERIFY2(looksRight(listLight), qPrintable(QString::number(listLight)));
    const int barLight = lightnessAt(w.menuBar(), QPoint(w.menuBar()->width() - 5, w.menuBar()->height() / 2));
    QVERIFY2(dark ? isDark(barLight) : barLight > 150, qPrintable(QString::number(barLight)));

    // The cells of the parameter table that carry a light background of
    // their own keep dark text.
    auto *table = w.findChild<QTableView *>(QStringLiteral("tableView"));
    auto *model = qobject_cast<QStandardItemModel *>(table->model());
    QVERIFY(model);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QStandardItem *item = model->item(row, 1);
        if (item->background().style() == Qt::NoBrush)
            continue;
        const QColor text = item->foreground().style() == Qt::NoBrush
                                ? table->palette().color(QPalette::Text)
                                : item->foreground().color();
        QVERIFY2(item->background().color().lightness() - text.lightness() > 100, qPrintable(item->text()));
    }

    // Any other window of the program, a dialog for instance.
    QScopedPointer<QDialog> dialog(sampleDialog());
    dialog->resize(400, 500);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
    const int dialogLight = lightnessAt(dialog.data(), QPoint(dialog->width() - 3, dialog->height() - 3));
    QVERIFY2(looksRight(dialogLight), qPrintable(QString::number(dialogLight)));
    auto *edit = dialog->findChild<QLineEdit *>();
    const int editLight = lightnessAt(edit, QPoint(edit->width() - 4, edit->height() / 2));
    QVERIFY2(looksRight(editLight), qPrintable(QString::number(editLight)));
    // Text stays readable: light on dark, dark on light.
    QCOMPARE(edit->palette().color(QPalette::Text).lightness() > 128, dark);
}

void tst_darktheme::styleSheetIsValid()
{
    writeStore({{QStringLiteral("Main/MainTeam"), true}});
    g_messages.clear();
    g_previousHandler = qInstallMessageHandler(collectMessages);
    {
        MainWindow w;
        w.show();
        QScopedPointer<QDialog> dialog(sampleDialog());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        dialog->grab();
        w.grab();
    }
    qInstallMessageHandler(g_previousHandler);
    QVERIFY(!qApp->styleSheet().isEmpty());
    for (const QString &m : qAsConst(g_messages))
        QVERIFY2(!m.contains(QLatin1String("application stylesheet")), qPrintable(m));
}

void tst_darktheme::treeShowsBranchArrows_data()
{
    theme_data();
}

// A tree shows by its arrows which items hold more and which are open (the
// register map editor's tree), in either theme.
void tst_darktheme::treeShowsBranchArrows()
{
    QFETCH(bool, dark);
    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    auto *closed = new QTreeWidgetItem(&tree, {QStringLiteral("Модуль")});
    new QTreeWidgetItem(closed, {QStringLiteral("Регистр")});
    auto *open = new QTreeWidgetItem(&tree, {QStringLiteral("Модуль")});
    new QTreeWidgetItem(open, {QStringLiteral("Регистр")});
    open->setExpanded(true);
    auto *leaf = new QTreeWidgetItem(&tree, {QStringLiteral("Модуль")});
    tree.resize(240, 160);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));

    // The pixels of the branch column beside an item that stand out from
    // the view's background.
    const QImage image = tree.viewport()->grab().toImage();
    const QColor background(image.pixel(tree.viewport()->width() - 2, tree.viewport()->height() - 2));
    auto marks = [&](QTreeWidgetItem *item) {
        const QRect row = tree.visualItemRect(item);
        QImage branch = image.copy(QRect(row.left() - tree.indentation(), row.top(), tree.indentation(), row.height()));
        int count = 0;
        for (int y = 0; y < branch.height(); ++y) {
            for (int x = 0; x < branch.width(); ++x) {
                const QColor c(branch.pixel(x, y));
                if (qAbs(c.lightness() - background.lightness()) > 40)
                    ++count;
            }
        }
        return count;
    };
    QVERIFY2(marks(closed) >= 6, qPrintable(QString::number(marks(closed))));
    QVERIFY2(marks(open) >= 6, qPrintable(QString::number(marks(open))));
    QCOMPARE(marks(leaf), 0);
    // An open item's arrow differs from a closed one's.
    const QRect closedRow = tree.visualItemRect(closed);
    const QRect openRow = tree.visualItemRect(open);
    const int indent = tree.indentation();
    QVERIFY(image.copy(QRect(closedRow.left() - indent, closedRow.top(), indent, closedRow.height()))
            != image.copy(QRect(openRow.left() - indent, openRow.top(), indent, openRow.height())));
}

void tst_darktheme::logoShows_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("window");
    for (const char *window : {"main window", "about", "update"}) {
        QTest::addRow("standard, %s", window) << false << QString::fromLatin1(window);
        QTest::addRow("dark, %s", window) << true << QString::fromLatin1(window);
    }
}

// The maker's logo on the main window (before a module is chosen), in the
// About dialog and in the update dialog reads on the ground it is shown
// on in either theme: its ink stands out, and its own ground is the
// window's, never a block of another colour.
void tst_darktheme::logoShows()
{
    QFETCH(bool, dark);
    QFETCH(QString, window);

    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    w.resize(900, 600);
    QScopedPointer<QWidget> dialog;
    QWidget *shown = &w;
    QWidget *logo = nullptr;
    if (window == QLatin1String("about")) {
        dialog.reset(new AboutDialog(&w));
        shown = dialog.data();
    } else if (window == QLatin1String("update")) {
        dialog.reset(new UpDateDialog(QStringLiteral("KXConfig"), QStringLiteral("2.3.1.2")));
        shown = dialog.data();
    }
    if (dialog) {
        const auto labels = dialog->findChildren<QLabel *>();
        for (QLabel *label : labels) {
            if (!label->pixmap(Qt::ReturnByValue).isNull())
                logo = label;
        }
    } else {
        logo = w.findChild<QGraphicsView *>();
    }
    QVERIFY(logo);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));

    const QImage image = shown->grab().toImage();
    // The ground the logo is shown on: the window beside it.
    const QRect area(logo->mapTo(shown, QPoint(0, 0)), logo->size());
    const QColor ground(image.pixel(qBound(0, area.left() - 3, image.width() - 1), area.center().y()));
    int standingOut = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++all;
            standingOut += qAbs(QColor(image.pixel(x, y)).lightness() - ground.lightness()) > 60 ? 1 : 0;
        }
    }
    QVERIFY(all > 0);
    // The lettering and the icon cover a fifth of the logo or so; a ground
    // of its own would cover most of it.
    const QString measured = QStringLiteral("%1% of the logo stands out from the ground %2")
                                 .arg(100 * standingOut / all).arg(ground.name());
    QVERIFY2(standingOut * 100 >= all * 5, qPrintable(measured));
    QVERIFY2(standingOut * 100 < all * 40, qPrintable(measured));
}

namespace {

struct ShownCheckBox : QCheckBox
{
    using QCheckBox::QCheckBox;
    using QCheckBox::initStyleOption;

    // The indicator as drawn.
    QImage indicator()
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect r = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        return grab(r).toImage();
    }
};

// Whether the two images differ by more than a shade somewhere in `area`.
bool differsIn(const QImage &a, const QImage &b, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qAbs(QColor(a.pixel(x, y)).lightness() - QColor(b.pixel(x, y)).lightness()) > 40)
                return true;
        }
    }
    return false;
}

} // namespace

void tst_darktheme::unknownCheckBoxMark_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("standard") << false;
    QTest::newRow("dark") << true;
}

// A check box whose state is unknown (partly checked: not read, or its
// read failed) is drawn as neither ticked nor unticked, in either theme:
// a mark across the middle of the box, and the rest of the box as an
// unchecked one's, never filled.
void tst_darktheme::unknownCheckBoxMark()
{
    QFETCH(bool, dark);
    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;

    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    ShownCheckBox *boxes[3];
    const Qt::CheckState states[3] = {Qt::Unchecked, Qt::PartiallyChecked, Qt::Checked};
    for (int i = 0; i < 3; ++i) {
        boxes[i] = new ShownCheckBox(QStringLiteral("флажок"));
        boxes[i]->setTristate(true);
        boxes[i]->setCheckState(states[i]);
        layout->addWidget(boxes[i]);
    }
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QImage off = boxes[0]->indicator();
    const QImage unknown = boxes[1]->indicator();
    const QImage on = boxes[2]->indicator();
    QCOMPARE(unknown.size(), off.size());
    QCOMPARE(on.size(), off.size());
    QVERIFY(off.width() >= 8 && off.height() >= 8);

    const QPoint middle(off.width() / 2, off.height() / 2);
    // A mark in the middle, where an unchecked box has none.
    QVERIFY(differsIn(unknown, off, QRect(middle - QPoint(2, 1), QSize(5, 3))));
    // Around it the box is an unchecked one's: no filled square.
    const int inset = off.width() / 4;
    for (const QPoint corner : {QPoint(inset, inset), QPoint(off.width() - 1 - inset, inset),
                                QPoint(inset, off.height() - 1 - inset),
                                QPoint(off.width() - 1 - inset, off.height() - 1 - inset)})
        QVERIFY2(!differsIn(unknown, off, QRect(corner, QSize(1, 1))),
                 qPrintable(QStringLiteral("filled at %1,%2").arg(corner.x()).arg(corner.y())));
    // Nor is it the ticked box.
    QVERIFY(unknown != on);
}

void tst_darktheme::valueBoxes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<int>("range");               // of every channel
    QTest::addColumn<QString>("readSettings");    // the button that reads the ranges
    QTest::addColumn<int>("lastRead");            // the sweep's last register
    QTest::addColumn<QString>("readValues");
    for (const bool dark : {false, true}) {
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("standard");
        QTest::newRow(qPrintable(theme + QStringLiteral(", analog inputs")))
            << dark << QStringLiteral("open8AIn3") << 0x08 << QStringLiteral("btReadParam")
            << 0x90F << QStringLiteral("btReadData");
        QTest::newRow(qPrintable(theme + QStringLiteral(", thermocouples")))
            << dark << QStringLiteral("open8TI") << 0x04 << QStringLiteral("btReadSettings")
            << 0x907 << QStringLiteral("btReadValue");
    }
}

// The value displays of the analog and thermocouple inputs after a read
// (a value above 0, a negative one, a channel that is off): each is a box
// of the theme's own ground, dark in the dark theme, and its digits stand
// out from it by WCAG's least contrast.
void tst_darktheme::valueBoxes()
{
    QFETCH(bool, dark);
    QFETCH(QString, opener);
    QFETCH(int, range);
    QFETCH(QString, readSettings);
    QFETCH(int, lastRead);
    QFETCH(QString, readValues);
    // Channel 1 reads negative, channel 2 is off.
    QJsonArray ranges;
    QJsonArray states;
    QJsonArray values;
    for (int n = 0; n < 16; ++n) {
        ranges << range;
        states << 0;
        values << (n == 1 ? 0xC000 : 1000 + 500 * n);
    }
    const QJsonObject unit{{"name", "KX-8AIn3"},
                           {"holding", QJsonObject{{"0x202", 8}, {"0x505", 0}, {"0x600", 0xFFFB}, {"0x601", 1},
                                                   {"0x700", ranges}, {"0x900", states}}},
                           {"input", QJsonObject{{"0", values}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"1", unit}}}},
                                              {{"Main/MainTeam", dark}}));
    QVERIFY(w);
    w->onSetCurrentID(1);
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    // The displays shown (the analog panel builds its rows anew once it
    // knows the mode), in the order of their channels.
    auto shownLcds = [&frame] {
        QList<QLCDNumber *> lcds;
        for (QLCDNumber *lcd : frame->findChildren<QLCDNumber *>()) {
            if (lcd->isVisibleTo(frame.data()))
                lcds << lcd;
        }
        std::sort(lcds.begin(), lcds.end(), [](QLCDNumber *a, QLCDNumber *b) { return a->y() < b->y(); });
        return lcds;
    };
    child<QPushButton>(frame.data(), readSettings)->click();
    QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, 1).contains(simRead(3, lastRead, 1)), 20000);
    child<QPushButton>(frame.data(), readValues)->click();
    QTRY_VERIFY_WITH_TIMEOUT(shownLcds().size() >= 8 && lcdShowsValue(shownLcds().at(0)) && lcdShowsValue(shownLcds().at(1)),
                             20000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QList<QLCDNumber *> lcds = shownLcds();

    QSet<QRgb> inks;
    for (QLCDNumber *lcd : qAsConst(lcds)) {
        QRgb digits = 0;
        QRgb ground = 0;
        QVERIFY2(measureDigits(lcd, &digits, &ground), qPrintable(lcd->objectName()));
        const double ratio = contrastRatio(QColor(digits), QColor(ground));
        const QString seen = QStringLiteral("%1: %2 on %3, %4:1")
                                 .arg(lcd->objectName(), QColor(digits).name(), QColor(ground).name())
                                 .arg(ratio, 0, 'f', 1);
        QVERIFY2((QColor(ground).lightness() < 128) == dark, qPrintable(seen));
        // WCAG's least contrast of a text.
        QVERIFY2(ratio >= 4.5, qPrintable(seen));
        inks.insert(digits);
    }
    // A value, a negative one and a channel off, each in its own shade.
    QVERIFY2(inks.size() >= 3, qPrintable(QString::number(inks.size())));
}

QTEST_MAIN(tst_darktheme)
#include "tst_darktheme.moc"
