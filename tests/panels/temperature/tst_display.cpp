#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogfixture.h"
#include "display.h"
#include "panelrecorder.h"

// The LED display tab against a recorded module: the mode read, the
// three writes and what the number field lets out.
class tst_display : public QObject
{
    Q_OBJECT

private slots:
    void newTab();
    void modeRead_data();
    void modeRead();
    void foreignRepliesChangeNothing();
    void channelFormat();
    void formatShownPerChannel();
    void number_data();
    void number();
};

namespace {

QString hr(int address, int value)
{
    return QStringLiteral("HR %1=%2").arg(hex4(address), hex4(value));
}

QString comboTexts(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts.join(QLatin1Char('|'));
}

} // namespace

void tst_display::newTab()
{
    Display tab(QStringLiteral("DE4ZEV-U"), 4);
    PanelRecorder link(&tab);
    QCOMPARE(child<QLabel>(&tab, "lbHex")->text(), QStringLiteral("0x0000"));
    QCOMPARE(child<QLineEdit>(&tab, "edValue")->text(), QStringLiteral("0"));
    QCOMPARE(comboTexts(child<QComboBox>(&tab, "cbChannel")), QStringLiteral("0|1|2|3"));
    QCOMPARE(comboTexts(child<QComboBox>(&tab, "cbFormat")), QStringLiteral("Инж.Ед| HEX  | Om   "));
    QCOMPARE(comboTexts(child<QComboBox>(&tab, "cbMode")), QStringLiteral("Модуль|Ведомый ПК"));
    QVERIFY(link.events.isEmpty());

    // Every text shows whole.
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    for (QWidget *w : tab.findChildren<QWidget *>()) {
        if (qobject_cast<QComboBox *>(w) || qobject_cast<QPushButton *>(w) || qobject_cast<QLabel *>(w))
            QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
    }

    // No mode before a read, and none to write.
    QCOMPARE(child<QComboBox>(&tab, "cbMode")->currentIndex(), -1);
    child<QPushButton>(&tab, "btSetMode")->click();
    QVERIFY(link.events.isEmpty());

    // The mode the user picks goes out without a read.
    child<QComboBox>(&tab, "cbMode")->setCurrentIndex(1);
    emit child<QComboBox>(&tab, "cbMode")->activated(1);
    child<QPushButton>(&tab, "btSetMode")->click();
    QCOMPARE(link.events, QStringList{"write " + hr(0x806, 2)});
}

void tst_display::modeRead_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("shown");

    QTest::newRow("module") << 1 << QStringLiteral("Модуль");
    QTest::newRow("host") << 2 << QStringLiteral("Ведомый ПК");
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("3") << 3 << QString();
}

// A mode the list does not have shows no item and goes back as read.
void tst_display::modeRead()
{
    QFETCH(int, mode);
    QFETCH(QString, shown);

    Display tab(QStringLiteral("DE4ZEV-U"), 4);
    PanelRecorder link(&tab);
    link.holding = {{0x806, quint16(mode)}};
    child<QPushButton>(&tab, "btRead")->click();
    QVERIFY(link.waitIdle());
    QTRY_COMPARE(link.events, (QStringList{"code 70", "read HR 0806 x1", "code 70", "read HR 0800 x4"}));
    QTRY_COMPARE(child<QComboBox>(&tab, "cbMode")->currentText(), shown);

    child<QPushButton>(&tab, "btSetMode")->click();
    QCOMPARE(link.writes, QStringList{hr(0x806, mode)});
}

void tst_display::foreignRepliesChangeNothing()
{
    Display tab(QStringLiteral("DE4ZEV-U"), 4);
    PanelRecorder link(&tab);
    auto *mode = child<QComboBox>(&tab, "cbMode");
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x807, QVector<quint16>{2}));
    link.reply(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0x806, QVector<quint16>{2}));
    link.reply(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0x806, 0));
    QCOMPARE(mode->currentIndex(), -1);

    // A failed read leaves no mode shown, not the one read before.
    link.holding = {{0x806, 2}};
    child<QPushButton>(&tab, "btRead")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(mode->currentIndex(), 1);
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x806, PanelRecorder::Fail);
    child<QPushButton>(&tab, "btRead")->click();
    QVERIFY(link.waitIdle());
    QCOMPARE(mode->currentIndex(), -1);
}

void tst_display::channelFormat()
{
    Display tab(QStringLiteral("DE4ZEV-U"), 4);
    PanelRecorder link(&tab);
    child<QComboBox>(&tab, "cbChannel")->setCurrentText(QStringLiteral("2"));
    child<QComboBox>(&tab, "cbFormat")->setCurrentText(QStringLiteral(" HEX  "));
    child<QPushButton>(&tab, "btSetChannel")->click();
    child<QComboBox>(&tab, "cbChannel")->setCurrentText(QStringLiteral("3"));
    child<QComboBox>(&tab, "cbFormat")->setCurrentText(QStringLiteral(" Om   "));
    child<QPushButton>(&tab, "btSetChannel")->click();
    // Writes name no panel code.
    QCOMPARE(link.events, (QStringList{"write " + hr(0x802, 2), "write " + hr(0x803, 3)}));
}

// The format box shows what the module holds for the channel chosen, and
// nothing once a read of the formats failed: never a pick the module may
// not have taken.
void tst_display::formatShownPerChannel()
{
    Display tab(QStringLiteral("DE4ZEV-U"), 4);
    PanelRecorder link(&tab);
    auto *channel = child<QComboBox>(&tab, "cbChannel");
    auto *format = child<QComboBox>(&tab, "cbFormat");
    link.holding = {{0x806, 1}, {0x800, 1}, {0x801, 2}, {0x802, 3}, {0x803, 9}};
    child<QPushButton>(&tab, "btRead")->click();
    QVERIFY(link.waitIdle());
    QTRY_COMPARE(format->currentText(), QStringLiteral("Инж.Ед"));
    const QStringList shown{"Инж.Ед", " HEX  ", " Om   ", ""};   // 9 is no format of the list
    for (int i : {2, 1, 3, 0}) {
        channel->setCurrentIndex(i);
        QCOMPARE(format->currentText(), shown.at(i));
    }

    // A pick of the user's stays while the channel changes, and goes out.
    format->setCurrentIndex(1);
    emit format->activated(1);
    channel->setCurrentIndex(2);
    QCOMPARE(format->currentText(), QStringLiteral(" HEX  "));
    link.writes.clear();
    child<QPushButton>(&tab, "btSetChannel")->click();
    QCOMPARE(link.writes, QStringList{hr(0x802, 2)});

    // The formats read again fail: the box shows none, and nothing goes out.
    link.setReply(QModbusDataUnit::HoldingRegisters, 0x800, PanelRecorder::Fail);
    child<QPushButton>(&tab, "btRead")->click();
    QVERIFY(link.waitIdle());
    QTRY_COMPARE(format->currentIndex(), -1);
    QCOMPARE(child<QComboBox>(&tab, "cbMode")->currentText(), QStringLiteral("Модуль"));
    link.writes.clear();
    child<QPushButton>(&tab, "btSetChannel")->click();
    QVERIFY(link.writes.isEmpty());
}

void tst_display::number_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("sent");   // -1: nothing can be sent

    QTest::newRow("255") << "255" << "0xFF" << 0xFF;
    QTest::newRow("0") << "0" << "0x0" << 0;
    QTest::newRow("40000") << "40000" << "0x9C40" << 0x9C40;
    QTest::newRow("-1") << "-1" << "0xFFFF" << 0xFFFF;
    QTest::newRow("-32768") << "-32768" << "0x8000" << 0x8000;
    QTest::newRow("65535") << "65535" << "0xFFFF" << 0xFFFF;
    QTest::newRow("70000") << "70000" << "Неверное значение" << -1;
    QTest::newRow("-32769") << "-32769" << "Неверное значение" << -1;
    QTest::newRow("letters") << "12a" << "Неверное значение" << -1;
    QTest::newRow("empty") << "" << "Неверное значение" << -1;
}

void tst_display::number()
{
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(int, sent);

    Display tab(QStringLiteral("DE4ZEV-U"), 4);
    PanelRecorder link(&tab);
    child<QLineEdit>(&tab, "edValue")->setText(QStringLiteral("1"));
    child<QLineEdit>(&tab, "edValue")->setText(text);
    QCOMPARE(child<QLabel>(&tab, "lbHex")->text(), label);
    auto *out = child<QPushButton>(&tab, "btOut");
    QCOMPARE(out->isEnabled(), sent >= 0);
    out->click();
    QCOMPARE(link.writes, sent >= 0 ? QStringList{hr(0x808, sent)} : QStringList());
}

QTEST_MAIN(tst_display)
#include "tst_display.moc"
