#include <QtTest>

#include <QHBoxLayout>
#include <QTextLayout>
#include <QToolTip>

#include "drawntexts.h"
#include "modulform.h"
#include "registerwalk.h"
#include "statusline.h"
#include "testfonts.h"

namespace {

// A text of words that takes exactly `lines` lines at the width of
// `line`'s text: one word on the last of them.
QString textOfLines(const StatusLine *line, int lines)
{
    const int width = line->contentsRect().width() - 2 * line->margin();
    QString text;
    for (int n = 0; n < 1000; ++n) {
        const QString longer = text + (text.isEmpty() ? QString() : QStringLiteral(" "))
                               + QStringLiteral("0x%1,").arg(0x0A00 + n, 4, 16, QLatin1Char('0')).toUpper();
        QTextLayout layout(longer, line->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        int count = 0;
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(width);
            ++count;
        }
        layout.endLayout();
        text = longer;
        if (count == lines)
            return text;
    }
    return QString();
}

} // namespace

// A status line keeps its whole text, asks for no width of its own, shows
// at most two lines and cuts the rest short with "…", the whole text in
// its tool tip.
class tst_statusline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void longTextKeepsTheWindow_data();
    void longTextKeepsTheWindow();
    void linesDrawn_data();
    void linesDrawn();
    void frameSequence_data();
    void frameSequence();
};

void tst_statusline::initTestCase()
{
    const QString failed = useTestFont(QStringLiteral("DejaVu Sans"), 12);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void tst_statusline::longTextKeepsTheWindow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("elided");
    const QString error = QStringLiteral("ошибка чтения, регистры 0x0200, 0x0201, 0x0205, 0x020A, 0x0600 (ID: 1)");
    QTest::newRow("short") << QStringLiteral("чтение завершено без ошибок") << false;
    QTest::newRow("two lines") << error << false;
    QTest::newRow("a long list") << QStringList(QVector<QString>(6, error).toList()).join(QStringLiteral("; ")) << true;
    QTest::newRow("one long word") << QString(300, QLatin1Char('x')) << true;
}

void tst_statusline::longTextKeepsTheWindow()
{
    QFETCH(QString, text);
    QFETCH(bool, elided);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Выход"), &window);
    auto *line = new StatusLine(&window);
    layout->addWidget(button);
    layout->addWidget(line, 1);
    window.resize(500, 10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int width = window.width();

    line->setText(text);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    QCOMPARE(window.width(), width);
    QCOMPARE(line->text(), text);
    QCOMPARE(line->isElided(), elided);
    QVERIFY(line->height() <= 2 * line->fontMetrics().lineSpacing() + line->contentsMargins().top()
                                   + line->contentsMargins().bottom());

    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), line->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(line, &help);
    if (elided)
        QTRY_COMPARE(QToolTip::text(), text);
    else
        QVERIFY(!QToolTip::isVisible() || QToolTip::text() != text);
    QToolTip::hideText();
}

void tst_statusline::linesDrawn_data()
{
    QTest::addColumn<int>("lines");   // the lines the text takes at the line's width
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
    QTest::newRow("four") << 4;
}

// What the line draws: a text of one or two lines whole; one of three or
// more on two lines, the second cut short with "…", and the whole text in
// the tool tip.
void tst_statusline::linesDrawn()
{
    QFETCH(int, lines);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *line = new StatusLine(&window);
    layout->addWidget(line, 1);
    window.resize(400, 10);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString text = textOfLines(line, lines);
    QVERIFY(!text.isEmpty());
    line->setText(text);
    QCoreApplication::processEvents();

    DrawnTexts drawn(line->size());
    line->render(&drawn);
    const QStringList shown = drawn.lines();
    const bool cut = lines > StatusLine::MaxLines;
    QCOMPARE(shown.size(), qMin(lines, int(StatusLine::MaxLines)));
    QCOMPARE(shown.last().endsWith(QChar(0x2026)), cut);
    QString joined = shown.join(QLatin1Char(' ')).simplified();
    if (cut) {
        joined.chop(1);
        QVERIFY2(text.startsWith(joined.trimmed()), qPrintable(joined));
        QVERIFY(joined.size() < text.size());
    } else {
        QCOMPARE(joined, text);
    }
    QCOMPARE(line->isElided(), cut);

    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), line->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(line, &help);
    if (cut)
        QTRY_COMPARE(QToolTip::text(), text);
    else
        QVERIFY(!QToolTip::isVisible() || QToolTip::text() != text);
    QToolTip::hideText();
}

namespace {

// How long a frame keeps a read failure before a reply line may take its
// place.
const int ReadFailureKeptMs = 5000;

} // namespace

void tst_statusline::frameSequence_data()
{
    // Each step "what:text": a write that failed or was confirmed as the
    // road tells it, a read that failed, a reply line, a tab's word (a
    // refusal, a failure of its walk), its walk's clean read, or a wait
    // past the time a read failure is kept.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("drawn");   // after each step

    const QString notWritten = QStringLiteral("Не записано: ID:2 регистр 0x0011 - Модуль ID:2 не отвечает");
    const QString failed = QStringLiteral("Ошибка: ") + notWritten;
    const QString reply = QStringLiteral("Ответ модуля MID: 20 SlaveID: 2 REG: HL_REG ADDR: 0x00C8 LEN: 4");
    const QString refusal = QStringLiteral("Выход 0: значение 20000 вне диапазона 0...10000 мВ ([32] 0...+10 В)");
    const QString late = QStringLiteral("Ответ модуля ID:2 (проверка связи) пришел через 18603 мс, позже таймаута "
                                        "(1000 мс): увеличьте таймаут");
    const QString written = QStringLiteral("Записано: ID:2 регистр 0x0011");
    const QString readError = QStringLiteral("Ошибка чтения рагистра: модуль ID:2 регистр 0x0700 - Modbus-Ошибка таймаута");
    const QString reply700 = QStringLiteral("Ответ модуля MID: 125 SlaveID: 2 REG: HL_REG ADDR: 0x0700 LEN: 4");
    const QString status = QStringLiteral("Статус: : ");

    QTest::newRow("write failed, read well, refusal")
        << QStringList{"writeFailed:" + notWritten, "reply:" + reply, "clean:", "tab:" + refusal}
        << QStringList{failed, failed, failed, status + refusal};
    // A read's failure after a write's failure follows it: the click's own
    // outcome stays first.
    QTest::newRow("write failed, late answer, write confirmed")
        << QStringList{"writeFailed:" + notWritten, "readFailed:" + late, "written:" + written}
        << QStringList{failed, failed + ". " + late, status + written};
    QTest::newRow("write failed, two reads failed")
        << QStringList{"writeFailed:" + notWritten, "readFailed:" + late, "readFailed:" + readError}
        << QStringList{failed, failed + ". " + late, failed + ". " + readError};
    QTest::newRow("write failed, write confirmed, refusal")
        << QStringList{"writeFailed:" + notWritten, "written:" + written, "tab:" + refusal}
        << QStringList{failed, status + written, status + refusal};
    QTest::newRow("read failed, read again well")
        << QStringList{"readFailed:" + readError, "reply:" + reply, "reply:" + reply700}
        << QStringList{"Ошибка: " + readError, "Ошибка: " + readError, status + reply700};
    QTest::newRow("tab's read failed, read again well")
        << QStringList{"tab:ошибка чтения, регистр 0x0700", "reply:" + reply, "clean:", "reply:" + reply}
        << QStringList{status + "ошибка чтения, регистр 0x0700", status + "ошибка чтения, регистр 0x0700",
                       status + RegisterWalk::CleanReadText, status + reply};
    // A read failure is kept a while (5 s), a write failure until a write
    // is confirmed: past the first, a reply line takes the place of the
    // read failure, never of the write failure.
    QTest::newRow("read failed, its time past, reply")
        << QStringList{"readFailed:" + readError, "wait:", "reply:" + reply}
        << QStringList{"Ошибка: " + readError, "Ошибка: " + readError, status + reply};
    QTest::newRow("write failed, a read failure's time past, reply")
        << QStringList{"writeFailed:" + notWritten, "wait:", "reply:" + reply}
        << QStringList{failed, failed, failed};
    QTest::newRow("refusal, write failed")
        << QStringList{"tab:" + refusal, "reply:" + reply, "writeFailed:" + notWritten}
        << QStringList{status + refusal, status + refusal, failed};
}

// The frame's status line tells one message at a time, the newest whole: a
// failure stays until a success of its kind clears it or a newer failure
// or refusal takes its place, and never runs together with another, but
// for a read's failure after a write's, which follows it.
void tst_statusline::frameSequence()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, drawn);
    ModulForm frame(QStringLiteral("Конфигурация модуля KX-4AO"), false);
    auto *tab = new QWidget;
    frame.addPanel(tab, QStringLiteral("[Аналоговые выходы]"));
    frame.resize(1084, 649);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    auto *line = frame.findChild<StatusLine *>(QStringLiteral("lbStatus"));
    QVERIFY(line);

    for (int i = 0; i < steps.size(); ++i) {
        const QString what = steps.at(i).section(QLatin1Char(':'), 0, 0);
        const QString text = steps.at(i).section(QLatin1Char(':'), 1);
        if (what == "writeFailed")
            frame.showWriteOutcome(text, false);
        else if (what == "written")
            frame.showWriteOutcome(text, true);
        else if (what == "readFailed")
            frame.responseError(text);
        else if (what == "reply")
            frame.showReply(text);
        else if (what == "tab")
            ModulForm::statusShowFor(tab, text);
        else if (what == "clean")
            ModulForm::statusShowFor(tab, RegisterWalk::CleanReadText);
        else if (what == "wait")
            QTest::qWait(ReadFailureKeptMs + 500);
        QCOMPARE(line->text(), drawn.at(i));
        QVERIFY2(!line->isElided(), qPrintable(line->text()));
        QCOMPARE(drawnText(line), drawn.at(i));
    }
}

QTEST_MAIN(tst_statusline)
#include "tst_statusline.moc"
