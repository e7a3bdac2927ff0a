/*
 * Drives the RTU_Win dialog with a register map written to a temporary folder: a test clicks a
 * module line, picks a register and then plays the module by calling the dialog's reply and
 * failure slots itself. The recorder is told not to answer, so a read stays open until the test
 * hands over a unit or a failure, which makes the order of events exact. Picking a readable
 * register sends a read at once, and the read counts in the tests start from that one. Modal boxes
 * block inside the call that opens them, so their answers are queued beforehand. Style sheet, font
 * and free screen area are shared by the whole process and are put back after every test.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolTip>

#include "accentcolors.h"
#include "testfiles.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "modaldialoghelper.h"
#include "panelrecorder.h"
#include "qledlabel.h"
#include "registerpoll.h"
#include "reglistdialog.h"
#include "rtu_win.h"
#include "statusline.h"
#include "testfonts.h"
#include "userwrite.h"
#include "windowfit.h"

#include "../window/wholetexts.h"

// Lets a reply unit be a column of a test table, which needs the type to be known to QVariant. It
// has to stand outside any namespace and before its first use.
Q_DECLARE_METATYPE(QModbusDataUnit)

// The RTU configurator on its own: a temporary register map, its signals
// recorded, replies and failures handed over by hand.
class tst_rtu_win : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void mapStatus_data();
    void mapStatus();
    void registerPick_data();
    void registerPick();
    void modulLine_data();
    void modulLine();
    void addModulToLine();
    void replies_data();
    void replies();
    void writes_data();
    void writes();
    void requestsGoToTheShownAddress();
    void display_data();
    void display();
    void setOne_data();
    void setOne();
    void pollWaitsForReply();
    void pollRefused_data();
    void pollRefused();
    void errorBoxOnlyForAskedReads();
    void openAnotherMap();
    void registerListLines_data();
    void registerListLines();
    void anotherIdShowsNothingOfTheLast();
    void readableInBothThemes_data();
    void readableInBothThemes();
    void listsShowWholeNames_data();
    void listsShowWholeNames();
    void fitsASmallScreen_data();
    void fitsASmallScreen();
    void nameWithBlanks_data();
    void nameWithBlanks();

private:

    // Holds the maps the tests write and is deleted together with the test object. A data row that
    // uses the same file name writes its map anew.
    QTemporaryDir m_dir;
    // Path of the map made from MapBody, shared by the tests that need no map of their own, so it
    // must not be changed on disk.
    QString m_map;
    // The application's font from before the first test. The small screen tests replace it, and
    // cleanup() puts it back.
    QFont m_font;
};

namespace {

// Each register stands for a case. Reg is the number of the QModbusDataUnit type (4 holding, 2
// coil, 7 none), and RW is 0 for both ways, 1 for write only, 2 for read only, with 5 outside
// these. "Адрес" has no 0x and is still read as hex. modulLine() counts the nine registers, so
// adding one changes its table.
const QByteArray MapBody = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="KXS-16DI">
  <RTU Name="Имя модуля" Addr="0x00C8" Len="4" Reg="4" RW="2" DataT="string"/>
  <RTU Name="Val" Addr="0x0010" Len="2" Reg="4" RW="0" DataT="uint32"/>
  <RTU Name="Знак" Addr="0x0020" Len="1" Reg="4" RW="0" DataT="int16"/>
  <RTU Name="Команда" Addr="0x0030" Len="1" Reg="4" RW="1" DataT="uint16"/>
  <RTU Name="Блок" Addr="0x0040" Len="3" Reg="4" RW="0" DataT="uint16"/>
  <RTU Name="Адрес" Addr="200" Len="1" Reg="4" RW="2" DataT="uint16"/>
  <RTU Name="Чужой" Addr="0x0050" Len="1" Reg="7" RW="2" DataT="uint16"/>
  <RTU Name="Режим" Addr="0x0060" Len="1" Reg="4" RW="5" DataT="uint16"/>
  <RTU Name="Выход" Addr="0x0000" Len="1" Reg="2" RW="0" DataT="bit"/>
 </Modul>
 <Modul Name="KX-EMPTY"/>
</MODULS>
)";

QListWidget *list(RTU_Win &w, const char *name)
{
    return child<QListWidget>(&w, name);
}

// Looks for a line edit first and a label second, so a test can ask for a text without knowing
// which kind of widget shows it.
QString text(RTU_Win &w, const char *name)
{
    if (auto *edit = w.findChild<QLineEdit *>(name))
        return edit->text();
    return child<QLabel>(&w, name)->text();
}

// Clicks the line of "Модули на линии" that reads `line`.
void clickLine(RTU_Win &w, const QString &line)
{
    QListWidget *lines = list(w, "listConnect");
    QList<QListWidgetItem *> found = lines->findItems(line, Qt::MatchExactly);
    // A line that is not in the list is added first, so a test can click any text, also one that
    // the dialog would not have made itself.
    if (found.isEmpty()) {
        lines->addItem(line);
        found = lines->findItems(line, Qt::MatchExactly);
    }
    // The signal is emitted directly and not through the mouse, so it works on a dialog that was
    // never shown.
    emit lines->itemClicked(found.first());
}

// Clicks the register whose name (second field of the line) is `name`.
bool pickRegister(RTU_Win &w, const QString &name)
{
    QListWidget *regs = list(w, "listReg");
    for (int i = 0; i < regs->count(); ++i) {
        // A line reads like "0x0010; Val;2;4;0;uint32". The field after the first semicolon begins
        // with a blank, hence trimmed().
        if (regs->item(i)->text().section(QLatin1Char(';'), 1, 1).trimmed() == name) {
            emit regs->itemClicked(regs->item(i));
            return true;
        }
    }
    // False for a name the list does not have. Callers wrap the call in QVERIFY, so a mistake in
    // the name does not pass for a register without traffic.
    return false;
}

QList<int> greenLeds(RTU_Win &w)
{
    QList<int> on;
    for (QLedLabel *led : w.findChildren<QLedLabel *>()) {
        if (led->state() == QLedLabel::StateOn)
            on << led->text().toInt();
    }
    // The text of a LED is its bit number. The order in which the children are found says nothing
    // about the bits, so the list is sorted before it is compared.
    std::sort(on.begin(), on.end());
    return on;
}

// The colour most of the widget is drawn in: its background.
QColor mostDrawn(QWidget *widget)
{
    // Takes what is really painted, style sheet included, and not what the palette promises.
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb most = 0;
    // Starts below any possible count, so the first colour is always taken.
    int seen = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        // On a tie the colour met first stays, and the order of a QHash is not fixed. The result
        // is sure only where one colour clearly prevails, as a background does.
        if (it.value() > seen) {
            seen = it.value();
            most = it.key();
        }
    }
    return QColor(most);
}

QModbusDataUnit holding(int address, const QVector<quint16> &values, int count = -1)
{
    // The unit takes its count from the vector. `count` overrides that to make a reply that claims
    // more than it carries: holding(0x10, {0x1234}, 2) has count 2 and one value. A negative count
    // leaves it alone.
    QModbusDataUnit unit(QModbusDataUnit::HoldingRegisters, address, values);
    if (count >= 0)
        unit.setValueCount(uint(count));
    return unit;
}

} // namespace

void tst_rtu_win::cleanup()
{
    // This runs after every data row, also after one that stopped at a failed check, so a test may
    // return early without leaving its screen, theme or font to the next.
    WindowFit::setFreeArea(QRect());
    qApp->setStyleSheet(QString());
    QApplication::setFont(m_font);
}

void tst_rtu_win::initTestCase()
{
    kxInitResources();
    // The font is saved here, before any test can have replaced it.
    m_font = QApplication::font();
    QVERIFY(m_dir.isValid());
    m_map = writeTestFile(m_dir, QStringLiteral("map.xml"), MapBody);
}

// The map's state is on the dialog: nobody hears a signal from a
// constructor.
void tst_rtu_win::mapStatus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("body");     // empty: no file
    QTest::addColumn<QString>("status");      // followed by the path
    QTest::addColumn<QStringList>("types");

    // The types come out sorted: KX-EMPTY stands first, though the map has it second.
    QTest::newRow("map") << "good.xml" << MapBody << "" << QStringList{"KX-EMPTY", "KXS-16DI"};
    QTest::newRow("missing") << "none.xml" << QByteArray() << "Файл XML не найден! " << QStringList{};
    QTest::newRow("broken") << "broken.xml" << QByteArray("<MODULS><Modul") << "Ошибка чтения файла! "
                            << QStringList{};
}

void tst_rtu_win::mapStatus()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, body);
    QFETCH(QString, status);
    QFETCH(QStringList, types);

    // An empty body means that only the path is made, so the dialog is given a file that does not
    // exist.
    const QString path = body.isEmpty() ? m_dir.filePath(file) : writeTestFile(m_dir, file, body);
    RTU_Win w(path);
    // With a good map the status is the bare path. Otherwise the path follows the message, so the
    // user sees which file it is about.
    QCOMPARE(text(w, "lbStatus"), status + path);
    QStringList shown;
    for (int i = 0; i < list(w, "listModuls")->count(); ++i)
        shown << list(w, "listModuls")->item(i)->text();
    QCOMPARE(shown, types);
    // With no register picked there is nothing to read or write, whatever the state of the map.
    QVERIFY(!child<QPushButton>(&w, "btReadReg")->isEnabled());
    QVERIFY(!child<QPushButton>(&w, "btWriteReg")->isEnabled());
}

// A pick shows the register, sets both buttons from its access and reads
// a readable one at once.
void tst_rtu_win::registerPick_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("read");        // empty: none
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("readOn");
    QTest::addColumn<bool>("writeOn");

    QTest::newRow("RO") << "Имя модуля" << "HR 00C8 x4" << "00C8h" << "Holding Registers" << "RO" << true << false;
    QTest::newRow("WO") << "Команда" << "" << "0030h" << "Holding Registers" << "WO" << false << true;
    QTest::newRow("RW") << "Val" << "HR 0010 x2" << "0010h" << "Holding Registers" << "RW" << true << true;
    // The map gives "200" without a prefix: the request goes to 0x0200, not to 200 decimal, and
    // the field shows the digits as the map has them, without padding.
    QTest::newRow("hex address") << "Адрес" << "HR 0200 x1" << "200h" << "Holding Registers" << "RO" << true
                                 << false;
    QTest::newRow("coil") << "Выход" << "CO 0000 x1" << "0000h" << "Coils" << "RW" << true << true;
    // An access number that is none of 0, 1 and 2 allows nothing: no read on the pick, both
    // buttons off and a dash for the mode.
    QTest::newRow("access 5") << "Режим" << "" << "0060h" << "Holding Registers" << "-" << false << false;
}

void tst_rtu_win::registerPick()
{
    QFETCH(QString, name);
    QFETCH(QString, read);
    QFETCH(QString, address);
    QFETCH(QString, kind);
    QFETCH(QString, mode);
    QFETCH(bool, readOn);
    QFETCH(bool, writeOn);

    RTU_Win w(m_map);
    PanelRecorder link(&w);
    // Only the requests matter here, so no reply may change the fields in between.
    link.answering = false;
    clickLine(w, QStringLiteral("KXS-16DI ID:3"));
    // A write-only register picked first: the next pick must switch both.
    QVERIFY(pickRegister(w, QStringLiteral("Команда")));
    QVERIFY(pickRegister(w, name));
    // The write-only register picked first has sent nothing, so the list holds the read of the
    // second pick alone.
    QCOMPARE(link.reads, read.isEmpty() ? QStringList() : QStringList{read});
    // The last two events are looked at as a pair: the dialog's code must come directly before its
    // read.
    if (!read.isEmpty())
        QCOMPARE(link.events.mid(link.events.size() - 2), (QStringList{"code 10", "read " + read}));
    QCOMPARE(text(w, "edFuncAddr"), address);
    QCOMPARE(text(w, "edReg"), kind);
    QCOMPARE(text(w, "edMode"), mode);
    // The blank in front comes from the line of the list, where one follows the semicolon, and is
    // kept in the field.
    QCOMPARE(text(w, "edFunction"), " " + name);
    QCOMPARE(child<QPushButton>(&w, "btReadReg")->isEnabled(), readOn);
    QCOMPARE(child<QPushButton>(&w, "btWriteReg")->isEnabled(), writeOn);
}

void tst_rtu_win::modulLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("id");               // 0: no setCurrentID
    QTest::addColumn<QString>("status");       // empty: the map's path stays
    QTest::addColumn<int>("registers");        // lines of listReg, -1: left alone

    QTest::newRow("address 12") << "KXS-16DI ID:12" << 12 << "" << 9;
    QTest::newRow("bare address") << "KXS-16DI :12" << 12 << "" << 9;
    // A type without registers still gets one line, the notice that there are none. That line must
    // not act as a register, which the test tries below.
    QTest::newRow("type without registers") << "KX-EMPTY ID:5" << 5 << "" << 1;
    // 0 and 300 lie outside the module addresses and "x" is no number. In each case the status
    // names the whole line, no address is set and the register list is left as it was.
    QTest::newRow("broadcast") << "KXS-16DI ID:0" << 0 << "Неверный адрес модуля: KXS-16DI ID:0" << -1;
    QTest::newRow("too high") << "KXS-16DI ID:300" << 0 << "Неверный адрес модуля: KXS-16DI ID:300" << -1;
    QTest::newRow("not a number") << "KXS-16DI ID:x" << 0 << "Неверный адрес модуля: KXS-16DI ID:x" << -1;
    // A line with no address part at all is no error: the status keeps the path of the map, and
    // nothing is selected.
    QTest::newRow("no address") << "ZO-2Z" << 0 << "" << -1;
}

void tst_rtu_win::modulLine()
{
    QFETCH(QString, line);
    QFETCH(int, id);
    QFETCH(QString, status);
    QFETCH(int, registers);

    RTU_Win w(m_map);
    QSignalSpy ids(&w, &RTU_Win::setCurrentID);
    clickLine(w, line);
    // The signal comes once for a valid line and not at all for a refused one, so the window's
    // current address cannot change by a bad click.
    QCOMPARE(ids.count(), id ? 1 : 0);
    if (id) {
        QCOMPARE(ids.at(0).at(0).toInt(), id);
        QCOMPARE(child<QSpinBox>(&w, "edID")->value(), id);
        // Here the type ends at the first blank, as no type in this table holds one.
        // nameWithBlanks() covers a type that does.
        QCOMPARE(text(w, "labCaption"), "Конфигуратор Modbus RTU - " + line.section(' ', 0, 0));
    }
    QCOMPARE(text(w, "lbStatus"), status.isEmpty() ? m_map : status);
    // The dialog is new, so a list left alone is an empty one: the -1 of the table becomes a count
    // of 0.
    QCOMPARE(list(w, "listReg")->count(), qMax(registers, 0));
    if (registers == 1) {
        QCOMPARE(list(w, "listReg")->item(0)->text(), QStringLiteral("Modbus регистров нет"));
        // A line of fewer than five fields selects nothing.
        emit list(w, "listReg")->itemClicked(list(w, "listReg")->item(0));
        QVERIFY(text(w, "edReg").isEmpty());
        QVERIFY(!child<QPushButton>(&w, "btReadReg")->isEnabled());
    }
    // The delete button takes its text from the clicked line even when the address is refused, so
    // a bad line can still be removed.
    QCOMPARE(child<QPushButton>(&w, "btDeleteModul")->text(), "Удалить " + line);
}

// A double click on a type asks for the address; a cancel adds nothing.
void tst_rtu_win::addModulToLine()
{
    RTU_Win w(m_map);
    ModalDialogHelper dialogs;
    // value(0) gives null when the type is not in the list, and the next line then stops the test
    // before the pointer is used.
    QListWidgetItem *type = list(w, "listModuls")->findItems("KXS-16DI", Qt::MatchExactly).value(0);
    QVERIFY(type);
    // Each double click opens the dialog inside the emit below it, so what to do with it has to be
    // queued first.
    dialogs.cancel();
    emit list(w, "listModuls")->itemDoubleClicked(type);
    QCOMPARE(list(w, "listConnect")->count(), 0);
    dialogs.answerInputInt(12);
    emit list(w, "listModuls")->itemDoubleClicked(type);
    QCOMPARE(list(w, "listConnect")->count(), 1);
    QCOMPARE(list(w, "listConnect")->item(0)->text(), QStringLiteral("KXS-16DI ID:12"));
    // Two titles for two double clicks: the cancelled dialog was really open, so the empty list
    // above is not due to a missing one.
    QCOMPARE(dialogs.titles(), (QStringList{"Адрес модуля", "Адрес модуля"}));
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_rtu_win::replies_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QModbusDataUnit>("reply");
    QTest::addColumn<QString>("buffer");     // empty: the reply changes nothing
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QStringList>("lines");

    // The buffer text is the register type, the address in two bytes, the count and the words,
    // high byte first. The value joins the words low one first: 0x1234 and 0x0001 give 0x00011234.
    QTest::newRow("two registers")
        << "Val" << holding(0x10, {0x1234, 0x0001}) << "04 00 10 02 12 34 00 01 " << quint32(0x00011234)
        << QStringList{"ADDR: 0x10  DATA: 0x1234 HL-reg", "ADDR: 0x11  DATA: 0x1 HL-reg"};
    // The first register of a block of three, by its type.
    QTest::newRow("three registers") << "Блок" << holding(0x40, {1, 2, 3}) << "04 00 40 03 00 01 00 02 00 03 "
                                     << quint32(1) << QStringList{"ADDR: 0x40  DATA: 0x1 HL-reg",
                                                                   "ADDR: 0x41  DATA: 0x2 HL-reg",
                                                                   "ADDR: 0x42  DATA: 0x3 HL-reg"};
    // Short of a value: a failed read, nothing shown.
    QTest::newRow("count 2, one value") << "Val" << holding(0x10, {0x1234}, 2) << "" << quint32(0) << QStringList{};
    QTest::newRow("one value of two") << "Val" << holding(0x10, {0x1234}) << "" << quint32(0) << QStringList{};
    // Of a longer one, what was asked for.
    QTest::newRow("three values of two") << "Val" << holding(0x10, {0x1234, 1, 7}) << "04 00 10 02 12 34 00 01 "
                                         << quint32(0x00011234)
                                         << QStringList{"ADDR: 0x10  DATA: 0x1234 HL-reg", "ADDR: 0x11  DATA: 0x1 HL-reg"};
    // Right kind and right length but one register further on, so only the address can tell that
    // the reply belongs to another read.
    QTest::newRow("other address") << "Val" << holding(0x11, {1, 2}) << "" << quint32(0) << QStringList{};
    QTest::newRow("other type") << "Val"
                                << QModbusDataUnit(QModbusDataUnit::InputRegisters, 0x10, QVector<quint16>{1, 2})
                                << "" << quint32(0) << QStringList{};
}

void tst_rtu_win::replies()
{
    QFETCH(QString, name);
    QFETCH(QModbusDataUnit, reply);
    QFETCH(QString, buffer);
    QFETCH(quint32, value);
    QFETCH(QStringList, lines);

    RTU_Win w(m_map);
    PanelRecorder link(&w);
    link.answering = false;
    clickLine(w, QStringLiteral("KXS-16DI ID:3"));
    QVERIFY(pickRegister(w, name));
    // The read sent by the pick is still open, so the unit handed over next is judged as its
    // answer.
    QCOMPARE(link.reads.size(), 1);
    w.setDataUnit(reply);
    QCOMPARE(text(w, "lbBuff"), buffer);
    // A rejected reply must leave 0 here, the value of a dialog that has shown nothing yet.
    QCOMPARE(w.currentValue(), value);
    QStringList shown;
    for (int i = 0; i < list(w, "listWidget")->count(); ++i)
        shown << list(w, "listWidget")->item(i)->text();
    QCOMPARE(shown, lines);
    // Only a reply of the right kind and address that is too short is reported as incomplete. For
    // a foreign unit, such as the row at 0x11, the status is not looked at.
    if (buffer.isEmpty() && reply.startAddress() == 0x10 && reply.registerType() == QModbusDataUnit::HoldingRegisters)
        QVERIFY2(text(w, "lbStatus").startsWith(QStringLiteral("Неполный ответ: регистр 0x0010, ID:3 - ")),
                 qPrintable(text(w, "lbStatus")));
}

// (register, text) -> the write sent, or the refusal shown and nothing sent.
void tst_rtu_win::writes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("refusal");

    // The highest value that fits. The next two rows fall just outside the unsigned range, above
    // and below.
    QTest::newRow("uint16 65535") << "Команда" << "65535" << "HR 0030=FFFF" << "";
    QTest::newRow("uint16 70000") << "Команда" << "70000" << "" << "Значение вне диапазона 0..65535";
    QTest::newRow("uint16 -1") << "Команда" << "-1" << "" << "Значение вне диапазона 0..65535";
    // -1 is valid for a signed register and goes out as its two's complement, 0xFFFF. The same
    // text is refused for the unsigned register in the row above.
    QTest::newRow("int16 -1") << "Знак" << "-1" << "HR 0020=FFFF" << "";
    // The low word goes to the lower address, the order in which replies are put together too.
    QTest::newRow("pair 1, low word first") << "Val" << "1" << "HR 0010=0001=0000" << "";
    // 65537 is 0x00010001. It takes both words, so a write that lost the upper one would send
    // 0001=0000.
    QTest::newRow("pair 65537") << "Val" << "65537" << "HR 0010=0001=0001" << "";
    QTest::newRow("pair -1") << "Val" << "-1" << "HR 0010=FFFF=FFFF" << "";
    // A pair accepts both the signed and the unsigned reading of 32 bits, so this number and -1
    // send the same words.
    QTest::newRow("pair 4294967295") << "Val" << "4294967295" << "HR 0010=FFFF=FFFF" << "";
    // One above the largest unsigned value. The range in the message joins the lowest signed
    // number with the highest unsigned one.
    QTest::newRow("pair 4294967296") << "Val" << "4294967296" << ""
                                     << "Значение вне диапазона -2147483648..4294967295";
    QTest::newRow("typo") << "Val" << "12a" << "" << "Данные не число";
    QTest::newRow("empty") << "Команда" << "" << "" << "Данные не число";
    QTest::newRow("coil 1") << "Выход" << "1" << "CO 0000=0001" << "";
    QTest::newRow("coil 2") << "Выход" << "2" << "" << "Значение вне диапазона 0..1";
    // The register allows writing, so the button is on. It is the length of three that is refused.
    QTest::newRow("three registers") << "Блок" << "1" << "" << "Запись возможна в 1 или 2 регистра";
}

void tst_rtu_win::writes()
{
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, write);
    QFETCH(QString, refusal);

    RTU_Win w(m_map);
    PanelRecorder link(&w);
    link.answering = false;
    ModalDialogHelper dialogs;
    clickLine(w, QStringLiteral("KXS-16DI ID:3"));
    QVERIFY(pickRegister(w, name));
    child<QLineEdit>(&w, "edDataWR")->setText(typed);
    // An answer is queued only where a refusal is due. A box in any other row is then reported by
    // unexpected() below.
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&w, "btWriteReg")->click();
    // A refused text must send nothing at all, not even a value cut to size.
    QCOMPARE(link.writes, write.isEmpty() ? QStringList() : QStringList{write});
    if (!refusal.isEmpty()) {
        QCOMPARE(dialogs.titles(), QStringList{"Запись в регистр модуля"});
        QCOMPARE(dialogs.texts(), QStringList{refusal});
    }
    QVERIFY(dialogs.unexpected().isEmpty());
}

// The address in "ID" is where a write goes, also when it was typed
// without "Установить ID"; the write is the value typed alone.
void tst_rtu_win::requestsGoToTheShownAddress()
{
    RTU_Win w(m_map);
    PanelRecorder link(&w);
    link.answering = false;
    QList<bool> typedOnly;
    // The flag is read while the signal is being sent. After the click it would be too late to
    // learn what was set during the write.
    connect(&w, &RTU_Win::writeDataUnit, &w, [&typedOnly] { typedOnly << UserWrite::active(); });
    QSignalSpy ids(&w, &RTU_Win::setCurrentID);
    clickLine(w, QStringLiteral("KXS-16DI ID:3"));
    QVERIFY(pickRegister(w, QStringLiteral("Команда")));
    QCOMPARE(ids.last().at(0).toInt(), 3);

    // Only the number changes and the button that sets the address is not pressed, so the dialog
    // still has 3 from the clicked line.
    child<QSpinBox>(&w, "edID")->setValue(5);
    // What the change itself may have sent is dropped, so the count below belongs to the write.
    ids.clear();
    child<QLineEdit>(&w, "edDataWR")->setText(QStringLiteral("7"));
    child<QPushButton>(&w, "btWriteReg")->click();
    QCOMPARE(link.writes, QStringList{"HR 0030=0007"});
    // The write makes the dialog announce address 5, once, so the request cannot go to the module
    // of the clicked line.
    QCOMPARE(ids.size(), 1);
    QCOMPARE(ids.last().at(0).toInt(), 5);
    // One entry also proves that the click sent one write and no second one.
    QCOMPARE(typedOnly, QList<bool>{true});
    QCOMPARE(child<QLabel>(&w, "lbStatus")->text(), QStringLiteral("Запись: регистр 0x0030, ID:5"));
}

// (value, width, sign, float) -> the display and the full scale.
void tst_rtu_win::display_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("width");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<bool>("asFloat");
    QTest::addColumn<double>("dec");
    QTest::addColumn<QList<int>>("green");
    QTest::addColumn<double>("fullScale");
    QTest::addColumn<double>("shown");

    // The decimal display keeps the whole value, 70196, at any width, while LEDs and scaled value
    // use the low 16 bits: 0x1234 is 4660 with bits 2, 4, 5, 9 and 12. Scaled to 10 that is 4660 *
    // 10 / 65535, about 0.711.
    QTest::newRow("16 bits") << quint32(0x00011234) << "16 бит" << false << false << 70196.0
                             << QList<int>{2, 4, 5, 9, 12} << 65535.0 << 4660.0 * 10 / 65535;
    // The same value at full width: bit 16 lights as well, and the scale ends at 4294967295.
    QTest::newRow("32 bits") << quint32(0x00011234) << "32 бита" << false << false << 70196.0
                             << QList<int>{2, 4, 5, 9, 12, 16} << 4294967295.0 << 70196.0 * 10 / 4294967295.0;
    QTest::newRow("16 bits half scale") << quint32(32768) << "16 бит" << false << false << 32768.0
                                        << QList<int>{15} << 65535.0 << 32768.0 * 10 / 65535;
    // Bit 15 is the sign: 32768 counts as -32768 against a full scale of 32767, so the result lies
    // a little beyond -10.
    QTest::newRow("16 bits signed") << quint32(32768) << "16 бит" << true << false << 32768.0 << QList<int>{15}
                                    << 32767.0 << -32768.0 * 10 / 32767;
    // All 32 LEDs are on, which the small lambda lists as 0 to 31. At this width the decimal
    // display follows the sign too and shows -1.
    QTest::newRow("32 bits signed -1") << quint32(0xFFFFFFFF) << "32 бита" << true << false << -1.0
                                       << [] { QList<int> all; for (int i = 0; i < 32; ++i) all << i; return all; }()
                                       << 2147483647.0 << -10.0 / 2147483647;
    // Of 0x01FF the low byte 0xFF remains, which is full scale and gives 10. Bit 8 lights no LED
    // at this width, though 511 still stands in the decimal display.
    QTest::newRow("8 bits") << quint32(0x01FF) << "8 бит" << false << false << 511.0
                            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 255.0 << 10.0;
    // Signed, the low byte is -1, so the result is -10 / 127, about -0.079.
    QTest::newRow("8 bits signed") << quint32(0x01FF) << "8 бит" << true << false << 511.0
                                   << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << 127.0 << -10.0 / 127;
    // 0x41200000 is the bit pattern of the float 10.0, with bits 21, 24 and 30 set. It is shown as
    // it is and not divided by the full scale.
    QTest::newRow("float") << quint32(0x41200000) << "32 бита" << false << true << 1092616192.0
                           << QList<int>{21, 24, 30} << 4294967295.0 << 10.0;
}

void tst_rtu_win::display()
{
    QFETCH(quint32, value);
    QFETCH(QString, width);
    QFETCH(bool, sign);
    QFETCH(bool, asFloat);
    QFETCH(double, dec);
    QFETCH(QList<int>, green);
    QFETCH(double, fullScale);
    QFETCH(double, shown);

    RTU_Win w(m_map);
    PanelRecorder link(&w);
    link.answering = false;
    clickLine(w, QStringLiteral("KXS-16DI ID:3"));
    QVERIFY(pickRegister(w, QStringLiteral("Val")));
    // The value is split as the module would send it, low word first. The next line proves that it
    // is joined again without loss.
    w.setDataUnit(holding(0x10, {quint16(value), quint16(value >> 16)}));
    QCOMPARE(w.currentValue(), value);

    child<QComboBox>(&w, "cbBits")->setCurrentText(width);
    child<QCheckBox>(&w, "chkSig")->setChecked(sign);
    child<QRadioButton>(&w, asFloat ? "rbFloat" : "rbReg")->setChecked(true);
    // Setting a box to the text it already shows sends no signal, so the multiplier goes to
    // another value and back.
    child<QComboBox>(&w, "cbMult")->setCurrentText("0.1");
    child<QComboBox>(&w, "cbMult")->setCurrentText("1");   // a refresh after the radio button

    QCOMPARE(child<QLCDNumber>(&w, "lcdDec")->value(), dec);
    QCOMPARE(greenLeds(w), green);
    QCOMPARE(child<QDoubleSpinBox>(&w, "edMaxValue")->value(), fullScale);
    const double lcd = child<QLCDNumber>(&w, "lcdFloat")->value();
    // The tolerance goes with the expected value, because one row expects about -4.7e-9 and a
    // fixed one of 1e-4 would accept zero there. The added 1e-12 leaves some room for such small
    // numbers.
    QVERIFY2(qAbs(lcd - shown) <= qAbs(shown) * 1e-4 + 1e-12, qPrintable(QString::number(lcd, 'g', 10)));
}

void tst_rtu_win::setOne_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("hex");

    QTest::newRow("8") << "8 бит" << "255" << "0x00FF";
    QTest::newRow("16") << "16 бит" << "65535" << "0xFFFF";
    // At 32 bits the field holds -1 and not 4294967295. Both stand for the same bits, as the hex
    // text shows.
    QTest::newRow("32") << "32 бита" << "-1" << "0xFFFFFFFF";
}

void tst_rtu_win::setOne()
{
    QFETCH(QString, width);
    QFETCH(QString, typed);
    QFETCH(QString, hex);

    RTU_Win w(m_map);
    // The width comes first, as the button sets all the bits of the width chosen at that moment.
    child<QComboBox>(&w, "cbBits")->setCurrentText(width);
    child<QPushButton>(&w, "btSetOne")->click();
    QCOMPARE(text(w, "edDataWR"), typed);
    QCOMPARE(text(w, "edDataHex"), hex);
    child<QPushButton>(&w, "btSetZero")->click();
    QCOMPARE(w.currentValue(), 0u);
    // Zero is written with four hex digits at every width, also at 32 bits.
    QCOMPARE(text(w, "edDataHex"), QStringLiteral("0x0000"));
}

// A tick sends nothing while the last read is unanswered, whoever sent it.
void tst_rtu_win::pollWaitsForReply()
{
    RTU_Win w(m_map);
    PanelRecorder link(&w);
    link.answering = false;
    clickLine(w, QStringLiteral("KXS-16DI ID:3"));
    QVERIFY(pickRegister(w, QStringLiteral("Val")));   // read at once, unanswered
    auto *poll = w.findChild<RegisterPoll *>();
    QVERIFY(poll);
    // The long interval keeps the timer from firing during the test, so the ticks are those called
    // by hand.
    child<QLineEdit>(&w, "edTime")->setText(QStringLiteral("100000"));
    child<QCheckBox>(&w, "chkAuto")->setChecked(true);
    QVERIFY(poll->isActive());
    QCOMPARE(poll->period(), 100000);

    // The read sent by the pick has no answer yet, so this tick must send none. The count stays 1.
    poll->tick();
    QCOMPARE(link.reads.size(), 1);
    w.setDataUnit(holding(0x10, {1, 0}));
    // The answer has freed the poll: the first tick sends read 2, and the second finds it still
    // open and sends nothing.
    poll->tick();
    poll->tick();
    QCOMPARE(link.reads, (QStringList{"HR 0010 x2", "HR 0010 x2"}));
    // A failure of some window's read names no read: the poll's stays out.
    w.onErrorRead();
    poll->tick();
    QCOMPARE(link.reads.size(), 2);
    // This failure names the unit that was read, so it closes the open read, and the next tick
    // sends read 3.
    w.readFailed(link.readUnits.last());
    poll->tick();
    QCOMPARE(link.reads.size(), 3);

    child<QCheckBox>(&w, "chkAuto")->setChecked(false);
    QVERIFY(!poll->isActive());
}

void tst_rtu_win::pollRefused_data()
{
    QTest::addColumn<QString>("name");       // empty: no register picked
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("no register") << "" << "1000" << "Неверный регистр";
    // Here a register is picked, but its kind is 7 in the map, so it can be read no better than
    // none.
    QTest::newRow("foreign kind") << "Чужой" << "1000" << "Неверный регистр";
    QTest::newRow("not a number") << "Val" << "1s" << "Неверный интервал опроса";
    // Zero and a negative number are valid integers, so they pass the conversion and have to be
    // refused by their value.
    QTest::newRow("zero") << "Val" << "0" << "Неверный интервал опроса";
    QTest::newRow("negative") << "Val" << "-5" << "Неверный интервал опроса";
}

void tst_rtu_win::pollRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, interval);
    QFETCH(QString, refusal);

    RTU_Win w(m_map);
    PanelRecorder link(&w);
    link.answering = false;
    ModalDialogHelper dialogs;
    clickLine(w, QStringLiteral("KXS-16DI ID:3"));
    if (!name.isEmpty()) {
        if (name == QStringLiteral("Чужой"))
            dialogs.answerMessageBox(QMessageBox::Ok);   // its read at once is refused too
        QVERIFY(pickRegister(w, name));
        // The read sent by the pick is answered, so an open read cannot be the reason that the
        // poll sends nothing below.
        w.setDataUnit(holding(0x10, {0, 0}));
    }
    // The read of the pick is taken off the list, which must then stay empty.
    link.reads.clear();
    child<QLineEdit>(&w, "edTime")->setText(interval);
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QCheckBox>(&w, "chkAuto")->setChecked(true);
    // last(), because the row with the foreign kind has already had a box for its pick.
    QCOMPARE(dialogs.texts().last(), refusal);
    // After a refusal the check mark has to go again, or the dialog would show a poll that does
    // not run.
    QVERIFY(!child<QCheckBox>(&w, "chkAuto")->isChecked());
    QVERIFY(!w.findChild<RegisterPoll *>()->isActive());
    QVERIFY(link.reads.isEmpty());
    QVERIFY(dialogs.unexpected().isEmpty());
}

// A read the user asked for that fails has its box, one at a time; a
// failed read of the poll, or of another window, has none. Each failure of
// the dialog's reads is told on the status line until a read succeeds.
void tst_rtu_win::errorBoxOnlyForAskedReads()
{
    RTU_Win w(m_map);
    PanelRecorder link(&w);
    link.answering = false;
    ModalDialogHelper dialogs;
    clickLine(w, QStringLiteral("KXS-16DI ID:3"));
    // The status line before any failure. It must come back word for word once a read succeeds.
    const QString before = text(w, "lbStatus");
    const QString failure = QStringLiteral("Ошибка чтения: регистр 0x0010, ID:3");
    QVERIFY(pickRegister(w, QStringLiteral("Val")));   // read at once
    auto *poll = w.findChild<RegisterPoll *>();
    child<QLineEdit>(&w, "edTime")->setText(QStringLiteral("100000"));
    child<QCheckBox>(&w, "chkAuto")->setChecked(true);

    // The read of the pick fails: its box. Another read asked for fails
    // while the box is open: no second box, and the poll goes on.
    int readsWhileOpen = -1;
    // This runs while the box is open, inside the responceError() call further down. It sends and
    // fails a second read, lets the poll send a third and only then closes the box.
    dialogs.answerWith([&](QWidget *box) {
        QCOMPARE(text(w, "lbStatus"), failure);
        child<QPushButton>(&w, "btReadReg")->click();
        w.readFailed(link.readUnits.last());
        w.responceError();
        poll->tick();
        readsWhileOpen = link.reads.size();
        qobject_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    });
    // A failure reaches the dialog in two calls: readFailed() carries the unit that failed,
    // responceError() carries nothing. The status line is already set when the box opens.
    w.readFailed(link.readUnits.last());
    w.responceError();
    // The pick, the button and the tick make three. Had no box opened, the -1 from above would
    // still be there.
    QCOMPARE(readsWhileOpen, 3);
    // One title for two failed reads that the user had asked for: the second one failed under the
    // open box and got none of its own.
    QCOMPARE(dialogs.titles(), QStringList{"Modbus RTU"});
    QCOMPARE(dialogs.texts(), QStringList{"Ошибка чтения!"});

    // The poll's read fails, and another window's: no box, the poll is
    // free again, the status line tells it.
    w.readFailed(link.readUnits.last());
    // The first call belongs to the poll's read that has just failed. The next two calls come with
    // no read of this dialog open and stand for another window's.
    w.responceError();
    w.responceError();
    w.onErrorRead();
    QCOMPARE(text(w, "lbStatus"), failure);
    QCOMPARE(dialogs.titles().size(), 1);
    poll->tick();
    // Read 4 goes out, so the failed read 3 no longer holds the poll back.
    QCOMPARE(link.reads.size(), 4);

    // Its next read is answered: the failure goes.
    w.setDataUnit(holding(0x10, {7, 0}));
    QCOMPARE(text(w, "lbStatus"), before);
    QCOMPARE(w.currentValue(), 7u);

    // The read the user asks for next fails: its box again.
    dialogs.answerMessageBox(QMessageBox::Ok);
    child<QPushButton>(&w, "btReadReg")->click();
    w.readFailed(link.readUnits.last());
    w.responceError();
    // The rule of one box at a time ends with the box: after it was closed, a new failed read that
    // the user asked for opens another.
    QCOMPARE(dialogs.titles().size(), 2);
    QCOMPARE(text(w, "lbStatus"), failure);
    QVERIFY(dialogs.unexpected().isEmpty());
}

// Another map replaces the types; a cancel or a file that is no map keeps
// what is there.
void tst_rtu_win::openAnotherMap()
{
    const QString second = writeTestFile(m_dir, QStringLiteral("second.xml"), R"(<?xml version="1.0"?>
<MODULS><Modul Name="KX-4AO"><RTU Name="Выход 0" Addr="0x0100" Len="1" Reg="4" RW="0" DataT="uint16"/></Modul></MODULS>
)");
    // This file exists but breaks off inside a tag, so it gets past the file dialog and has to be
    // refused by the reader.
    const QString broken = writeTestFile(m_dir, QStringLiteral("broken2.xml"), "<MODULS><Modul Name=");
    RTU_Win w(m_map);
    ModalDialogHelper dialogs;
    // Takes the types from the list anew at each call, so the checks below compare what the user
    // sees at that moment.
    auto types = [&w] {
        QStringList names;
        for (int i = 0; i < list(w, "listModuls")->count(); ++i)
            names << list(w, "listModuls")->item(i)->text();
        return names;
    };
    const QStringList first = types();

    dialogs.cancel();
    child<QPushButton>(&w, "btOpenXML")->click();
    // After a cancel both the types and the path in the status stay, so the dialog keeps working
    // with the old map.
    QCOMPARE(types(), first);
    QCOMPARE(text(w, "lbStatus"), m_map);

    QSignalSpy status(&w, &RTU_Win::sendStatus);
    dialogs.answerFile(broken);
    child<QPushButton>(&w, "btOpenXML")->click();
    // The old types survive a file that cannot be read, though the status now names that file. The
    // map must not be emptied before the new one has proved readable.
    QCOMPARE(types(), first);
    QCOMPARE(text(w, "lbStatus"), "Неверно указан путь к файлу XML! " + broken);
    // The signal goes out as well, once, for whoever listens. In the constructor nobody could have
    // heard it.
    QCOMPARE(status.count(), 1);

    dialogs.answerFile(second);
    child<QPushButton>(&w, "btOpenXML")->click();
    QCOMPARE(types(), QStringList{"KX-4AO"});
    QCOMPARE(text(w, "lbStatus"), second);
    clickLine(w, QStringLiteral("KX-4AO ID:4"));
    QCOMPARE(list(w, "listReg")->count(), 1);
    // The fields are address, name, length, register type, access and data type. pickRegister()
    // relies on this order to find the name.
    QCOMPARE(list(w, "listReg")->item(0)->text(), QStringLiteral("0x0100; Выход 0;1;4;0;uint16"));
    QCOMPARE(dialogs.titles().value(0), QStringLiteral("Открыть файл RTU XML"));
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_rtu_win::registerListLines_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");

    QTest::newRow("holding") << 4 << 0xC8 << 4 << "Имя модуля" << "A:0x00C8 (200) R: HL L:4 F:Имя модуля";
    QTest::newRow("input") << 3 << 0x10 << 2 << "Канал" << "A:0x0010 (16) R: IR L:2 F:Канал";
    // 0 is the library's own invalid type and 7 is no type at all. Both are shown as INV, so a bad
    // entry in the map stays visible in the list.
    QTest::newRow("no kind") << 0 << 1 << 1 << "x" << "A:0x0001 (1) R: INV L:1 F:x";
    QTest::newRow("foreign kind") << 7 << 1 << 1 << "x" << "A:0x0001 (1) R: INV L:1 F:x";
}

void tst_rtu_win::registerListLines()
{
    QFETCH(int, kind);
    QFETCH(int, address);
    QFETCH(int, count);
    QFETCH(QString, name);
    QFETCH(QString, line);

    CorvDataUnit unit;
    // The cast also makes a value that the enum does not have, which is how a kind of 7 gets as
    // far as the list.
    unit.registerType = QModbusDataUnit::RegisterType(kind);
    unit.startAddress = address;
    unit.valueCount = unsigned(count);
    unit.name = name;
    // The list dialog is tested by itself and needs neither a map nor the configurator.
    RegListDialog dialog;
    dialog.setRegisters({unit});
    dialog.setTitle(QStringLiteral("KXS-16DI"));
    QCOMPARE(child<QListWidget>(&dialog, "listWidget")->item(0)->text(), line);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Список регистров KXS-16DI"));
}

// Another address typed in "ID": the displays show nothing of the last
// module, and the answer of a read sent to it shows nothing either.
void tst_rtu_win::anotherIdShowsNothingOfTheLast()
{
    RTU_Win w(m_map);
    PanelRecorder link(&w);
    link.answering = false;
    clickLine(w, QStringLiteral("KXS-16DI ID:3"));
    QVERIFY(pickRegister(w, QStringLiteral("Val")));
    w.setDataUnit(holding(0x10, {0x1234, 0x0001}));
    QCOMPARE(w.currentValue(), quint32(0x00011234));

    // This read goes to address 3 and is still open when the address changes in the next line.
    child<QPushButton>(&w, "btReadReg")->click();
    child<QSpinBox>(&w, "edID")->setValue(5);
    // The display is cleared by the change of address itself, before any new read.
    QCOMPARE(w.currentValue(), 0u);
    QCOMPARE(text(w, "lbBuff"), QString());
    // The unit matches the picked register in kind, address and length, so only the change of
    // address in between can tell that it is out of date.
    w.setDataUnit(holding(0x10, {0x1234, 0x0001}));
    QCOMPARE(text(w, "lbBuff"), QString());
    QCOMPARE(w.currentValue(), 0u);
    // The next read goes to the new address and is shown.
    child<QPushButton>(&w, "btReadReg")->click();
    w.setDataUnit(holding(0x10, {7, 0}));
    QCOMPARE(w.currentValue(), 7u);
}

// The register name, its access and the value displays read on their
// backgrounds in either theme.
void tst_rtu_win::readableInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("standard") << false;
    QTest::newRow("dark") << true;
}

void tst_rtu_win::readableInBothThemes()
{
    QFETCH(bool, dark);
    const QString sheet = dark ? darkStyleSheet() : QString();
    // An empty sheet for the dark theme would turn this row into a second run of the standard one.
    QVERIFY(!dark || !sheet.isEmpty());
    qApp->setStyleSheet(sheet);
    {
        RTU_Win w(m_map);
        PanelRecorder link(&w);
        link.answering = false;
        // The dialog has to be on the screen here, because its real colours are needed, with the
        // style sheet applied.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        clickLine(w, QStringLiteral("KXS-16DI ID:3"));
        QVERIFY(pickRegister(w, QStringLiteral("Val")));
        w.setDataUnit(holding(0x10, {0x1234, 0x0001}));
        for (const char *name : {"edFunction", "edMode", "lcdDec", "lcdHex"}) {
            auto *widget = child<QWidget>(&w, name);
            const QPalette p = widget->palette();
            const QColor background = p.color(widget->backgroundRole());
            const QColor text = p.color(widget->foregroundRole());
            // What is drawn behind the text.
            const QColor drawn = mostDrawn(widget);
            // The painted colour and the palette are checked against the theme one by one, as a
            // style sheet can paint a light field while the palette still says dark. The contrast
            // below is worked out from the palette and would miss that.
            QCOMPARE(drawn.lightness() < 128, dark);
            QCOMPARE(background.lightness() < 128, dark);
            const double ratio = contrastRatio(text, background);
            // 4.5 to 1 is the usual least contrast for normal text. The message names both colours
            // and the ratio, so a failure can be judged without running the test.
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3, %4")
                                                  .arg(name, text.name(), background.name())
                                                  .arg(ratio)));
        }
    }
    qApp->setStyleSheet(QString());
}

// On a large screen the lists of types and of modules on the line are as
// wide as their longest line: every name shows whole, with no sideways
// scroll bar. A name longer than the window's room takes all of it: the
// window is as wide as the screen lets it be and the other columns keep
// only their least width. The window stays on the screen, and its body
// does not scroll sideways.
void tst_rtu_win::listsShowWholeNames_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("whole");
    const QString type = QStringLiteral("KXS-16DI/24V Дискретный ввод");
    // The phrase is repeated eight times to get a name that cannot fit even if the window takes
    // the whole screen.
    const QString endless = QStringLiteral("KXS-16DI/24V ") + QStringLiteral("Модуль дискретного ввода ").repeated(8);
    for (bool dark : {false, true}) {
        const char *theme = dark ? "dark" : "standard";
        QTest::addRow("%s, a long name", theme) << dark << type << true;
        QTest::addRow("%s, longer than the screen", theme) << dark << endless << false;
    }
}

void tst_rtu_win::listsShowWholeNames()
{
    QFETCH(bool, dark);
    QFETCH(QString, type);
    QFETCH(bool, whole);
    const QString line = type + QStringLiteral(" ID:247");
    const QString map = writeTestFile(m_dir, QStringLiteral("longnames.xml"),
                                      "<MODULS>\n <Modul Name=\"" + type.toUtf8()
                                          + "\">\n  <RTU Name=\"Val\" Addr=\"0x0010\" Len=\"1\" Reg=\"4\" RW=\"0\" "
                                            "DataT=\"uint16\"/>\n </Modul>\n <Modul Name=\"KX-4AO\"/>\n</MODULS>\n");
    qApp->setStyleSheet(dark ? darkStyleSheet() : QString());
    const QRect screen(0, 0, 1600, 1000);
    // The free area is set before the dialog is made, so the size it chooses already respects this
    // screen and not that of the machine.
    WindowFit::setFreeArea(screen);
    {
        RTU_Win w(map);
        // The short line comes first, so the column has to follow its longest line and not its
        // first.
        w.setConnectList({QStringLiteral("KX-4AO ID:2"), line});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The frame may still move or change after the window has appeared, so the check is
        // repeated until it holds.
        QTRY_VERIFY(screen.contains(w.frameGeometry()));
        auto *body = child<QScrollArea>(&w, "bodyScroll");
        QVERIFY(!body->horizontalScrollBar()->isVisible());
        // For the endless name it is enough that the window takes the full width and the other two
        // columns give up all they can. Whole names are not asked for.
        if (!whole) {
            QCOMPARE(w.frameGeometry().width(), screen.width());
            for (const char *column : {"centreColumn", "rightColumn"}) {
                const QLayout *layout = w.findChild<QLayout *>(column);
                QCOMPARE(layout->geometry().width(), layout->minimumSize().width());
            }
            return;
        }
        for (const char *name : {"listModuls", "listConnect"}) {
            QListWidget *names = list(w, name);
            // The line list needs more room than the list of types, because " ID:247" follows the
            // name.
            const QString longest = qstrcmp(name, "listConnect") == 0 ? line : type;
            QCOMPARE(names->findItems(longest, Qt::MatchExactly).size(), 1);
            // The width of the text in the list's own font, without margins, and so the least that
            // the viewport must offer.
            const int needed = names->fontMetrics().horizontalAdvance(longest);
            QVERIFY2(names->viewport()->width() >= needed,
                     qPrintable(QStringLiteral("%1: %2 px for a name of %3 px")
                                    .arg(name)
                                    .arg(names->viewport()->width())
                                    .arg(needed)));
            // A maximum of 0 means that there is nothing to scroll to, which would also catch a
            // list whose scroll bar is merely switched off.
            QCOMPARE(names->horizontalScrollBar()->maximum(), 0);
            QVERIFY(!names->horizontalScrollBar()->isVisible());
        }
    }
}

// On a 1024×768 screen, in an ordinary font in the standard look and in a
// larger one in the dark theme, the configurator fits the screen as it opens and once a module's
// register has been read (its fields and buffers filled): the body does
// not scroll sideways, the filter and value groups lie within it, the
// names of the lists show whole, no text is cut, and "Удалить" names a
// long line in no more room than the list of lines has.
void tst_rtu_win::fitsASmallScreen_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::newRow("DejaVu, standard") << "DejaVu" << false;
    QTest::newRow("Arial-like 12pt, dark") << "Arial-like 12pt" << true;
}

void tst_rtu_win::fitsASmallScreen()
{
    QFETCH(QString, font);
    QFETCH(bool, dark);
    // useFont() returns a text that says what went wrong, and an empty one on success. Without the
    // font the sizes below would mean nothing, so the test fails and does not go on with another.
    const QString failed = wholetexts::useFont(font, m_font);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const QString type = QStringLiteral("KXS-16DI/24V");
    const QString map = writeTestFile(
        m_dir, QStringLiteral("smallscreen.xml"),
        "<MODULS>\n <Modul Name=\"" + type.toUtf8()
            + "\">\n  <RTU Name=\"Имя модуля\" Addr=\"0x00C8\" Len=\"4\" Reg=\"4\" RW=\"2\" DataT=\"string\"/>\n"
              "  <RTU Name=\"Скорость обмена и протокол\" Addr=\"0x0200\" Len=\"2\" Reg=\"4\" RW=\"0\" DataT=\"uint32\"/>\n"
              " </Modul>\n <Modul Name=\"KX-4AO\"/>\n</MODULS>\n");
    // Too long for its column by design: this line may be cut, but it must not widen the column or
    // the delete button.
    const QString longLine = QStringLiteral("KX-4AO-Ex-Длинное-имя-модуля-на-линии-RS-485 ID:200");
    qApp->setStyleSheet(dark ? darkStyleSheet() : QString());
    const QRect screen(0, 0, 1024, 768);
    WindowFit::setFreeArea(screen);
    {
        RTU_Win w(map);
        PanelRecorder link(&w);
        link.answering = false;
        // A short line, one of usual length and the too long one stand together in the list from
        // the start, so the first check already has the hard case.
        w.setConnectList({QStringLiteral("KX-4AO ID:2"), type + QStringLiteral(" ID:247"), longLine});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *body = child<QScrollArea>(&w, "bodyScroll");
        // Used once after opening and once after a read, as filled fields can ask for more room
        // than empty ones. `when` goes into each message to tell the two apart.
        auto check = [&](const char *when) {
            // The layout has to come to rest first, or the sizes of a passing state would be
            // measured.
            wholetexts::settle();
            const QString at = QString::fromLatin1(when);
            QVERIFY2(screen.contains(w.frameGeometry()), qPrintable(at));
            QVERIFY2(!body->horizontalScrollBar()->isVisible(),
                     qPrintable(at + QStringLiteral(": the body scrolls sideways, %1 px of content in %2")
                                         .arg(body->widget()->width())
                                         .arg(body->viewport()->width())));
            for (const char *group : {"grRB", "groupBox_2", "groupBox"}) {
                QWidget *g = child<QWidget>(&w, group);
                // The place of the group is turned into coordinates of the viewport, so the test
                // below sees whether its right edge lies beyond the visible part.
                const QRect shown(g->mapTo(body->viewport(), QPoint(0, 0)), g->size());
                QVERIFY2(shown.right() <= body->viewport()->width(), qPrintable(at + QLatin1Char(' ') + group));
            }
            for (const char *name : {"listModuls", "listConnect"}) {
                QListWidget *names = list(w, name);
                for (int i = 0; i < names->count(); ++i) {
                    const QString item = names->item(i)->text();
                    if (item == longLine)
                        continue;
                    QVERIFY2(names->viewport()->width() >= names->fontMetrics().horizontalAdvance(item),
                             qPrintable(at + QStringLiteral(": %1 cuts \"%2\"").arg(name, item)));
                }
            }
            // Looks over the whole window for cut texts and returns them, so the message can name
            // each one.
            const QStringList cut = wholetexts::clipped(&w);
            QVERIFY2(cut.isEmpty(), qPrintable(at + QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
        };
        check("opened");
        // A failed QVERIFY inside the lambda leaves the lambda only, so the test has to ask here
        // whether to go on.
        if (QTest::currentTestFailed())
            return;
        clickLine(w, longLine);
        auto *remove = child<QPushButton>(&w, "btDeleteModul");
        // The button cannot show this line whole, so the full text must be in its tool tip.
        QCOMPARE(remove->toolTip(), QStringLiteral("Удалить ") + longLine);
        clickLine(w, type + QStringLiteral(" ID:247"));
        // Whole, or cut short with the whole line in its tool tip.
        QCOMPARE(remove->toolTip().isEmpty() ? remove->text() : remove->toolTip(),
                 QStringLiteral("Удалить ") + type + QStringLiteral(" ID:247"));
        // The register has read access only and holds four words of text, which fills the buffer
        // fields as well.
        QVERIFY(pickRegister(w, QStringLiteral("Имя модуля")));
        // Two characters to a word, the high byte first: 0x4B58 is "KX", 0x532D "S-", 0x3136 "16"
        // and 0x4449 "DI".
        w.setDataUnit(holding(0xC8, {0x4B58, 0x532D, 0x3136, 0x4449}));
        QCOMPARE(text(w, "lbBuffStr"), QStringLiteral("KXS-16DI"));
        check("after a read");
    }
}

void tst_rtu_win::nameWithBlanks_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("dark");
    QTest::newRow("DejaVu, standard") << "DejaVu" << false;
    QTest::newRow("Arial-like 12pt, dark") << "Arial-like 12pt" << true;
}

// A map module whose name holds blanks, added from "Общий список" on a
// 1024×768 screen: its line selects it whole (its registers listed, the
// caption naming it whole), and a line the lists cut shows whole in its
// tool tip.
void tst_rtu_win::nameWithBlanks()
{
    QFETCH(QString, font);
    QFETCH(bool, dark);
    const QString failed = wholetexts::useFont(font, m_font);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // The name has blanks in the middle, so taking the type up to the first blank would find no
    // such module in the map.
    const QString type = QStringLiteral("KX-TEST-001-Модуль с очень длинным названием для проверки отображения");
    const QString map = writeTestFile(
        m_dir, QStringLiteral("blanks.xml"),
        "<MODULS>\n <Modul Name=\"KX-4AO\"/>\n <Modul Name=\"" + type.toUtf8()
            + "\">\n  <RTU Name=\"Имя модуля\" Addr=\"0x00C8\" Len=\"4\" Reg=\"4\" RW=\"2\" DataT=\"string\"/>\n"
              "  <RTU Name=\"Уставка\" Addr=\"0x0200\" Len=\"1\" Reg=\"4\" RW=\"0\" DataT=\"uint16\"/>\n"
              " </Modul>\n</MODULS>\n");
    qApp->setStyleSheet(dark ? darkStyleSheet() : QString());
    WindowFit::setFreeArea(QRect(0, 0, 1024, 768));
    RTU_Win w(map);
    PanelRecorder link(&w);
    link.answering = false;
    // One line is there before, so the new one has to be put after it, which the test checks by
    // taking the last item.
    w.setConnectList({QStringLiteral("KX-4AO ID:2")});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    ModalDialogHelper dialogs;
    // The address for the dialog that the double click opens. It has to be ready before the signal
    // is emitted.
    dialogs.answerInputInt(7);
    QListWidget *types = list(w, "listModuls");
    QListWidgetItem *typeItem = types->findItems(type, Qt::MatchExactly).value(0);
    QVERIFY(typeItem);
    emit types->itemDoubleClicked(typeItem);
    QVERIFY(dialogs.waitAnswered(1));
    QListWidget *lines = list(w, "listConnect");
    const QString line = type + QStringLiteral(" ID:7");
    QCOMPARE(lines->item(lines->count() - 1)->text(), line);
    // clickLine() finds the text in the list and adds nothing, as the line above has just proved
    // it to be there.
    clickLine(w, line);
    wholetexts::settle();

    QStringList registers;
    QListWidget *regs = list(w, "listReg");
    for (int i = 0; i < regs->count(); ++i)
        registers << regs->item(i)->text();
    // The two registers of the long named module, and no notice of an empty one: the type was
    // matched with all its blanks.
    QCOMPARE(registers, (QStringList{"0x00C8; Имя модуля;4;4;2;string", "0x0200; Уставка;1;4;0;uint16"}));
    auto *caption = child<StatusLine>(&w, "labCaption");
    // text() gives the whole caption even when less of it is drawn, so this holds at any width.
    QCOMPARE(caption->text(), QStringLiteral("Конфигуратор Modbus RTU - ") + type);
    if (caption->isElided()) {
        // The help event is made by hand, because a real tool tip would need the mouse to rest on
        // the widget. The same is done for the lists below.
        QHelpEvent help(QEvent::ToolTip, caption->rect().center(), caption->mapToGlobal(caption->rect().center()));
        QApplication::sendEvent(caption, &help);
        QCOMPARE(QToolTip::text(), caption->text());
        QToolTip::hideText();
    }

    // The lines that the lists cut at this size: each one whole in its tool tip.
    int cut = 0;
    for (QListWidget *names : {types, lines}) {
        for (int i = 0; i < names->count(); ++i) {
            QListWidgetItem *item = names->item(i);
            // The item is scrolled into view first, as the rectangle is in viewport coordinates
            // and the event below has to land on a visible row.
            names->scrollToItem(item);
            const QRect shown = names->visualItemRect(item);
            // Both edges lie inside the viewport, so the line is whole and needs no tool tip.
            if (shown.left() >= 0 && shown.right() < names->viewport()->width())
                continue;
            ++cut;
            // The middle of a wide line can lie outside the viewport, so the point is moved back
            // to the nearest visible column.
            const QPoint at(qBound(0, shown.center().x(), names->viewport()->width() - 1), shown.center().y());
            QHelpEvent help(QEvent::ToolTip, at, names->viewport()->mapToGlobal(at));
            QApplication::sendEvent(names->viewport(), &help);
            QCOMPARE(QToolTip::text(), item->text());
        }
    }
    QToolTip::hideText();
    // The long name does not fit at 1024×768 in either font.
    QVERIFY(cut >= 2);
    QVERIFY(dialogs.unexpected().isEmpty());
}

QTEST_MAIN(tst_rtu_win)
#include "tst_rtu_win.moc"
