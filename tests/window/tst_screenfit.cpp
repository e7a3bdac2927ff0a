#include <QtTest>

#include <QLCDNumber>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCodec>

#include "statusline.h"
#include "testfonts.h"

#include "wholetexts.h"

using namespace wholetexts;

// Every window the program opens (the main window, every module frame,
// every tool and dialog of the menus) on the screens users have: 800×600,
// 1024×768 and 1600×1000, the small one with room left above each window
// for a window manager's title bar. Each lies wholly inside the free area;
// its commands outside the scrolled body ("Выход", a dialog's buttons)
// show whole, "Выход" is never part of what scrolls; a scroll bar shows
// only where the window could be no larger (the screen is full, or the
// window is at its maximum size); and no text is cut. On a large screen a
// frame opens at its content's size with nothing scrolled. Each screen
// is tried in two set-ups, a large font in the dark theme and an ordinary
// one in the standard look, rather than in every font and theme.
class tst_screenfit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindow_data();
    void mainWindow();
    void frame_data();
    void frame();
    void tool_data();
    void tool();
    void mapEditorWarningDoesNotWidenIt();
    void zrt4aiGridFollowsItsRows_data();
    void zrt4aiGridFollowsItsRows();

private:
    QTemporaryDir m_dir;
    QFont m_systemFont;
};

namespace {

// A screen and the font set-up and theme tried on it.
struct ScreenCase
{
    QSize screen;
    const char *font;
    bool dark;
    // The title bar a window manager puts above each window: the free
    // area leaves room for it (the offscreen platform draws none).
    int titleBar;
};

const ScreenCase ScreenCases[] = {
    {{800, 600}, "DejaVu 14pt", true, 20},
    {{800, 600}, "Arial-like", false, 20},
    {{1024, 768}, "DejaVu", false, 0},
    {{1024, 768}, "Arial-like 12pt", true, 0},
    {{1600, 1000}, "DejaVu", false, 0},
    {{1600, 1000}, "DejaVu 12pt", true, 0},
};

// A window tried in one more set-up than the screen cases: one where it
// showed a fault the others do not.
struct OneMoreCase
{
    ScreenCase screen;
    const char *window;   // a frame's opener or a tool of toolMakers()
};

const OneMoreCase OneMoreCases[] = {
    // The PID tab's group titles, held to the small screen: below a title
    // bar, and filling it but for a window manager's 2 px border; also at
    // sizes where the ink of "Режим регулирования и номер канала на
    // входе" reaches past its advance, which the dark theme's style sheet
    // makes the title's room.
    {{{800, 600}, "DejaVu 12pt", true, 20}, "open8AIn3"},
    {{{800, 600}, "DejaVu 12pt", true, 20}, "open8TIn2"},
    {{{800, 600}, "DejaVu 12pt", true, 20}, "open4RTDn3"},
    {{{796, 596}, "DejaVu 12pt", true, 0}, "open8AIn3"},
    {{{796, 596}, "DejaVu 12pt", true, 0}, "open8TIn2"},
    {{{796, 596}, "DejaVu 12pt", true, 0}, "open4RTDn3"},
    {{{796, 596}, "DejaVu 13pt", true, 0}, "open8AIn3"},
    {{{796, 596}, "DejaVu 11pt", true, 0}, "open8AIn3"},
    // The calibrator's longest range.
    {{{800, 600}, "Arial-like 12pt", true, 20}, "Calibrator"},
    // The frames of WholeAt1024 in the other font at each size, the
    // other theme; and DejaVu in the dark theme, where the texts inside
    // the boxes its sheet styles keep the frame's font (the application's,
    // larger, would widen the connection column past the screen).
    {{{1024, 768}, "DejaVu", true, 0}, "open8AIn3"},
    {{{1024, 768}, "DejaVu", true, 0}, "open8TIn2"},
    {{{1024, 768}, "DejaVu", true, 0}, "open8TI"},
    {{{1024, 768}, "Arial-like", true, 0}, "open8AIn3"},
    {{{1024, 768}, "Arial-like", true, 0}, "open8TIn2"},
    {{{1024, 768}, "Arial-like", true, 0}, "open8TI"},
    {{{1024, 768}, "DejaVu 12pt", false, 0}, "open8AIn3"},
    {{{1024, 768}, "DejaVu 12pt", false, 0}, "open8TIn2"},
    {{{1024, 768}, "DejaVu 12pt", false, 0}, "open8TI"},
    // The PID tab's chart (its title, legend and axes whole) and group
    // titles clear of their borders in the dark theme, where the RTD
    // frame's tab has no row of its own at 1024×768 above.
    {{{1024, 768}, "DejaVu", true, 0}, "open4RTDn3"},
    // Frames of NoSidewaysAt1024 in the dark theme, whose style sheet once
    // widened them past the screen.
    {{{1024, 768}, "DejaVu", true, 0}, "openZRT2RTD"},
    {{{1024, 768}, "DejaVu", true, 0}, "open4AO"},
    {{{1024, 768}, "DejaVu 12pt", true, 0}, "open4AO"},
};

// Frames that scroll nothing sideways on a screen 1024 px wide or wider,
// in the cases they are tried in here (WholeAt1024's are held to that in
// every font and theme, after a read too).
const char *const NoSidewaysAt1024[] = {"openZRT2RTD", "open4AO"};

bool noSideways(const QString &opener, const QRect &free)
{
    return wholeAt(opener, free)
           || (free.width() >= 1024
               && std::any_of(std::begin(NoSidewaysAt1024), std::end(NoSidewaysAt1024),
                              [&](const char *row) { return opener == QLatin1String(row); }));
}

// Where windows are fitted in case `c`: the screen less its title bar.
QRect freeAreaOf(const ScreenCase &c)
{
    return QRect(0, c.titleBar, c.screen.width(), c.screen.height() - c.titleBar);
}

void addScreenRow(const ScreenCase &c, const QString &name, const std::function<void(QTestData &)> &more)
{
    const QString tag = QStringLiteral("%1, %2, %3x%4, %5")
                            .arg(QLatin1String(c.font), c.dark ? QStringLiteral("dark") : QStringLiteral("standard"))
                            .arg(c.screen.width())
                            .arg(c.screen.height())
                            .arg(name);
    QTestData &row = QTest::newRow(qPrintable(tag)) << freeAreaOf(c) << c.dark;
    more(row);
}

// The rows of a test: `name` in each screen case, and in each case of
// OneMoreCases given for it.
void addScreenRows(const QString &name, const std::function<void(QTestData &)> &more)
{
    for (const ScreenCase &c : ScreenCases)
        addScreenRow(c, name, more);
    for (const OneMoreCase &c : OneMoreCases) {
        if (name == QLatin1String(c.window))
            addScreenRow(c.screen, name, more);
    }
}

// The scroll area `w` lies in, or null.
QAbstractScrollArea *scrolledBy(QWidget *w, QWidget *window)
{
    for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p))
            return area;
    }
    return nullptr;
}

// What of `window` is not where the user can reach it on the free area.
QStringList offTheScreen(QWidget *window)
{
    QStringList wrong;
    const QRect free = WindowFit::freeArea(window);
    if (!free.contains(window->frameGeometry()))
        wrong << QStringLiteral("the window, %1,%2 %3x%4, is off the free area %5x%6")
                     .arg(window->frameGeometry().x())
                     .arg(window->frameGeometry().y())
                     .arg(window->frameGeometry().width())
                     .arg(window->frameGeometry().height())
                     .arg(free.width())
                     .arg(free.height());
    const QSize room = WindowFit::room(window);
    const QSize largest = room.boundedTo(window->maximumSize());
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        QAbstractScrollArea *area = scrolledBy(button, window);
        if (button->text() == QLatin1String("Выход") && area)
            wrong << QStringLiteral("\"Выход\" (%1) scrolls with %2").arg(widgetName(button), widgetName(area));
        // The commands outside the body show whole.
        if (!area && !QRegion(button->rect()).subtracted(button->visibleRegion()).isEmpty())
            wrong << QStringLiteral("\"%1\" (%2) is cut").arg(button->text(), widgetName(button));
    }
    for (QScrollArea *area : window->findChildren<QScrollArea *>()) {
        if (!area->isVisibleTo(window))
            continue;
        if (area->verticalScrollBar()->isVisible() && window->height() < largest.height())
            wrong << QStringLiteral("%1 scrolls down in a window %2 px high that could be %3")
                         .arg(widgetName(area))
                         .arg(window->height())
                         .arg(largest.height());
        if (area->horizontalScrollBar()->isVisible() && window->width() < largest.width())
            wrong << QStringLiteral("%1 scrolls sideways in a window %2 px wide that could be %3")
                         .arg(widgetName(area))
                         .arg(window->width())
                         .arg(largest.width());
    }
    return wrong;
}

// The texts of `window` that are cut, each tab current in turn.
QStringList cutTexts(QWidget *window)
{
    QStringList cut;
    visitEveryTab(window, [&] { cut += clipped(window); });
    cut.removeDuplicates();
    return cut;
}

#define VERIFY_ON_SCREEN(window)                                                           \
    do {                                                                                   \
        settle();                                                                          \
        const QStringList off = offTheScreen(window);                                      \
        QVERIFY2(off.isEmpty(), qPrintable(report(QStringLiteral("off"), off)));           \
        const QStringList cut = cutTexts(window);                                          \
        QVERIFY2(cut.isEmpty(), qPrintable(cutReport(cut)));                               \
    } while (false)

} // namespace

void tst_screenfit::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    m_systemFont = QApplication::font();
    WindowFit::keepWindowsOnScreen();
}

void tst_screenfit::init()
{
    clearSettingsStore();
    qApp->setStyleSheet(QString());
    const QString font = QTest::currentDataTag() ? QString::fromUtf8(QTest::currentDataTag()).section(QLatin1Char(','), 0, 0)
                                                 : QString();
    if (!font.isEmpty()) {
        QString failed = useFont(font, m_systemFont);
        // A size no other test runs in: DejaVu Sans at it, from its file.
        const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("^DejaVu (\\d+)pt$")).match(font);
        if (!failed.isEmpty() && size.hasMatch()) {
            QApplication::setFont(m_systemFont);
            failed = useTestFont(QStringLiteral("DejaVu Sans"), size.captured(1).toInt());
        }
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
}

void tst_screenfit::cleanup()
{
    WindowFit::setFreeArea(QRect());
    qApp->setStyleSheet(QString());
    QApplication::setFont(m_systemFont);
}

void tst_screenfit::mainWindow_data()
{
    QTest::addColumn<QRect>("free");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("port");
    addScreenRows(QStringLiteral("short port name"), [](QTestData &row) { row << QStringLiteral("/dev/ttyUSB0"); });
    addScreenRows(QStringLiteral("by-id port name"), [](QTestData &row) {
        row << QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    });
}

// Shown as it is where no window manager maximizes it (a kiosk desktop):
// it fits the screen, and a long port name does not widen its left pane.
void tst_screenfit::mainWindow()
{
    QFETCH(QRect, free);
    QFETCH(bool, dark);
    QFETCH(QString, port);
    WindowFit::setFreeArea(free);
    writeStore({{QStringLiteral("Main/MainTeam"), dark}, {"Port/ConnectSerial", true}, {"Port/NamePort", port}});
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    VERIFY_ON_SCREEN(&w);
    auto *table = child<QTableView>(&w, "tableView");
    const int shortName = table->fontMetrics().horizontalAdvance(QStringLiteral("/dev/ttyUSB0"));
    QVERIFY2(table->width() < 3 * shortName + 200, qPrintable(QString::number(table->width())));
    QCOMPARE(table->model()->index(0, 1).data(Qt::ToolTipRole).toString(), port);
}

void tst_screenfit::frame_data()
{
    QTest::addColumn<QRect>("free");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("opener");
    for (const QString &opener : MainWindow::frameOpeners())
        addScreenRows(opener, [&](QTestData &row) { row << opener; });
}

void tst_screenfit::frame()
{
    QFETCH(QRect, free);
    QFETCH(bool, dark);
    QFETCH(QString, opener);
    WindowFit::setFreeArea(free);
    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> frame(w.buildFrame(opener));
    QVERIFY(frame);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    settle();
    // Where the screen has the room, the frame opens at all its content
    // asks for: it is no smaller, and its body does not scroll.
    const QSize room = WindowFit::room(frame.data()).boundedTo(frame->maximumSize());
    auto *body = child<QScrollArea>(frame.data(), "frameScroll");
    const QSize hint = frame->sizeHint();
    if (hint.width() <= room.width() && hint.height() <= room.height()) {
        QVERIFY2(frame->width() >= hint.width() && frame->height() >= hint.height(),
                 qPrintable(QStringLiteral("%1x%2 for %3x%4").arg(frame->width()).arg(frame->height()).arg(hint.width()).arg(hint.height())));
        QVERIFY(!body->verticalScrollBar()->isVisible());
        QVERIFY(!body->horizontalScrollBar()->isVisible());
    }
    VERIFY_ON_SCREEN(frame.data());
    if (noSideways(opener, free)) {
        const QStringList sideways = scrolledSideways(frame.data());
        QVERIFY2(sideways.isEmpty(), qPrintable(report(QStringLiteral("sideways"), sideways)));
    }
}

void tst_screenfit::tool_data()
{
    QTest::addColumn<QRect>("free");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<ToolMaker>("make");
    QTest::addColumn<int>("rows");   // rows the multimeter is given
    for (const auto &tool : toolMakers()) {
        // Nothing opens the tester (it is a component of its own), and the
        // universal panel shows in a module frame, which frame() tries.
        if (tool.first == QLatin1String("ModbusTester") || tool.first == QLatin1String("UModul"))
            continue;
        addScreenRows(tool.first, [&](QTestData &row) { row << tool.second << 0; });
        if (tool.first == QLatin1String("MultiTester"))
            addScreenRows(QStringLiteral("MultiTester, 30 rows"), [&](QTestData &row) { row << tool.second << 30; });
    }
}

void tst_screenfit::tool()
{
    QFETCH(QRect, free);
    QFETCH(bool, dark);
    QFETCH(ToolMaker, make);
    QFETCH(int, rows);
    WindowFit::setFreeArea(free);
    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    ModalDialogHelper dialogs;
    QScopedPointer<QWidget> tool(make(&w));
    if (rows > 0) {
        auto *add = child<QPushButton>(tool.data(), "btAdd");
        for (int i = 0; i < rows; ++i)
            add->click();
    }
    tool->show();
    QVERIFY(QTest::qWaitForWindowExposed(tool.data()));
    VERIFY_ON_SCREEN(tool.data());
}

// A map whose bytes are not in the encoding it declares opens with a long
// warning on the map editor's status line: the line wraps or cuts it
// short, and the editor still fits a 1024×768 screen.
void tst_screenfit::mapEditorWarningDoesNotWidenIt()
{
    WindowFit::setFreeArea(QRect(0, 0, 1024, 768));
    const QString map = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MODULS>\n <Modul Name=\"Модуль-Ж\">\n"
                                       "  <RTU Name=\"Вход\" Addr=\"0x0020\" Len=\"1\" Reg=\"3\" RW=\"0\" DataT=\"uint16\"/>\n"
                                       " </Modul>\n</MODULS>\n");
    QFile file(m_dir.filePath(QStringLiteral("карта-регистров-модулей-в-папке-с-длинным-именем.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QTextCodec::codecForName("windows-1251")->fromUnicode(map));
    file.close();
    MainWindow w;
    ModalDialogHelper dialogs;
    RTUWidget editor(&w);
    QVERIFY(editor.openFile(file.fileName()));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    auto *status = child<StatusLine>(&editor, "lbStatus");
    QTRY_VERIFY(status->text().contains(QStringLiteral("Файл не читается в кодировке UTF-8")));
    settle();
    // On its two lines, or cut short with the whole text in its tool tip.
    QVERIFY(status->width() <= editor.width());
    const QStringList off = offTheScreen(&editor);
    QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral("; "))));
    QVERIFY(editor.minimumWidth() <= WindowFit::room(&editor).width());
}

void tst_screenfit::zrt4aiGridFollowsItsRows_data()
{
    QTest::addColumn<QRect>("free");
    QTest::addColumn<bool>("dark");
    QTest::newRow("DejaVu, standard, 1600x1000") << QRect(0, 0, 1600, 1000) << false;
    QTest::newRow("DejaVu, standard, 1024x768") << QRect(0, 0, 1024, 768) << false;
    QTest::newRow("DejaVu 14pt, dark, 1600x1000") << QRect(0, 0, 1600, 1000) << true;
}

// The channel grid of the ZRT4AI frame is as high as its rows: before a
// read it shows all of them without a scroll bar where the screen has
// the room, and once the module has said it has 4 channels, it shows 4
// rows with no empty band below them, and the frame is no higher than
// its content then asks for: it gives back the room of the rows gone.
void tst_screenfit::zrt4aiGridFollowsItsRows()
{
    QFETCH(QRect, free);
    QFETCH(bool, dark);
    WindowFit::setFreeArea(free);
    const QJsonObject unit{{"name", "ZRT4AI-M"},
                           {"holding", QJsonObject{{"0x202", 8}, {"0x600", 15}, {"0x601", 0},
                                                   {"0x700", QJsonArray{8, 9, 10, 13}}, {"0x900", QJsonArray{0, 1, 0, 0}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{"1", unit}}}},
                                              {{"Main/MainTeam", dark}}));
    QVERIFY(w);
    w->onSetCurrentID(1);
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> frame(w->buildFrame(QStringLiteral("openZRT4AI")));
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    settle();
    auto *grid = child<QScrollArea>(frame.data(), "scrollArea");
    // The room the grid has beyond what its rows need.
    auto gapBelow = [grid] { return grid->viewport()->height() - grid->widget()->sizeHint().height(); };
    const int slack = 2;
    QVERIFY2(!grid->verticalScrollBar()->isVisible(), "the grid scrolls before a read");
    QVERIFY2(gapBelow() <= slack, qPrintable(QString::number(gapBelow())));
    child<QPushButton>(frame.data(), QStringLiteral("btReadParam"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(child<QAbstractButton>(frame.data(), QStringLiteral("rbDiff"))->isChecked(), 20000);
    settle();
    QTRY_VERIFY2(gapBelow() <= slack, qPrintable(QString::number(gapBelow())));
    QVERIFY(!grid->verticalScrollBar()->isVisible());
    QCOMPARE(grid->widget()->findChildren<QLCDNumber *>().size(), 4);
    QTRY_VERIFY2(frame->height() <= frame->sizeHint().height() + slack,
                 qPrintable(QStringLiteral("%1 px high for %2").arg(frame->height()).arg(frame->sizeHint().height())));
    QVERIFY(!child<QScrollArea>(frame.data(), "frameScroll")->verticalScrollBar()->isVisible());
}

QTEST_MAIN(tst_screenfit)
#include "tst_screenfit.moc"
