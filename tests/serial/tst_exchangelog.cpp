#include <QListWidget>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QtTest>

#include "exchangelog.h"

namespace {

// Counts the lines the list has its text measured for: asked for a size
// that no stored size answers.
class MeasuringDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.data(Qt::SizeHintRole).isValid())
            ++measured;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    mutable int measured = 0;
};

QString lineText(int i)
{
    return QStringLiteral("Read: !01+%1 -> 12:00:00").arg(i, 5, 10, QLatin1Char('0'));
}

} // namespace

// The exchange log of the serial consoles: a device that streams answers
// in bursts, and the log's lines after a change of font.
class TestExchangeLog : public QObject
{
    Q_OBJECT

private slots:
    void streamKeepsNewestLinesMeasuredOnce();
    void fontChangeMeasuresAgain_data();
    void fontChangeMeasuresAgain();
};

// Each line is measured once, not again at each layout of the growing
// list; the oldest lines go past MaxLines; the newest is in view.
void TestExchangeLog::streamKeepsNewestLinesMeasuredOnce()
{
    QListWidget list;
    auto *delegate = new MeasuringDelegate(&list);
    list.setItemDelegate(delegate);
    ExchangeLog log(&list);
    list.resize(400, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    const int total = ExchangeLog::MaxLines + 2000;
    const int burst = 100;   // the answers of one read
    for (int i = 0; i < total; ++i) {
        log.append(lineText(i));
        if (i % burst == burst - 1) {
            QCoreApplication::processEvents();
            QVERIFY2(delegate->measured <= i + 1,
                     qPrintable(QStringLiteral("%1 measures for %2 lines").arg(delegate->measured).arg(i + 1)));
        }
    }
    QCOMPARE(delegate->measured, total);
    QCOMPARE(list.count(), int(ExchangeLog::MaxLines));
    QCOMPARE(list.item(0)->text(), lineText(total - ExchangeLog::MaxLines));
    QCOMPARE(list.item(list.count() - 1)->text(), lineText(total - 1));
    QScrollBar *bar = list.verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void TestExchangeLog::fontChangeMeasuresAgain_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QTest::newRow("DejaVu Sans 20") << "DejaVu Sans" << 20;
    QTest::newRow("DejaVu Sans Mono 28") << "DejaVu Sans Mono" << 28;
    QTest::newRow("Liberation Serif 6") << "Liberation Serif" << 6;
}

// Lines logged before the font changed fit their text in the new font.
void TestExchangeLog::fontChangeMeasuresAgain()
{
    QFETCH(QString, family);
    QFETCH(int, pointSize);

    QListWidget list;
    ExchangeLog log(&list);
    list.show();
    const QStringList lines{QStringLiteral("Open /dev/ttyUSB0 -> 12:00:00"), QStringLiteral("Send: $011"),
                            QStringLiteral("Time-out: ") + QString(300, QLatin1Char('A')),
                            QStringLiteral("Модуль 01: нет ответа на $010 -> 12:00:01")};
    for (const QString &line : lines)
        log.append(line);

    list.setFont(QFont(family, pointSize));
    const QFontMetrics metrics(list.font());
    for (int row = 0; row < list.count(); ++row) {
        const QSize size = list.item(row)->sizeHint();
        const QString text = list.item(row)->text();
        QVERIFY2(size.width() >= metrics.horizontalAdvance(text) && size.height() >= metrics.height(),
                 qPrintable(QStringLiteral("%1: %2 × %3 for %4 × %5").arg(text.left(20)).arg(size.width())
                                .arg(size.height()).arg(metrics.horizontalAdvance(text)).arg(metrics.height())));
    }
    QCOMPARE(list.count(), lines.size());
}

QTEST_MAIN(TestExchangeLog)
#include "tst_exchangelog.moc"
