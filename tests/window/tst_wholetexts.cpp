#include <QtTest>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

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
#include "rtu_win.h"
#include "rtuwidget.h"
#include "settingsdialog.h"
#include "simprocess.h"
#include "setupport.h"
#include "testerdialog.h"
#include "umodul.h"
#include "updatedialog.h"
#include "windowfixture.h"

// Every text of the main window, of every module frame (each tab of it)
// and of every tool dialog shows whole at the windows' default sizes: in
// the standard look and in the dark theme, in the Debian default font and
// in a font with Arial's widths. The style sheets of what they show parse.
class tst_wholetexts : public QObject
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
    void thermocoupleFrameAfterRead_data();
    void thermocoupleFrameAfterRead();
    void frameLongStatus_data();
    void frameLongStatus();
    void tool_data();
    void tool();

private:
    QTemporaryDir m_dir;
    QFont m_systemFont;
};

namespace {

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
};

const FontSetUp FontSetUps[] = {
    {"DejaVu", "DejaVu Sans",
     {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}},
    {"Arial-like", "Liberation Sans",
     {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"}},
};

// Loads the set-up called `name` and makes it the application's font;
// an empty text, or why it could not.
QString useFont(const QString &name, const QFont &systemFont)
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
    static QStyleOptionViewItem of(QTableView *table, const QModelIndex &index)
    {
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        option.rect = table->visualRect(index);
        option.font = table->font();
        CellOption().initStyleOption(&option, index);
        return option;
    }
};

// The room a push button has for its text and icon, and what they need
// with the style's margin. (Its size hint is no measure: the style makes
// every button with a text at least 80 pixels wide.)
class ButtonRoom : public QPushButton
{
public:
    static QStyleOptionButton option(QPushButton *button)
    {
        QStyleOptionButton option;
        static_cast<ButtonRoom *>(button)->initStyleOption(&option);
        return option;
    }
    static int of(QPushButton *button)
    {
        const QStyleOptionButton o = option(button);
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &o, button).width();
    }
    static int needed(QPushButton *button)
    {
        const QStyleOptionButton o = option(button);
        QString text = button->text();
        text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        int width = button->fontMetrics().horizontalAdvance(text)
                    + button->style()->pixelMetric(QStyle::PM_ButtonMargin, &o, button);
        if (!button->icon().isNull())
            width += button->iconSize().width() + 4;
        return width;
    }
};

// The room a line edit has for its text: inside its frame, its text
// margins and the two pixels it keeps clear on each side.
class EditRoom : public QLineEdit
{
public:
    static int of(QLineEdit *edit)
    {
        QStyleOptionFrame option;
        static_cast<EditRoom *>(edit)->initStyleOption(&option);
        const QMargins margins = edit->textMargins();
        return edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() - margins.left()
               - margins.right() - 2 * 2;
    }
};

// What of `table` is cut: a header narrower than its title, a cell
// narrower than its text with the style's margins and the grid line.
void clippedTable(QTableView *table, QStringList &cut)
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

// The shown widgets under `root` whose text is cut: buttons, check boxes,
// combo boxes (their longest item), labels, line edits and spin boxes
// narrower than their text needs, group boxes narrower than their title
// or their content, tab bars that cannot show all their tabs, and table
// headers and cells.
QStringList clipped(QWidget *root)
{
    QStringList cut;
    auto note = [&cut](QWidget *w, const QString &text, int needed) {
        cut << QStringLiteral("%1 \"%2\": %3 < %4").arg(w->objectName(), text).arg(w->width()).arg(needed);
    };
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root))
            continue;
        if (auto *p = qobject_cast<QPushButton *>(w)) {
            if (!p->text().isEmpty() && ButtonRoom::of(p) < ButtonRoom::needed(p))
                note(p, p->text(), p->width() + ButtonRoom::needed(p) - ButtonRoom::of(p));
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (!b->text().isEmpty() && b->width() < b->sizeHint().width())
                note(b, b->text(), b->sizeHint().width());
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            if (c->count() > 0 && c->width() < c->sizeHint().width())
                note(c, c->currentText(), c->sizeHint().width());
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().isEmpty() || l->pixmap() != nullptr)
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
            if (!e->text().isEmpty() && EditRoom::of(e) < needed)
                note(e, e->text(), e->width() + needed - EditRoom::of(e));
        } else if (auto *s = qobject_cast<QAbstractSpinBox *>(w)) {
            if (s->width() < s->minimumSizeHint().width())
                note(s, s->text(), s->minimumSizeHint().width());
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            if (!g->title().isEmpty() && g->width() < g->minimumSizeHint().width())
                note(g, g->title(), g->minimumSizeHint().width());
        } else if (auto *t = qobject_cast<QTabBar *>(w)) {
            // Its size hint holds every tab at the size of its title.
            if (t->count() > 0 && t->width() < t->sizeHint().width())
                note(t, t->tabText(t->currentIndex()), t->sizeHint().width());
        } else if (auto *v = qobject_cast<QTableView *>(w)) {
            clippedTable(v, cut);
        }
    }
    return cut;
}

// Lets what was just shown lay itself out.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// The tab widgets under `root` that are not inside another tab widget
// under `root`.
QList<QTabWidget *> outerTabWidgets(QWidget *root)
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

// What is cut in `window` with each tab of each tab widget current in
// turn (tabs inside tabs too), each text named once.
QStringList clippedOnEveryTab(QWidget *window)
{
    QStringList cut;
    std::function<void(QWidget *)> visit = [&](QWidget *root) {
        settle();
        cut += clipped(window);
        for (QTabWidget *tabs : outerTabWidgets(root)) {
            const int shown = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                if (i == shown)
                    continue;
                tabs->setCurrentIndex(i);
                visit(tabs->widget(i));
            }
            tabs->setCurrentIndex(shown);
            settle();
        }
    };
    visit(window);
    cut.removeDuplicates();
    return cut;
}

// Each cut text on a line of its own (a failure message is cut short).
QString cutReport(const QStringList &cut)
{
    for (const QString &line : cut)
        qWarning().noquote() << "cut:" << line;
    return QStringLiteral("%1 texts cut, the first: %2").arg(cut.size()).arg(cut.value(0));
}

// The rows of a test: each font set-up in each theme, with `more`.
void addFontThemeRows(const QString &name, const std::function<void(QTestData &)> &more = {})
{
    for (const FontSetUp &setUp : FontSetUps) {
        for (const bool dark : {false, true}) {
            const QString tag = QStringLiteral("%1, %2, %3")
                                    .arg(QLatin1String(setUp.name), dark ? QStringLiteral("dark") : QStringLiteral("standard"), name);
            QTestData &row = QTest::newRow(qPrintable(tag)) << QString::fromLatin1(setUp.name) << dark;
            if (more)
                more(row);
        }
    }
}

QString mapPath()
{
    return QStringLiteral(KX_TEST_DATA_DIR "/rtumap.xml");
}

using ToolMaker = std::function<QWidget *(MainWindow *)>;

// Qt's warnings that a style sheet does not parse (it then ignores the
// whole sheet); every widget's sheet is parsed when it is polished.
QStringList styleWarnings;
QtMessageHandler otherMessages = nullptr;

void catchStyleWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QStringLiteral("stylesheet")))
        styleWarnings << message;
    otherMessages(type, context, message);
}

} // namespace

Q_DECLARE_METATYPE(ToolMaker)

void tst_wholetexts::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    m_systemFont = QApplication::font();
    otherMessages = qInstallMessageHandler(catchStyleWarnings);
}

void tst_wholetexts::init()
{
    styleWarnings.clear();
    clearSettingsStore();
    qApp->setStyleSheet(QString());
    const QString font = QTest::currentDataTag() ? QString::fromUtf8(QTest::currentDataTag()).section(QLatin1Char(','), 0, 0)
                                                 : QString();
    if (!font.isEmpty()) {
        const QString failed = useFont(font, m_systemFont);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
}

void tst_wholetexts::cleanup()
{
    qApp->setStyleSheet(QString());
    QApplication::setFont(m_systemFont);
    QVERIFY2(styleWarnings.isEmpty(), qPrintable(styleWarnings.join(QStringLiteral("; "))));
}

void tst_wholetexts::mainWindow_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<StoreValues>("store");
    const StoreValues tcp{{"Port/ConnectSerial", false}, {"Port/TcpAddress", "192.168.100.200"}};
    const StoreValues serial{{"Port/ConnectSerial", true}, {"Port/NamePort", "/dev/ttyUSB0"}};
    addFontThemeRows(QStringLiteral("TCP"), [&](QTestData &row) { row << tcp; });
    addFontThemeRows(QStringLiteral("serial"), [&](QTestData &row) { row << serial; });
}

void tst_wholetexts::mainWindow()
{
    QFETCH(bool, dark);
    QFETCH(StoreValues, store);
    store.append({QStringLiteral("Main/MainTeam"), dark});
    writeStore(store);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const QStringList cut = clippedOnEveryTab(&w);
    QVERIFY2(cut.isEmpty(), qPrintable(cutReport(cut)));

    // The parameter table shows all its columns without a scroll bar.
    auto *table = child<QTableView>(&w, "tableView");
    int columns = 0;
    for (int column = 0; column < table->model()->columnCount(); ++column)
        columns += table->columnWidth(column);
    QVERIFY2(columns <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(columns).arg(table->viewport()->width())));
}

void tst_wholetexts::frame_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("diff");
    for (const QString &opener : MainWindow::frameOpeners())
        addFontThemeRows(opener, [&](QTestData &row) { row << opener << false; });
    addFontThemeRows(QStringLiteral("openZRT4AI differential"),
                     [](QTestData &row) { row << QStringLiteral("openZRT4AI") << true; });
}

void tst_wholetexts::frame()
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
    const QStringList cut = clippedOnEveryTab(frame.data());
    QVERIFY2(cut.isEmpty(), qPrintable(cutReport(cut)));
}

void tst_wholetexts::thermocoupleFrameAfterRead_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("opener");
    for (const QString &opener : {QStringLiteral("open8TI"), QStringLiteral("openZRT4TI"), QStringLiteral("open8TIn2")})
        addFontThemeRows(opener, [&](QTestData &row) { row << opener; });
}

// A thermocouple panel names the cold junction's state once it has read
// the module's settings: the frame grows to hold that text and the others.
void tst_wholetexts::thermocoupleFrameAfterRead()
{
    QFETCH(bool, dark);
    QFETCH(QString, opener);
    const QJsonObject unit{
        {"name", "KXS-8TI"},
        {"holding", QJsonObject{{"0x505", 0}, {"0x600", 0x00FF}, {"0x700", QJsonArray{1, 1, 1, 1, 1, 1, 1, 1}},
                                {"0x900", QJsonArray{2, 2, 2, 2, 2, 2, 2, 2}}}}};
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
    auto *junction = child<QCheckBox>(frame.data(), QStringLiteral("checkBox"));
    QVERIFY(junction);
    const QString before = junction->text();
    child<QPushButton>(frame.data(), QStringLiteral("btReadSettings"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(junction->text(), QStringLiteral("Холодный спай выключен"), 20000);
    QVERIFY(junction->text() != before);
    const QStringList cut = clippedOnEveryTab(frame.data());
    QVERIFY2(cut.isEmpty(), qPrintable(cutReport(cut)));
}

void tst_wholetexts::frameLongStatus_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    addFontThemeRows(QStringLiteral("open8AI"));
}

// A long error on the frame's status line wraps: it is shown whole and
// does not widen the frame.
void tst_wholetexts::frameLongStatus()
{
    QFETCH(bool, dark);
    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> frame(w.buildFrame(QStringLiteral("open8AI")));
    QVERIFY(frame);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    settle();
    const int width = frame->width();
    const QString error = QStringLiteral("Ошибка чтения рагистра: модуль 120 регистр 0x0202 - Modbus-Ошибка таймаута");
    frame->responseError(QVector<QString>(5, error).toList().join(QStringLiteral("; ")));
    settle();
    QCOMPARE(frame->width(), width);
    const QStringList cut = clipped(frame.data());
    QVERIFY2(cut.isEmpty(), qPrintable(cutReport(cut)));
}

void tst_wholetexts::tool_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<ToolMaker>("make");
    QTest::addColumn<QString>("filled");   // a table that fills itself a while after opening
    const QList<QPair<QString, ToolMaker>> tools{
        {"DconForm", [](MainWindow *w) { return new DconForm(w); }},
        {"Calibrator", [](MainWindow *w) { return new Calibrator(w); }},
        {"RTU_Win", [](MainWindow *w) { return new RTU_Win(mapPath(), w); }},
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
    for (const auto &tool : tools) {
        const QString filled = tool.first == QLatin1String("UModul") ? QStringLiteral("tableView") : QString();
        addFontThemeRows(tool.first, [&](QTestData &row) { row << tool.second << filled; });
    }
}

void tst_wholetexts::tool()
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
    const QStringList cut = clippedOnEveryTab(tool.data());
    QVERIFY2(cut.isEmpty(), qPrintable(cutReport(cut)));
}

QTEST_MAIN(tst_wholetexts)
#include "tst_wholetexts.moc"
