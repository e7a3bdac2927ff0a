#include <QtTest>

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>

#include "fitscrollarea.h"
#include "kxresources.h"
#include "testfonts.h"
#include "windowfit.h"
#include "windowfixture.h"

// Every window opens, and stays when it grows, wholly on its screen's
// free area where it fits, and with its title bar on it where it does not.
class tst_windowfit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placedWithin_data();
    void placedWithin();
    void shownWindowComesOnScreen();
    void grownWindowStaysOnScreen();
    void fieldWidthIsNoCapOnItsText();
    void opensAtContentSizeUpToTheFreeArea_data();
    void opensAtContentSizeUpToTheFreeArea();
    void contentThatGrowsWidensTheWindow();
    void titlesAndItemsGetTheRoomTheStyleDrawsThemIn_data();
    void titlesAndItemsGetTheRoomTheStyleDrawsThemIn();
    void textsKeepTheirWindowsFont_data();
    void textsKeepTheirWindowsFont();
    void cleanup();

private:
    QTemporaryDir m_dir;
};

namespace {

QRect available()
{
    return WindowFit::freeArea(nullptr);
}

// A window as the program's are made: a row of commands, a body that
// scrolls where the screen is too small for it (its content of `content`
// size, with a button at its far corner), and a status line under it.
struct ScrollingWindow
{
    QDialog dialog;
    FitScrollArea *area = nullptr;
    QWidget *content = nullptr;
    QPushButton *exit = nullptr;
    QPushButton *corner = nullptr;

    explicit ScrollingWindow(const QSize &content)
    {
        auto *outer = new QVBoxLayout(&dialog);
        auto *top = new QHBoxLayout;
        top->addStretch(1);
        exit = new QPushButton(QStringLiteral("Выход"), &dialog);
        top->addWidget(exit);
        outer->addLayout(top);
        auto *body = new QVBoxLayout;
        this->content = new QLabel(QStringLiteral("Содержимое"));
        this->content->setMinimumSize(content);
        body->addWidget(this->content);
        corner = new QPushButton(QStringLiteral("Записать"));
        body->addWidget(corner, 0, Qt::AlignRight);
        outer->addLayout(body);
        area = FitScrollArea::wrap(outer, body, QStringLiteral("body"));
        outer->addWidget(new QLabel(QStringLiteral("Статус")));
        WindowFit::fit(&dialog);
    }
};

// Whether `window` lies wholly on the screen, or with its top left corner
// on it when it is larger.
QString offScreen(QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect area = available();
    const bool fits = frame.width() <= area.width() && frame.height() <= area.height();
    if (fits ? area.contains(frame) : area.contains(frame.topLeft()))
        return QString();
    return QStringLiteral("%1,%2 %3x%4 is off %5,%6 %7x%8")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height());
}

} // namespace

void tst_windowfit::cleanup()
{
    WindowFit::setFreeArea(QRect());
    qApp->setStyleSheet(QString());
}

void tst_windowfit::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.path());
    WindowFit::keepWindowsOnScreen();
}


void tst_windowfit::placedWithin_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("placed");
    QTest::newRow("inside") << QRect(100, 100, 300, 200) << QRect(100, 100, 300, 200);
    QTest::newRow("title bar above the top") << QRect(100, -80, 300, 200) << QRect(100, 30, 300, 200);
    QTest::newRow("left of the screen") << QRect(-50, 100, 300, 200) << QRect(0, 100, 300, 200);
    QTest::newRow("past the right and the bottom") << QRect(700, 500, 300, 200) << QRect(500, 400, 300, 200);
    QTest::newRow("taller than the screen") << QRect(100, -200, 300, 900) << QRect(100, 30, 300, 900);
    QTest::newRow("larger than the screen, low right") << QRect(200, 300, 1000, 700) << QRect(0, 30, 1000, 700);
}

void tst_windowfit::placedWithin()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, placed);
    QCOMPARE(WindowFit::placedWithin(frame, QRect(0, 30, 800, 570)), placed);
}

// A window asked to open partly off the screen opens on it.
void tst_windowfit::shownWindowComesOnScreen()
{
    QDialog dialog;
    dialog.resize(300, 200);
    dialog.move(available().left() + 50, available().top() - 150);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY2(offScreen(&dialog).isEmpty(), qPrintable(offScreen(&dialog)));
}

// A window that grows past the bottom (a longer text after a read) is
// moved up, and made no taller than the screen where its minimum lets it;
// one whose minimum is taller keeps its title bar on the screen.
void tst_windowfit::grownWindowStaysOnScreen()
{
    QDialog dialog;
    dialog.resize(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.move(available().left() + 20, available().bottom() - 250);
    dialog.resize(300, available().height() + 300);
    QTRY_VERIFY(dialog.height() <= available().height());
    QTRY_VERIFY2(offScreen(&dialog).isEmpty(), qPrintable(offScreen(&dialog)));

    dialog.move(available().left() + 20, available().top() - 100);
    dialog.setMinimumHeight(available().height() + 100);
    QTRY_COMPARE(dialog.frameGeometry().top(), available().top());
    QVERIFY2(offScreen(&dialog).isEmpty(), qPrintable(offScreen(&dialog)));
}

// A field given a width by hand that fits its text in one font only (a
// poll interval of "1000" in 50 pixels) is widened to its text in the
// font in use, at any size.
void tst_windowfit::fieldWidthIsNoCapOnItsText()
{
    for (const int points : {9, 12, 16}) {
        QDialog dialog;
        QFont font = dialog.font();
        font.setPointSize(points);
        dialog.setFont(font);
        auto *field = new QLineEdit(QStringLiteral("1000"), &dialog);
        field->setMaximumWidth(20);
        (new QVBoxLayout(&dialog))->addWidget(field);
        WindowFit::fit(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const int text = field->fontMetrics().horizontalAdvance(field->text());
        QTRY_VERIFY2(field->width() > text, qPrintable(QStringLiteral("%1 pt: %2 <= %3").arg(points).arg(field->width()).arg(text)));
    }
}

void tst_windowfit::opensAtContentSizeUpToTheFreeArea_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("content");
    QTest::addColumn<bool>("down");     // the body scrolls down
    QTest::addColumn<bool>("across");   // the body scrolls sideways
    QTest::newRow("large screen: all of it, nothing scrolls") << QSize(1600, 1000) << QSize(1100, 700) << false << false;
    QTest::newRow("too low: it scrolls down only") << QSize(1600, 600) << QSize(1100, 900) << true << false;
    QTest::newRow("too narrow: it scrolls sideways only") << QSize(800, 1000) << QSize(1100, 500) << false << true;
    QTest::newRow("too small: it scrolls both ways") << QSize(800, 600) << QSize(1100, 900) << true << true;
    QTest::newRow("taller by a little, as wide as the screen allows")
        << QSize(1024, 768) << QSize(960, 800) << true << false;
}

// A window opens at what its content asks for, up to the free area; only
// what the screen cannot hold scrolls, and a body that scrolls down has
// the room for its scroll bar beside it: it does not scroll sideways as
// well. Its commands and status line, outside the body, show whole.
void tst_windowfit::opensAtContentSizeUpToTheFreeArea()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, content);
    QFETCH(bool, down);
    QFETCH(bool, across);
    WindowFit::setFreeArea(QRect(QPoint(0, 0), screen));
    ScrollingWindow w(content);
    w.dialog.show();
    // Its size as it opens, before it is first drawn.
    const QSize opened = w.dialog.size();
    QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));
    QTRY_VERIFY2(offScreen(&w.dialog).isEmpty(), qPrintable(offScreen(&w.dialog)));
    QVERIFY2(available().contains(w.dialog.frameGeometry()), qPrintable(offScreen(&w.dialog)));
    QTRY_COMPARE(w.area->verticalScrollBar()->isVisible(), down);
    QTRY_COMPARE(w.area->horizontalScrollBar()->isVisible(), across);
    const QSize room = WindowFit::room(&w.dialog);
    if (!down && !across)
        QCOMPARE(w.dialog.size(), w.dialog.sizeHint());
    if (down)
        QCOMPARE(w.dialog.height(), room.height());
    if (across)
        QCOMPARE(w.dialog.width(), room.width());
    QVERIFY(QRegion(w.exit->rect()).subtracted(w.exit->visibleRegion()).isEmpty());
    // It opened at that size: it did not have to grow for its scroll bar
    // once shown, the body asked for its room from the start.
    QCOMPARE(w.dialog.size(), opened);
    if (down && !across)
        QCOMPARE(w.area->sizeHint().width(),
                 w.content->parentWidget()->sizeHint().width() + w.area->verticalScrollBar()->sizeHint().width());
    // All of the content can be scrolled to.
    w.area->verticalScrollBar()->setValue(w.area->verticalScrollBar()->maximum());
    w.area->horizontalScrollBar()->setValue(w.area->horizontalScrollBar()->maximum());
    QTRY_VERIFY(QRegion(w.corner->rect()).subtracted(w.corner->visibleRegion()).isEmpty());
}

// Content that comes to need more room after the window opened (a longer
// text after a read) widens the window as far as the screen lets it; a
// window the user made narrower stays so while the content does not grow.
void tst_windowfit::contentThatGrowsWidensTheWindow()
{
    WindowFit::setFreeArea(QRect(0, 0, 1024, 768));
    ScrollingWindow w(QSize(500, 300));
    w.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.dialog));
    const int opened = w.dialog.width();
    w.content->setMinimumWidth(700);
    QTRY_VERIFY(w.dialog.width() >= opened + 200);
    QTRY_VERIFY(!w.area->horizontalScrollBar()->isVisible());

    w.dialog.resize(400, w.dialog.height());
    QTRY_VERIFY(w.area->horizontalScrollBar()->isVisible());
    w.corner->setText(QStringLiteral("Записать"));
    QTest::qWait(50);
    QCOMPARE(w.dialog.width(), 400);

    // Past the screen: as wide as the screen, and the rest scrolls.
    w.content->setMinimumWidth(1500);
    QTRY_COMPARE(w.dialog.width(), WindowFit::room(&w.dialog).width());
    QVERIFY(w.area->horizontalScrollBar()->isVisible());
    QVERIFY2(offScreen(&w.dialog).isEmpty(), qPrintable(offScreen(&w.dialog)));
}

void tst_windowfit::titlesAndItemsGetTheRoomTheStyleDrawsThemIn_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("dark");
    for (const QString &family : testFontFamilies()) {
        for (const bool dark : {false, true})
            QTest::newRow(qPrintable(family + (dark ? QStringLiteral(", dark") : QStringLiteral(", standard"))))
                << family << dark;
    }
}

// A group box's title and a combo box's longest item get all the room
// their text takes in the rectangle the style draws them in (a text wider
// than it is clipped: a title's ink is lost past it, and how much of an
// item's last glyph is lost depends on the screen's renderer), also where
// a style sheet pads them more than the widget asks for.
void tst_windowfit::titlesAndItemsGetTheRoomTheStyleDrawsThemIn()
{
    QFETCH(QString, family);
    QFETCH(bool, dark);
    const QFont before = QApplication::font();
    const QString failed = useTestFont(family, 12);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    if (dark)
        qApp->setStyleSheet(darkStyleSheet());
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *group = new QGroupBox(QStringLiteral("Режим регулирования и номер канала на входе"));
    auto *inside = new QHBoxLayout(group);
    inside->addWidget(new QLabel(QStringLiteral("ПИД")));
    layout->addWidget(group);
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("KX(S)-4RTD Pt 100"), QStringLiteral("KX(S)-4RTD Pt 1000 W100=1.385, -200...600 ºC")});
    layout->addWidget(combo);
    WindowFit::fit(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.resize(1, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    // As QGroupBox and QComboBox make their options.
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.lineWidth = 1;
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const int titleRoom = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group).width();
    // The ink of the title.
    const QRect titleInk = group->fontMetrics().boundingRect(group->title());
    const bool titleClipped = group->fontMetrics().horizontalAdvance(group->title()) > titleRoom;
    const int title = titleClipped ? titleInk.x() + titleInk.width() : 0;
    QStyleOptionComboBox comboOption;
    comboOption.initFrom(combo);
    comboOption.frame = combo->hasFrame();
    const int itemRoom =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &comboOption, QStyle::SC_ComboBoxEditField, combo).width();
    // The item laid out in the field: wider than it, it is clipped, and how
    // much of its last glyph goes depends on the screen's renderer.
    const int item = combo->fontMetrics().horizontalAdvance(combo->itemText(1));
    qApp->setStyleSheet(QString());
    QApplication::setFont(before);
    QVERIFY2(titleRoom >= title, qPrintable(QStringLiteral("title: %1 < %2").arg(titleRoom).arg(title)));
    QVERIFY2(itemRoom >= item, qPrintable(QStringLiteral("item: %1 < %2").arg(itemRoom).arg(item)));
}

void tst_windowfit::textsKeepTheirWindowsFont_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("standard") << false;
    QTest::newRow("dark") << true;
}

// A window whose form sets a font of its own (a module frame's 10 points)
// shows its texts in it in either theme: a label made inside a group box
// (one whose title is given room by a sheet of its own, or not), and the
// content of a body that scrolls, as much as a label in the window itself.
// A font the code gives a widget stays.
void tst_windowfit::textsKeepTheirWindowsFont()
{
    QFETCH(bool, dark);
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&] {
        qApp->setStyleSheet(QString());
        QApplication::setFont(before);
    });
    const QString failed = useTestFont(testFontFamilies().value(0), 12);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    if (dark)
        qApp->setStyleSheet(darkStyleSheet());
    QDialog dialog;
    QFont own = dialog.font();
    own.setPointSize(9);
    dialog.setFont(own);
    auto *outer = new QVBoxLayout(&dialog);
    auto *plain = new QLabel(QStringLiteral("Статус"), &dialog);
    outer->addWidget(plain);
    auto *body = new QVBoxLayout;
    // The title is wider than its ink's room under the dark sheet at some
    // sizes: the fitter gives the box a sheet of its own.
    auto *group = new QGroupBox(QStringLiteral("Режим регулирования и номер канала на входе"), &dialog);
    auto *inGroup = new QLabel(QStringLiteral("Адрес устройства, ID"), group);
    auto *grid = new QVBoxLayout(group);
    grid->addWidget(inGroup);
    body->addWidget(group);
    auto *plainGroup = new QGroupBox(QStringLiteral("Модуль"), &dialog);
    auto *inPlainGroup = new QLabel(QStringLiteral("Имя модуля"), plainGroup);
    (new QVBoxLayout(plainGroup))->addWidget(inPlainGroup);
    body->addWidget(plainGroup);
    auto *inBody = new QPushButton(QStringLiteral("Востановить связь с портом"), &dialog);
    body->addWidget(inBody);
    auto *large = new QLabel(QStringLiteral("KX-8AIn3"), &dialog);
    large->setFont(QFont(QApplication::font().family(), 14));
    body->addWidget(large);
    outer->addLayout(body);
    FitScrollArea::wrap(outer, body, QStringLiteral("body"));
    WindowFit::fit(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    // The case the group is for.
    if (dark)
        QVERIFY(!group->styleSheet().isEmpty());
    const struct
    {
        QWidget *widget;
        const char *name;
        int points;
    } sizes[] = {{plain, "label", 9}, {group, "group", 9}, {inGroup, "label in the group", 9},
                 {inPlainGroup, "label in the other group", 9},
                 {inBody, "button in the body", 9}, {large, "label of its own font", 14}};
    for (const auto &size : sizes)
        QVERIFY2(size.widget->font().pointSize() == size.points,
                 qPrintable(QStringLiteral("%1 in %2 points").arg(QLatin1String(size.name)).arg(size.widget->font().pointSize())));
}

QTEST_MAIN(tst_windowfit)
#include "tst_windowfit.moc"
