#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsView>
#include <QLabel>
#include <QGroupBox>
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
#include "kxresources.h"
#include "mainwindow.h"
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

QTEST_MAIN(tst_darktheme)
#include "tst_darktheme.moc"
