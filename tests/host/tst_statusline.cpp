#include <QtTest>

#include <QHBoxLayout>
#include <QToolTip>

#include "statusline.h"
#include "testfonts.h"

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

QTEST_MAIN(tst_statusline)
#include "tst_statusline.moc"
