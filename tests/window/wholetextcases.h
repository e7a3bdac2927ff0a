#pragma once

// The whole-text cases of the main window, every module frame and every
// tool dialog, shared by the programs that run them (tst_wholetexts_*).
// Every text shows whole at the windows' default sizes: in the standard
// look and in the dark theme, in the Debian default font at the
// platform's size, at 12 and at 14 points, and in a font with Arial's
// widths; and they stay whole at the smallest size each window takes.
// Every text of an enabled label, button, line edit or cell stands out
// from its background by WCAG's least contrast (4.5:1), measured in the
// window as drawn: also after a read, when texts take the colours of the
// states they show. At 12 points, after a failed read has put long error
// lists on the status lines, every frame keeps its width and every text
// stays whole. The style sheets of what they show parse.
//
// Each window is measured in many set-ups, and a loaded machine takes
// minutes over a table of them: the tables of the frames run in parts
// (the frames table cut by `openerPart`), several functions to a program
// and several programs, so that no function comes near Qt Test's limit
// and no program near CTest's.

#include "wholetexts.h"

namespace wholetexts {

// What every program of these cases sets up: a settings folder of its
// own, the windows kept on the screen as the program keeps them, the
// font of each row and the style warnings caught; after each row, the
// font, the style sheet and the free area as they were.
class TextsFixture
{
public:
    void initTestCase()
    {
        kxInitResources();
        QVERIFY(m_dir.isValid());
        useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
        m_systemFont = QApplication::font();
        // As the program does from its start.
        WindowFit::keepWindowsOnScreen();
        otherMessages = qInstallMessageHandler(catchStyleWarnings);
    }

    void init()
    {
        styleWarnings.clear();
        clearSettingsStore();
        qApp->setStyleSheet(QString());
        const QString font = QTest::currentDataTag()
                                 ? QString::fromUtf8(QTest::currentDataTag()).section(QLatin1Char(','), 0, 0)
                                 : QString();
        if (!font.isEmpty()) {
            const QString failed = useFont(font, m_systemFont);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
    }

    void cleanup()
    {
        WindowFit::setFreeArea(QRect());
        qApp->setStyleSheet(QString());
        QApplication::setFont(m_systemFont);
        QVERIFY2(styleWarnings.isEmpty(), qPrintable(styleWarnings.join(QStringLiteral("; "))));
    }

    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QFont m_systemFont;
};

// The openers of the frames table in part `part` (0-based) of `parts`.
inline QStringList openerPart(int part, int parts)
{
    const QStringList all = MainWindow::frameOpeners();
    QStringList openers;
    for (int i = 0; i < all.size(); ++i) {
        if (i * parts / all.size() == part)
            openers << all.at(i);
    }
    return openers;
}

// --- The main window, in both connections.

inline void mainWindowRows()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<StoreValues>("store");
    const StoreValues tcp{{"Port/ConnectSerial", false}, {"Port/TcpAddress", "192.168.100.200"}};
    const StoreValues serial{{"Port/ConnectSerial", true}, {"Port/NamePort", "/dev/ttyUSB0"}};
    addFontThemeRows(QStringLiteral("TCP"), [&](QTestData &row) { row << tcp; });
    addFontThemeRows(QStringLiteral("serial"), [&](QTestData &row) { row << serial; });
}

inline void mainWindowCase()
{
    QFETCH(bool, dark);
    QFETCH(StoreValues, store);
    store.append({QStringLiteral("Main/MainTeam"), dark});
    writeStore(store);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    VERIFY_WHOLE_AND_READABLE(&w);

    // The parameter table shows all its columns without a scroll bar.
    auto *table = child<QTableView>(&w, "tableView");
    int columns = 0;
    for (int column = 0; column < table->model()->columnCount(); ++column)
        columns += table->columnWidth(column);
    QVERIFY2(columns <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(columns).arg(table->viewport()->width())));
}

// --- Every frame as it opens, unconnected; the differential KX-ZRT4AI
// goes with the last part.

inline void frameRows(int part, int parts)
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("diff");
    for (const QString &opener : openerPart(part, parts))
        addFontThemeRows(opener, [&](QTestData &row) { row << opener << false; });
    if (part == parts - 1) {
        addFontThemeRows(QStringLiteral("openZRT4AI differential"),
                         [](QTestData &row) { row << QStringLiteral("openZRT4AI") << true; });
    }
}

inline void frameCase()
{
    QFETCH(bool, dark);
    QFETCH(QString, opener);
    QFETCH(bool, diff);
    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    // A panel that reads by itself finds no connection: its notice is
    // closed, not waited on.
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> frame(w.buildFrame(opener));
    QVERIFY(frame);
    if (diff) {
        auto *rb = child<QAbstractButton>(frame.data(), QStringLiteral("rbDiff"));
        QVERIFY(rb);
        rb->setChecked(true);
    }
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    // Wholly on the screen, however large the font: what does not fit
    // scrolls inside the frame.
    const QRect screen = frame->screen()->availableGeometry();
    QTRY_VERIFY2(screen.contains(frame->frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(frame->frameGeometry().width())
                                .arg(frame->frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
    VERIFY_WHOLE_AND_READABLE(frame.data());
}

// --- A thermocouple panel names the cold junction's state once it has
// read the module's settings: the frame grows to hold that text and the
// others.

inline void thermocoupleRows()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("opener");
    for (const QString &opener : {QStringLiteral("open8TI"), QStringLiteral("openZRT4TI"), QStringLiteral("open8TIn2")})
        addFontThemeRows(opener, [&](QTestData &row) { row << opener; });
}

inline void thermocoupleCase(const QString &folder)
{
    QFETCH(bool, dark);
    QFETCH(QString, opener);
    const QJsonObject unit{
        {"name", "KXS-8TI"},
        {"holding", QJsonObject{{"0x505", 0}, {"0x600", 0x00FF}, {"0x700", QJsonArray{1, 1, 1, 1, 1, 1, 1, 1}},
                                {"0x900", QJsonArray{2, 2, 2, 2, 2, 2, 2, 2}}}}};
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, folder, QJsonObject{{"units", QJsonObject{{"1", unit}}}},
                                              {{"Main/MainTeam", dark}}));
    QVERIFY(w);
    w->onSetCurrentID(1);
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    auto *junction = child<QCheckBox>(frame.data(), QStringLiteral("checkBox"));
    QVERIFY(junction);
    const QString before = junction->text();
    child<QPushButton>(frame.data(), QStringLiteral("btReadSettings"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(junction->text(), QStringLiteral("Холодный спай выключен"), 20000);
    QVERIFY(junction->text() != before);
    VERIFY_WHOLE_AND_READABLE(frame.data());
}

// --- Every read of a frame fails (there is no connection): the status
// lines of the frame and its tabs fill with error lists, the frame's own
// with a long one besides. They wrap or elide; the frame keeps its width,
// every text is whole, and after a good line the frame is as it was. At
// 12 and 14 points.

inline void failedReadRows(int part, int parts)
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("opener");
    for (const QString &opener : openerPart(part, parts))
        addFontThemeRows(opener, [&](QTestData &row) { row << opener; }, SetUps::Large);
}

inline void failedReadCase()
{
    QFETCH(bool, dark);
    QFETCH(QString, opener);
    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> frame(w.buildFrame(opener));
    QVERIFY(frame);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    // Its width once every tab has been shown (a tab may ask for more
    // when first shown).
    visitEveryTab(frame.data(), [] {});
    const int width = frame->width();
    for (const QString &action : readActions(frame.data()))
        QVERIFY2(runAction(w, frame.data(), action, 2), qPrintable(action));
    const QString error = QStringLiteral("Ошибка чтения рагистра: модуль ID:247 регистр 0x0202 - Modbus-Ошибка таймаута");
    frame->responseError(QVector<QString>(5, error).toList().join(QStringLiteral("; ")));
    settle();
    QVERIFY2(frame->width() <= width, qPrintable(QStringLiteral("widened from %1 to %2").arg(width).arg(frame->width())));
    VERIFY_WHOLE_AND_READABLE(frame.data());
    frame->statusShow(QStringLiteral("чтение завершено без ошибок"));
    settle();
    QCOMPARE(frame->width(), width);
}

// --- Every frame after a read of a module whose registers all hold
// values: the texts that show a state in a colour of their own (a
// counter on, an alarm) are whole and read in either theme too. A frame
// held to a 1024×768 screen scrolls nothing sideways there after the read.

inline void readRows(int part, int parts)
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QRect>("free");   // the free area the frame is fitted into (null: the screen's)
    const QStringList openers = openerPart(part, parts);
    // In one font: what a read changes is colours and the texts of states.
    for (const QString &opener : openers) {
        for (const bool dark : {false, true}) {
            const QString tag = QStringLiteral("DejaVu 12pt, %1, %2")
                                    .arg(dark ? QStringLiteral("dark") : QStringLiteral("standard"), opener);
            QTest::newRow(qPrintable(tag)) << QStringLiteral("DejaVu 12pt") << dark << opener << QRect();
        }
    }
    // The frames that show whole on a 1024×768 screen, in every font and
    // theme: the longer texts a read brings (states, the cold junction's)
    // too.
    for (const char *opener : WholeAt1024) {
        if (!openers.contains(QLatin1String(opener)))
            continue;
        for (const FontSetUp &setUp : FontSetUps) {
            for (const bool dark : {false, true}) {
                if (!runsIn(setUp, SetUps::Usual))
                    continue;
                const QString tag = QStringLiteral("%1, %2, 1024x768, %3")
                                        .arg(QLatin1String(setUp.name), dark ? QStringLiteral("dark") : QStringLiteral("standard"),
                                             QLatin1String(opener));
                QTest::newRow(qPrintable(tag)) << QString::fromLatin1(setUp.name) << dark << QString::fromLatin1(opener)
                                               << QRect(0, 0, 1024, 768);
            }
        }
    }
}

inline void readCase(const QString &folder)
{
    QFETCH(bool, dark);
    QFETCH(QString, opener);
    QFETCH(QRect, free);
    WindowFit::setFreeArea(free);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, folder,
                                              QJsonObject{{"units", QJsonObject{{QString::number(Unit), unitProfile(rowOf(opener))}}}},
                                              {{"Main/MainTeam", dark}}));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> frame(openFrame(*w, opener, Unit));
    QVERIFY(frame);
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    for (const QString &action : readActions(frame.data()))
        QVERIFY2(runAction(*w, frame.data(), action, 2), qPrintable(action));
    VERIFY_WHOLE_AND_READABLE(frame.data());
    if (wholeAt(opener, free)) {
        const QStringList sideways = scrolledSideways(frame.data());
        QVERIFY2(sideways.isEmpty(), qPrintable(report(QStringLiteral("sideways"), sideways)));
    }
}

// --- Every tool dialog of the menus (toolMakers), part `part` of `parts`.

inline void toolRows(int part, int parts)
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<ToolMaker>("make");
    QTest::addColumn<QString>("filled");   // a table that fills itself a while after opening
    const QList<QPair<QString, ToolMaker>> tools = toolMakers();
    for (int i = 0; i < tools.size(); ++i) {
        if (i * parts / tools.size() != part)
            continue;
        const auto &tool = tools.at(i);
        const QString filled = tool.first == QLatin1String("UModul") ? QStringLiteral("tableView") : QString();
        addFontThemeRows(tool.first, [&](QTestData &row) { row << tool.second << filled; });
    }
}

inline void toolCase()
{
    QFETCH(bool, dark);
    QFETCH(ToolMaker, make);
    QFETCH(QString, filled);
    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    ModalDialogHelper dialogs;
    QScopedPointer<QWidget> tool(make(&w));
    tool->show();
    QVERIFY(QTest::qWaitForWindowExposed(tool.data()));
    if (!filled.isEmpty()) {
        QAbstractItemModel *model = child<QTableView>(tool.data(), filled)->model();
        QTRY_VERIFY_WITH_TIMEOUT(!model->index(0, 0).data().toString().isEmpty(), 10000);
    }
    VERIFY_WHOLE_AND_READABLE(tool.data());
}

} // namespace wholetexts
