/*
 * Runs the CANopen configurator window and its serial link against a played USB-CAN adapter on a
 * pseudo-terminal pair. Each test gets a new pair, a new adapter and its own windows; it gives the
 * adapter nodes, objects or faults, works the window by widget name, and compares the frames the
 * adapter got with the window's listing, status line and fields. A CAN frame on this line is 13
 * bytes: AE, the identifier high byte first, the data length, eight data bytes, AE. To show that
 * nothing was sent, a test sends one more harmless command and checks that it is the first frame
 * to arrive.
 */
#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QModbusClient>
#include <QPushButton>
#include <QScrollBar>
#include <QSerialPort>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "can_open.h"
#include "can_win.h"
#include "convert.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "ptypair.h"
#include "serialports.h"
#include "simprocess.h"
#include "usbcanpeer.h"
#include "windowfixture.h"

// The USB-CAN link and the CANopen configurator against a played adapter
// with its nodes on a pty pair, and the configurator's opener in the real
// main window.
class tst_canconfigurator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void linkFrames_data();
    void linkFrames();
    void abortTexts_data();
    void abortTexts();
    void everyAbortCodeTold();
    void requestFrames_data();
    void requestFrames();
    void readReplies_data();
    void readReplies();
    void foreignFramesChangeNothing();
    void sdoOutcomes_data();
    void sdoOutcomes();
    void requestCutShort();
    void longObject_data();
    void longObject();
    void valueField_data();
    void valueField();
    void writeSizes_data();
    void writeSizes();
    void lateAnswers_data();
    void lateAnswers();
    void nodeEntries_data();
    void nodeEntries();
    void groupCommandsAsk_data();
    void groupCommandsAsk();
    void search_data();
    void search();
    void namePass();
    void namePassPastLongObject();
    void listingFollowsNewestLine();
    void noPortName();
    void lssNodeId_data();
    void lssNodeId();
    void lssBitRate_data();
    void lssBitRate();
    void lssOutcomes_data();
    void lssOutcomes();
    void dictionarySelection_data();
    void dictionarySelection();
    void dictionaryModuleAndExpansion();
    void keysChooseObject_data();
    void keysChooseObject();
    void malformedDictionary();
    void dictionaryNotOpened_data();
    void dictionaryNotOpened();
    void closedPortRefused_data();
    void closedPortRefused();
    void heldAndLostPort();
    void listingUsesTheWidth();
    void openerFromMenu();

private:
    CAN_Win *newWin(const QString &file = QString());
    bool openPort(CAN_Win *win);

    // Holds the dictionaries and the settings of the whole run and is removed with the test
    // object, so nothing is left on the disk.
    QTemporaryDir m_dir;
    QString m_dictionary;
    // The pair and the adapter are renewed for each data row. The adapter holds one end of the
    // pair, so it is deleted before the pair.
    PtyPair *pty = nullptr;
    UsbCanPeer *can = nullptr;
    // Owns the windows made by newWin(); cleanup() deletes them, so a test that stops at a failed
    // check leaves no window behind.
    QList<CAN_Win *> m_wins;
};

namespace {

// The entries cover the cases the tests need: separators inside names ("Set_point", "Code;Rev"), a
// lower-case mode, type names in both styles (int16 and INTEGER32), a type without a known size
// (domain) and a record with subindexes. The tests find entries by their full text and count ten
// objects, so a change here must be carried into them.
const char Dictionary[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Dictionary>
  <Modul Name="KXS-16DI-CAN">
    <ObjFunc ObjIndex="1008h" ObjName="Device name" Mode="RO" DataType="string" ObjMap="no"/>
    <ObjFunc ObjIndex="1017h" ObjName="Heartbeat" Mode="RW" DataType="uint16" ObjMap="no"/>
    <ObjFunc ObjIndex="1018h" ObjName="Identity" Mode="RO" DataType="record" ObjMap="no">
      <SubFunc SubIndex="01h" SubName="Vendor ID" Mode="RO" DataType="uint32" ObjMap="no"/>
      <SubFunc SubIndex="02h" SubName="Code;Rev" Mode="WO" DataType="uint32" ObjMap="no"/>
    </ObjFunc>
    <ObjFunc ObjIndex="2000h" ObjName="Set_point" Mode="RW" DataType="int16" ObjMap="yes"/>
    <ObjFunc ObjIndex="2001h" ObjName="Filter" Mode="rw" DataType="uint8" ObjMap="no"/>
    <ObjFunc ObjIndex="2002h" ObjName="Gain" Mode="RW" DataType="real32" ObjMap="no"/>
    <ObjFunc ObjIndex="2003h" ObjName="Mode" Mode="RW" DataType="uint8" ObjMap="no"/>
    <ObjFunc ObjIndex="2004h" ObjName="Raw" Mode="RW" DataType="domain" ObjMap="no"/>
    <ObjFunc ObjIndex="2005h" ObjName="Counter" Mode="RW" DataType="UNSIGNED32" ObjMap="no"/>
    <ObjFunc ObjIndex="2006h" ObjName="Offset" Mode="RW" DataType="INTEGER32" ObjMap="no"/>
  </Modul>
</Dictionary>
)";

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Returns the exchange log as it stands now. Lines start with a tag: "RD: " and "WR: " for frames
// sent, "RS: " for frames received, "ER: " for failures; the tests filter on these.
QStringList listing(CAN_Win *win)
{
    QStringList lines;
    auto *list = child<QListWidget>(win, "listWidget");
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

QStringList listItems(QListWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// Reads the text of a line edit, a label or a button through one call. An unknown name gives a
// warning and an empty string, so a check that expects an empty field would still pass: look for
// the warning when a name changes.
QString text(CAN_Win *win, const char *name)
{
    QObject *o = win->findChild<QObject *>(QLatin1String(name));
    if (auto *e = qobject_cast<QLineEdit *>(o))
        return e->text();
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    if (auto *b = qobject_cast<QPushButton *>(o))
        return b->text();
    qWarning() << "no text field" << name;
    return QString();
}

// Walks the whole tree, children of collapsed entries included, and returns the first entry whose
// text is the same in full. Gives null, with a warning, when there is none.
QTreeWidgetItem *entry(CAN_Win *win, const QString &entryText)
{
    for (QTreeWidgetItemIterator it(child<QTreeWidget>(win, "treeWidget")); *it; ++it) {
        if ((*it)->text(0) == entryText)
            return *it;
    }
    qWarning() << "no tree entry" << entryText;
    return nullptr;
}

// Sends the tree's click signal itself, so the window need not be shown nor the entry visible. The
// tree's current entry is not moved by this; tests that depend on it use real mouse clicks.
void select(CAN_Win *win, const QString &entryText)
{
    emit child<QTreeWidget>(win, "treeWidget")->itemClicked(entry(win, entryText), 0);
}

void click(CAN_Win *win, const QString &button)
{
    child<QPushButton>(win, button)->click();
}

// Counts over the whole listing, so a caller that wants the time-outs of one request compares the
// count before and after it.
int timeOuts(CAN_Win *win)
{
    return listing(win).filter(QStringLiteral("ER: Нет ответа")).size();
}

// Sends a request with `send` and waits for its end; a node's answer that a
// loaded machine held up past the time-out is tried again, three times at
// most (each try after the late answer came, or could come no more).
// False when no try was answered in time.
bool answeredInTime(CAN_Win *win, const std::function<void()> &send)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Taken before sending, since the listing may already hold time-outs of earlier requests
        // or tries.
        const int before = timeOuts(win);
        send();
        // Waiting for its answer, or held back for an earlier one's.
        if (!QTest::qWaitFor([win] { return !text(win, "lbStatus").contains(QStringLiteral("ожидание")); }, 20000))
            return false;
        // The wait is over and no new time-out line came, so the request was answered. A refusal
        // by the node counts as an answer too.
        if (timeOuts(win) == before)
            return true;
    }
    return false;
}

// When each "WR: " line came into the window's exchange log, in turn, on
// the test's clock. The window logs a frame as it writes it, so the gaps
// between its writes are read here rather than from when the peer read
// them: a loaded machine may hold bytes up on their way, and a frame held
// up shortens the gap after it.
class WrittenTimes
{
public:
    explicit WrittenTimes(CAN_Win *win)
    {
        clock.start();
        auto *list = child<QListWidget>(win, "listWidget");
        // The handler captures this object, so the connection is tied to the owner member: it ends
        // with the recorder, even when the window lives on and logs more lines.
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &owner,
                         [this, list](const QModelIndex &, int first, int last) {
                             // Rows inserted together are reported by one signal as a range, so
                             // each row from first to last is looked at.
                             for (int row = first; row <= last; ++row)
                                 if (list->item(row)->text().startsWith(QLatin1String("WR: ")))
                                     times << clock.elapsed();
                         });
    }
    // Milliseconds since this object was made. Just the differences between entries are used.
    QList<qint64> times;

private:
    QObject owner;
    QElapsedTimer clock;
};

} // namespace

void tst_canconfigurator::initTestCase()
{
    // Resources have to be registered before the first window that uses them is made.
    kxInitResources();
    QVERIFY(m_dir.isValid());
    // Keeps settings written during the run in the temporary folder, away from those of the person
    // running the tests.
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    m_dictionary = m_dir.filePath(QStringLiteral("canopen.xml"));
    QFile file(m_dictionary);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when the local object goes at the end of this function,
    // before any window reads it.
    file.write(Dictionary);
}

void tst_canconfigurator::init()
{
    // Hides the ports of the machine, so the window's list holds just the pair added below and the
    // tests do not depend on the hardware present.
    useAddedSerialPortsOnly();
    pty = new PtyPair;
    QVERIFY2(pty->open(), qPrintable(pty->errorString()));
    // The window opens the program end of the pair; the played adapter holds the other end.
    addSerialPortName(pty->programEnd());
    can = new UsbCanPeer;
    QVERIFY2(can->open(pty->simEnd()), qPrintable(can->errorString()));
}

void tst_canconfigurator::cleanup()
{
    // Windows go first, because they may still have the port open. Then the adapter leaves its
    // end, and the pair goes last.
    qDeleteAll(m_wins);
    // Without this the next cleanup would delete the same windows again.
    m_wins.clear();
    delete can;
    can = nullptr;
    delete pty;
    pty = nullptr;
    useSystemSerialPorts();
}

CAN_Win *tst_canconfigurator::newWin(const QString &file)
{
    // An empty name stands for the standard dictionary here. A test that needs a window with truly
    // no file name has to construct it itself, as dictionaryNotOpened() does.
    auto *win = new CAN_Win(file.isEmpty() ? m_dictionary : file);
    m_wins << win;
    return win;
}

bool tst_canconfigurator::openPort(CAN_Win *win)
{
    // The same button opens and closes, so call this with the port closed: on an open port it
    // would close it and return false. The caption tells whether the open worked.
    click(win, QStringLiteral("btOpen"));
    return text(win, "btOpen") == QStringLiteral("Закрыть порт");
}

// ---- the link --------------------------------------------------------------

void tst_canconfigurator::linkFrames_data()
{
    QTest::addColumn<QList<SerialPeer::Piece>>("pieces");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QList<QByteArray>>("dropped");

    // An SDO answer of node 5: identifier 585, eight data bytes, command 43, index 1008 low byte
    // first, subindex 00, then the value "ABCD".
    const QByteArray a = hex("AE0585084308100041424344AE");
    const QByteArray b = hex("AE0705010000000000000000AE");
    QTest::newRow("whole") << QList<SerialPeer::Piece>{{0, a}} << QList<QByteArray>{a} << QList<QByteArray>{};
    // The two parts come 80 ms apart and must still make one frame, with nothing reported as
    // dropped.
    QTest::newRow("7 + 6 bytes") << QList<SerialPeer::Piece>{{0, a.left(7)}, {80, a.mid(7)}}
                                 << QList<QByteArray>{a} << QList<QByteArray>{};
    QTest::newRow("two in one write") << QList<SerialPeer::Piece>{{0, a + b}} << QList<QByteArray>{a, b}
                                      << QList<QByteArray>{};
    // Bytes before a start marker are skipped without a word: they give neither a frame nor a
    // dropped piece.
    QTest::newRow("bytes before the start") << QList<SerialPeer::Piece>{{0, hex("F104F10102") + a}}
                                            << QList<QByteArray>{a} << QList<QByteArray>{};
    // Thirteen bytes that start with AE but end with 0C. They are no frame, and the link has to
    // find the next AE instead of taking the following frame out of step.
    QTest::newRow("no end marker, then a frame")
        << QList<SerialPeer::Piece>{{0, hex("AE0102030405060708090A0B0C") + a}} << QList<QByteArray>{a}
        << QList<QByteArray>{};
    // Five bytes of a frame that never goes on. They are reported as dropped, and must not be
    // joined to the marker frame sent later in the test.
    QTest::newRow("piece left incomplete") << QList<SerialPeer::Piece>{{0, a}, {0, hex("AE07050100")}}
                                           << QList<QByteArray>{a} << QList<QByteArray>{hex("AE07050100")};
}

void tst_canconfigurator::linkFrames()
{
    QFETCH(QList<SerialPeer::Piece>, pieces);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QList<QByteArray>, dropped);

    CAN_Open link;
    QVERIFY2(link.openPort(pty->programEnd()), qPrintable(link.errorString()));
    QList<QByteArray> got, lost;
    connect(&link, &CAN_Open::frameReceived, [&](const QByteArray &f) { got << f; });
    connect(&link, &CAN_Open::pieceDropped, [&](const QByteArray &f) { lost << f; });
    // The adapter writes the pieces with the given gaps, so the link meets the same splits as on a
    // real line.
    for (const SerialPeer::Piece &piece : pieces)
        can->write(piece.bytes, piece.gapMs);
    QTRY_COMPARE(got, frames);
    QTRY_COMPARE(lost, dropped);
    // Nothing more comes of it later.
    const QByteArray marker = hex("AE000001FF00000000000000AE");
    // A whole frame sent last. It must arrive alone and intact: leftovers of the earlier pieces
    // would spoil it or add to the dropped list.
    can->write(marker);
    QTRY_COMPARE(got, frames + QList<QByteArray>{marker});
    QCOMPARE(lost, dropped);
}

void tst_canconfigurator::abortTexts_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("text");

    // The abort code is the last four data bytes, low byte first: 00 00 02 06 is read as
    // 0x06020000.
    QTest::newRow("06020000") << hex("AE0585088000100000000206AE") << "Объект не существует";
    QTest::newRow("06040043") << hex("AE0585088000100043000406AE") << "Общая несовместимость параметров";
    QTest::newRow("08000023") << hex("AE0585088000100023000008AE")
                              << "Не удалось динамически сгенерировать объектный словарь или нет объектного словаря";
    QTest::newRow("06070012") << hex("AE0585088000100012000706AE")
                              << "Неподходящий тип данных: длина сервисного параметра слишком велика";
    QTest::newRow("not in the table") << hex("AE0585088000100000000009AE") << "Неизвестный код ошибки 0x09000000";
    // The frame is cut off before the code. The missing bytes count as zero, so the text names
    // code 0x00000000 and nothing is read past the end.
    QTest::newRow("eight bytes") << hex("AE05850880001000") << "Неизвестный код ошибки 0x00000000";
}

void tst_canconfigurator::abortTexts()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, text);
    QCOMPARE(CAN_Open::getErrorStr(frame), text);
}

// Every abort code of the SDO protocol has a Russian text of its own.
void tst_canconfigurator::everyAbortCodeTold()
{
    const quint32 codes[] = {0x05030000, 0x05040000, 0x05040001, 0x05040002, 0x05040003, 0x05040004, 0x05040005,
                             0x06010000, 0x06010001, 0x06010002, 0x06020000, 0x06040041, 0x06040042, 0x06040043,
                             0x06040047, 0x06060000, 0x06070010, 0x06070012, 0x06070013, 0x06090011, 0x06090030,
                             0x06090031, 0x06090032, 0x06090036, 0x060A0023, 0x08000000, 0x08000020, 0x08000021,
                             0x08000022, 0x08000023, 0x08000024};
    // The fallback text for unknown codes starts with a Russian capital as well, so the check
    // below has to exclude it by its first word.
    const QRegularExpression russian(QStringLiteral("^[А-Я]"));
    QSet<QString> texts;
    for (quint32 code : codes) {
        const QString text = CAN_Open::errorText(code);
        QVERIFY2(russian.match(text).hasMatch() && !text.startsWith(QStringLiteral("Неизвестный")),
                 qPrintable(QString::number(code, 16) + QLatin1Char(' ') + text));
        texts << text;
    }
    // The set keeps one copy of equal texts, so the sizes agree when no two codes share a text.
    QCOMPARE(texts.size(), int(std::size(codes)));
}

// ---- requests --------------------------------------------------------------

void tst_canconfigurator::requestFrames_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QStringList>("lines");   // the first lines of the listing

    // Command 40 asks for an upload. The listing puts the object's index before the frame, and the
    // answer follows on a line of its own.
    QTest::newRow("read 1008/0") << "btRead" << false << QList<QByteArray>{hex("AE0605084008100000000000AE")}
                                 << QStringList{"RD: 1008 AE0605084008100000000000AE",
                                                "RS: AE0585084308100041424344AE"};
    // The four value bytes 6C 6F 61 64 spell "load", written to object 1011 subindex 01. The node
    // confirms with command 60.
    QTest::newRow("restore defaults") << "btLoadPar" << true
                                      << QList<QByteArray>{hex("AE060508221110016C6F6164AE")}
                                      << QStringList{"WR: 1011 AE060508221110016C6F6164AE",
                                                     "RS: AE0585086011100100000000AE"};
    // The same form with "save" (73 61 76 65) for object 1010 subindex 01; this one goes out
    // without a question.
    QTest::newRow("store") << "btSaveUp" << false << QList<QByteArray>{hex("AE0605082210100173617665AE")}
                           << QStringList{"WR: 1010 AE0605082210100173617665AE", "RS: AE0585086010100100000000AE"};
    // Node commands use identifier 000 with two data bytes, the command and then the node. No node
    // confirms them, so the listing has just the sent line.
    QTest::newRow("start") << "btWorkMode" << false << QList<QByteArray>{hex("AE0000020105000000000000AE")}
                           << QStringList{"WR: AE0000020105000000000000AE"};
    QTest::newRow("stop") << "btStopMode" << false << QList<QByteArray>{hex("AE0000020205000000000000AE")}
                          << QStringList{"WR: AE0000020205000000000000AE"};
    QTest::newRow("pre-operational") << "btConfMode" << false
                                     << QList<QByteArray>{hex("AE0000028005000000000000AE")}
                                     << QStringList{"WR: AE0000028005000000000000AE"};
    // A node that restarts announces itself with identifier 700 plus its number, hence the
    // received line from 705.
    QTest::newRow("reset") << "btResetMode" << false << QList<QByteArray>{hex("AE0000028105000000000000AE")}
                           << QStringList{"WR: AE0000028105000000000000AE",
                                          "RS: AE0705010000000000000000AE"};
    // Three bytes for the adapter itself, not a CAN frame, and listed under a tag of their own.
    QTest::newRow("adapter bit rate") << "btUSBSpeed" << true << QList<QByteArray>{hex("F104F1")}
                                      << QStringList{"Speed USB_CAN: F104F1"};
}

void tst_canconfigurator::requestFrames()
{
    QFETCH(QString, button);
    QFETCH(bool, asks);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QStringList, lines);

    can->addNode(5);
    can->setObject(5, 0x1008, 0, "ABCD");
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    // Chosen for every row, though just the read depends on it. The other rows show that their
    // frames do not follow the selected object.
    select(win, QStringLiteral("1008h_Device name_RO_string_no"));
    ModalDialogHelper dialogs;
    if (asks)
        dialogs.answerMessageBox(QMessageBox::Yes);
    click(win, button);
    QTRY_COMPARE(can->frames(), sent);
    QTRY_VERIFY(listing(win).size() >= lines.size());
    // Compares the first lines only, since rows differ in what may follow them.
    QCOMPARE(listing(win).mid(0, lines.size()), lines);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_canconfigurator::readReplies_data()
{
    QTest::addColumn<QByteArray>("value");      // the object's value; empty: it aborts
    QTest::addColumn<quint32>("abort");
    QTest::addColumn<int>("delivery");
    QTest::addColumn<QStringList>("fields");    // edValue, edHex, edStr, edFloat
    QTest::addColumn<QString>("error");         // the "ER: " line, if any

    const QStringList unread{"", "", "", ""};
    // The same four bytes in four views: 41 42 43 44 with the low byte first is 0x44434241, in
    // decimal 1145258561, as text "ABCD", as a 32-bit float 781.035.
    QTest::newRow("four bytes") << QByteArray("ABCD") << 0u << int(UsbCanPeer::Whole)
                                << QStringList{"1145258561", "0x44434241", "ABCD", "781.035"} << QString();
    QTest::newRow("split 7 + 6") << QByteArray("ABCD") << 0u << int(UsbCanPeer::Split)
                                 << QStringList{"1145258561", "0x44434241", "ABCD", "781.035"} << QString();
    // The answer's command byte tells that two bytes are valid: 34 12 gives 0x1234, which is 4660.
    // The text view shows "4" for 34 and leaves out the control character 12.
    QTest::newRow("two bytes by the size bits")
        << QByteArray("\x34\x12") << 0u << int(UsbCanPeer::Whole)
        << QStringList{"4660", "0x00001234", "4", "6.53005e-42"} << QString();
    QTest::newRow("abort 06020000") << QByteArray() << 0x06020000u << int(UsbCanPeer::Whole) << unread
                                    << "ER: Объект не существует";
    QTest::newRow("abort 06040043") << QByteArray() << 0x06040043u << int(UsbCanPeer::Whole) << unread
                                    << "ER: Общая несовместимость параметров";
    // A code missing from the table is shown in hexadecimal, so the user still has something to
    // look up.
    QTest::newRow("abort, unknown code") << QByteArray() << 0x0BADC0DEu << int(UsbCanPeer::Whole) << unread
                                         << "ER: Неизвестный код ошибки 0x0BADC0DE";
}

void tst_canconfigurator::readReplies()
{
    QFETCH(QByteArray, value);
    QFETCH(quint32, abort);
    QFETCH(int, delivery);
    QFETCH(QStringList, fields);
    QFETCH(QString, error);

    can->addNode(5);
    // An empty value marks the rows in which the node refuses the object with the given code.
    if (value.isEmpty())
        can->setAbort(5, 0x1008, 0, abort);
    else
        can->setObject(5, 0x1008, 0, value);
    can->setDelivery(UsbCanPeer::Delivery(delivery));
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    select(win, QStringLiteral("1008h_Device name_RO_string_no"));
    click(win, QStringLiteral("btRead"));
    // Exactly one received line: an answer split into 7 + 6 bytes must be joined before it is
    // listed.
    QTRY_VERIFY(listing(win).filter(QStringLiteral("RS: ")).size() == 1);
    const auto shown = [win] {
        return QStringList{text(win, "edValue"), text(win, "edHex"), text(win, "edStr"), text(win, "edFloat")};
    };
    const QString failed = QStringLiteral("Узел 5, объект 1008 sub 00: чтение не выполнено: %1");
    if (!error.isEmpty()) {
        // mid(4) takes off the "ER: " tag, as the status line tells the same reason after the node
        // and the object.
        QTRY_COMPARE(listing(win).last(), error);
        QCOMPARE(text(win, "lbStatus"), failed.arg(error.mid(4)));
    }
    QCOMPARE(shown(), fields);
    // The answer closed the request: the only time-out to come is that of
    // a later, unanswered request, and the reply was handled once. That
    // failure leaves nothing of the value read before.
    can->setSilent(true);
    // With the node silent this second read has to time out. If the first request were still open,
    // a second time-out line would appear as well.
    click(win, QStringLiteral("btRead"));
    QTRY_COMPARE_WITH_TIMEOUT(listing(win).last(), QStringLiteral("ER: Нет ответа"), 5000);
    QCOMPARE(listing(win).filter(QStringLiteral("ER: Нет ответа")).size(), 1);
    QCOMPARE(listing(win).filter(QStringLiteral("RS: ")).size(), 1);
    QCOMPARE(shown(), (QStringList{"", "", "", ""}));
    QCOMPARE(text(win, "lbStatus"), failed.arg("Нет ответа"));
}

void tst_canconfigurator::foreignFramesChangeNothing()
{
    can->addNode(5);
    // The node gives no answer, so whatever closes the request too early must come from the frames
    // the test writes.
    can->setSilent(true);
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    select(win, QStringLiteral("1008h_Device name_RO_string_no"));
    click(win, QStringLiteral("btRead"));
    QTRY_COMPARE(can->frames().size(), 1);

    const QList<QByteArray> foreign{
        hex("AE0705010000000000000000AE"),   // boot-up of node 5
        hex("AE0085081000000000000000AE"),              // emergency
        hex("AE0586084308100041424344AE"),              // node 6
        hex("AE0585084309100041424344AE"),              // another index
        hex("AE0585084308100141424344AE"),              // another subindex
        hex("AE0585086008100000000000AE"),              // write acknowledgement
        hex("AE0585084109100011000000AE"),              // segmented start, another index
    };
    QByteArray bytes;
    for (const QByteArray &f : foreign)
        bytes += f;
    // Sent as one write, so the window gets all the frames at once and has to judge them one by
    // one.
    can->write(bytes);
    // All of them are listed, as the log shows the whole traffic; being listed must not make them
    // the answer to the request.
    QTRY_COMPARE(listing(win).filter(QStringLiteral("RS: ")).size(), foreign.size());
    QCOMPARE(text(win, "edValue"), QString());   // nothing read
    QCOMPARE(text(win, "edHex"), QString());
    QCOMPARE(can->frames().size(), 1);   // no abort for another's transfer

    // Unanswered: one time-out line.
    QTRY_COMPARE_WITH_TIMEOUT(listing(win).last(), QStringLiteral("ER: Нет ответа"), 5000);
    QCOMPARE(listing(win).filter(QStringLiteral("ER: ")).size(), 1);
    QCOMPARE(text(win, "edValue"), QString());
}

void tst_canconfigurator::sdoOutcomes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<quint32>("abort");   // 0: the node is silent
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QString>("done");
    QTest::addColumn<QString>("reply");

    // A write without an answer may still have been carried out, so its text says so. A read that
    // times out changes nothing in the node and is simply told as failed.
    const QString unconfirmed =
        QStringLiteral("Узел 5, объект %1 sub 01: запись не подтверждена, нет ответа: узел мог её выполнить");
    QTest::newRow("store, silent") << "btSaveUp" << 0u << unconfirmed.arg("1010") << "Узел 5: параметры сохранены"
                                   << "RS: AE0585086010100100000000AE";
    QTest::newRow("restore, silent") << "btLoadPar" << 0u << unconfirmed.arg("1011")
                                     << "Узел 5: параметры по умолчанию восстановлены"
                                     << "RS: AE0585086011100100000000AE";
    QTest::newRow("write, silent")
        << "btWrite" << 0u
        << "Узел 5, объект 1017 sub 00: запись не подтверждена, нет ответа: узел мог её выполнить"
        << "Узел 5, объект 1017 sub 00: записано 0x07D0" << "RS: AE0585086017100000000000AE";
    // Here the node does answer and refuses, so the outcome is certain and the line gives the
    // node's reason.
    QTest::newRow("write, refused") << "btWrite" << 0x06010002u
                                    << "Узел 5, объект 1017 sub 00: запись не выполнена: Попытка записи объекта "
                                       "доступного только для чтения"
                                    << "Узел 5, объект 1017 sub 00: записано 0x07D0"
                                    << "RS: AE0585086017100000000000AE";
    // Value 1000 is 0x03E8, sent low byte first as E8 03. Command 4B marks an answer with two
    // valid bytes.
    QTest::newRow("read, silent") << "btRead" << 0u << "Узел 5, объект 1017 sub 00: чтение не выполнено: Нет ответа"
                                  << "Узел 5, объект 1017 sub 00: считано 0x03E8"
                                  << "RS: AE0585084B171000E8030000AE";
}

// Each request says how it ended, in place of what the line said before: a
// node that fails, then answers.
void tst_canconfigurator::sdoOutcomes()
{
    QFETCH(QString, button);
    QFETCH(quint32, abort);
    QFETCH(QString, failed);
    QFETCH(QString, done);
    QFETCH(QString, reply);

    can->addNode(5);
    // The abort is set on object 1017 alone; the silent rows cover store and restore too, which go
    // to objects 1010 and 1011 whatever is selected.
    if (abort)
        can->setAbort(5, 0x1017, 0, abort);
    else
        can->setSilent(true);
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    select(win, QStringLiteral("1017h_Heartbeat_RW_uint16_no"));
    // 2000 is 0x07D0, the value the write rows expect to see confirmed. The other rows leave it
    // unused.
    QTest::keyClicks(child<QLineEdit>(win, "edValue"), QStringLiteral("2000"));
    auto *pressed = child<QPushButton>(win, button);
    ModalDialogHelper dialogs;
    // Queues the Yes anew for each press, because the restore asks every time and answeredInTime()
    // may press more than once.
    const auto press = [&] {
        if (button == QLatin1String("btLoadPar"))
            dialogs.answerMessageBox(QMessageBox::Yes);
        pressed->click();
    };

    // Gathers over all tries whether the button was disabled right after the press.
    bool held = true;   // one request at a time
    const auto pressHeld = [&] {
        press();
        held = held && !pressed->isEnabled();
    };
    if (abort) {
        // A refusal that comes late is tried again, since a time-out would give another text than
        // the row expects.
        QVERIFY(answeredInTime(win, pressHeld));
    } else {
        pressHeld();
        // Here the time-out is the outcome wanted, so the button is pressed once and no retry is
        // made.
        QTRY_VERIFY_WITH_TIMEOUT(timeOuts(win) == 1, 10000);
    }
    QVERIFY(held);
    QCOMPARE(text(win, "lbStatus"), failed);
    QVERIFY(pressed->isEnabled());
    // section() with index 2 drops the object and the words "not done", leaving the node's reason.
    // The listing shows that reason, or the plain no-answer line for a silent node.
    QCOMPARE(listing(win).last(), abort ? QStringLiteral("ER: ") + failed.section(QStringLiteral(": "), 2)
                                        : QStringLiteral("ER: Нет ответа"));

    can->setSilent(false);
    can->setObject(5, 0x1017, 0, hex("E803"));   // takes writes, clears the abort
    // After a time-out the window may hold this request back until the old answer can come no
    // more, so the wait is longer than that of a single request.
    QVERIFY(answeredInTime(win, press));
    QCOMPARE(text(win, "lbStatus"), done);
    QCOMPARE(listing(win).last(), reply);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// A request still waiting when the port closes is told cut short; a write
// may have been done.
void tst_canconfigurator::requestCutShort()
{
    can->addNode(5);
    can->setSilent(true);
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    // The node is silent, so this store is sure to be waiting when the port closes.
    click(win, QStringLiteral("btSaveUp"));
    click(win, QStringLiteral("btOpen"));   // before any time-out could come
    QCOMPARE(text(win, "lbStatus"), QStringLiteral("Закрытие порт; Узел 5, объект 1010 sub 01: запись не "
                                                   "подтверждена, порт закрыт до ответа: узел мог её выполнить"));
    // The close has to free the buttons as well; no time-out will come to do it any more.
    QVERIFY(child<QPushButton>(win, "btSaveUp")->isEnabled());

    // So is an LSS sequence: what it had sent may have been taken.
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edNewID")->setText(QStringLiteral("7"));
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Yes);
    click(win, QStringLiteral("btWrID"));
    QVERIFY(dialogs.waitAnswered());
    // Closed right after the question is answered, while the sequence still has steps to go.
    click(win, QStringLiteral("btOpen"));
    QCOMPARE(text(win, "lbStatus"), QStringLiteral("Закрытие порт; Изменение ID на 7: не завершено: модули могли "
                                                   "принять часть изменений"));
    QVERIFY(child<QPushButton>(win, "btWrID")->isEnabled());
}

void tst_canconfigurator::longObject_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("initiate");   // the node's answer
    QTest::addColumn<QByteArray>("abort");      // the frame that ends its transfer
    QTest::addColumn<QString>("reason");

    // Command 40 starts a transfer in segments without giving a length, so the reason can only say
    // "longer than 4 bytes". The abort carries 0x08000000, low byte first.
    QTest::newRow("size not told") << "1008h_Device name_RO_string_no" << hex("AE0585084008100000000000AE")
                              << hex("AE0605088008100000000008AE") << "";
    // Command 41 gives the length in the last four bytes: 0C 00 00 00 is 12.
    QTest::newRow("12 bytes, size told") << "1008h_Device name_RO_string_no"
                                         << hex("AE058508410810000C000000AE") << hex("AE0605088008100000000008AE")
                                         << "объект длиной 12 байт, читаются объекты до 4 байт";
    // Length 16 in hexadecimal is 22, which takes another Russian plural than 12. The abort must
    // name subindex 01, not 00.
    QTest::newRow("22 bytes, subindex 01") << "01h;Vendor ID;RO;uint32;no" << hex("AE0585084118100116000000AE")
                                           << hex("AE0605088018100100000008AE")
                                           << "объект длиной 22 байта, читаются объекты до 4 байт";
    // Three bytes would fit into one frame, yet the node chose segments. The reason therefore
    // names the way of transfer and not just the length.
    QTest::newRow("3 bytes by segments") << "1008h_Device name_RO_string_no"
                                         << hex("AE0585084108100003000000AE") << hex("AE0605088008100000000008AE")
                                         << "объект длиной 3 байта передаётся по сегментам, читаются объекты до 4 "
                                            "байт одним кадром";
}

// A node that answers an upload with a segmented transfer has answered: the
// request ends at once, the node's transfer is aborted, and the object's
// size is told.
void tst_canconfigurator::longObject()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, initiate);
    QFETCH(QByteArray, abort);
    QFETCH(QString, reason);
    // The row without a length has its reason filled in here, as the text is the same but for the
    // missing number.
    if (reason.isEmpty())
        reason = QStringLiteral("объект длиннее 4 байт, читаются объекты до 4 байт");

    can->addNode(5);
    // Keeps the played node from answering by itself; the test writes the opening of the segmented
    // transfer in its place.
    can->setSilent(true);
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    select(win, entry);
    // Puts something in the value field first, so that the empty field checked at the end shows
    // that the failed read cleared it.
    QTest::keyClicks(child<QLineEdit>(win, "edValue"), QStringLiteral("1"));
    QVERIFY(answeredInTime(win, [&] {
        // Each try starts with no frames, so the wait below sees the request of this try, and one
        // abort is counted at the end.
        can->clear();
        click(win, QStringLiteral("btRead"));
        QVERIFY(QTest::qWaitFor([&] { return !can->frames().isEmpty(); }, 10000));
        can->write(initiate);
    }));
    QTRY_VERIFY(can->frames().contains(abort));
    // One abort and no more: a second could hit a transfer that the node has started since.
    QCOMPARE(can->frames().count(abort), 1);
    const QString object = QStringLiteral("Узел 5, объект %1 sub %2: ")
                               .arg(QString::number(win->objectIndex(), 16).toUpper())
                               .arg(win->objectSubIndex(), 2, 10, QLatin1Char('0'));
    QCOMPARE(text(win, "lbStatus"), object + QStringLiteral("чтение не выполнено: ") + reason);
    const QStringList lines = listing(win);
    const int told = lines.indexOf("ER: " + reason);
    // Greater than 0, not just found, since the line before it is read next.
    QVERIFY(told > 0);
    // The order is fixed: the node's answer, the reason, then the abort the window sent.
    QCOMPARE(lines.mid(told - 1, 3),
             (QStringList{"RS: " + QString::fromLatin1(initiate.toHex().toUpper()), "ER: " + reason,
                          "WR: " + QString::fromLatin1(abort.toHex().toUpper())}));
    QCOMPARE(text(win, "edValue"), QString());
    QCOMPARE(text(win, "edFloat"), QString());
    QVERIFY(child<QPushButton>(win, "btRead")->isEnabled());   // ended, not waited out
}

void tst_canconfigurator::valueField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("hexText");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<QString>("floatText");
    QTest::addColumn<QByteArray>("written");   // empty: Write refused

    // 1.5 is 0x3FC00000 as a 32-bit float, sent low byte first as 00 00 C0 3F. Of these bytes only
    // 3F is a printable ASCII character, the "?" of the text view.
    QTest::newRow("float") << "1.5" << "0x3FC00000" << "?" << "1.5" << hex("0000C03F");
    QTest::newRow("float, decimal comma") << "1,5" << "0x3FC00000" << "?" << "1.5" << hex("0000C03F");
    // A whole number is sent as its bits even though the object is a real32: 0x40490FDB goes out
    // as it is, and just the float view reads it as 3.14159. The bytes 49 and 40 give the text
    // "I@".
    QTest::newRow("integer") << "1078530011" << "0x40490FDB" << "I@" << "3.14159" << hex("DB0F4940");
    // Minus one and 4294967295 have the same 32 bits, so both rows expect the same views and the
    // same bytes; as a float these bits are no number.
    QTest::newRow("minus one") << "-1" << "0xFFFFFFFF" << "" << "nan" << hex("FFFFFFFF");
    QTest::newRow("largest") << "4294967295" << "0xFFFFFFFF" << "" << "nan" << hex("FFFFFFFF");
    QTest::newRow("text") << "ABCD" << "" << "" << "" << QByteArray();
    QTest::newRow("letters") << "abc" << "" << "" << "" << QByteArray();
    // One above the largest unsigned and, in the next row, one below the smallest signed 32-bit
    // value. Both must be refused, not cut down to 32 bits.
    QTest::newRow("above 32 bits") << "4294967296" << "" << "" << "" << QByteArray();
    QTest::newRow("below 32 bits") << "-2147483649" << "" << "" << "" << QByteArray();
}

void tst_canconfigurator::valueField()
{
    QFETCH(QString, typed);
    QFETCH(QString, hexText);
    QFETCH(QString, strText);
    QFETCH(QString, floatText);
    QFETCH(QByteArray, written);

    can->addNode(5);
    // Four bytes that show something in each view, so a view that kept the read value would be
    // noticed.
    can->setObject(5, 0x2002, 0, "ABCD");
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    select(win, QStringLiteral("2002h_Gain_RW_real32_no"));
    // The views show what was read, then follow what is typed: no view
    // keeps the read value beside a typed one. Float is a view only.
    QVERIFY(answeredInTime(win, [win] { click(win, QStringLiteral("btRead")); }));
    QCOMPARE(text(win, "edFloat"), QStringLiteral("781.035"));
    QVERIFY(child<QLineEdit>(win, "edFloat")->isReadOnly());
    auto *value = child<QLineEdit>(win, "edValue");
    value->clear();
    QTest::keyClicks(value, typed);
    QCOMPARE(text(win, "edHex"), hexText);
    QCOMPARE(text(win, "edStr"), strText);
    QCOMPARE(text(win, "edFloat"), floatText);
    // Forgets the frames of the read, so the counts below concern the write alone.
    can->clear();

    ModalDialogHelper dialogs;
    if (written.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    click(win, QStringLiteral("btWrite"));
    if (written.isEmpty()) {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.texts(), QStringList{"Неверное значение данных"});
        // Nothing went out: the next frame the adapter sees is the marker's.
        click(win, QStringLiteral("btWorkMode"));
        QTRY_COMPARE(can->frames().size(), 1);
        // Bytes 1 and 2 are the identifier. 0000 belongs to the node command, so no download to
        // node 5 went out before it.
        QCOMPARE(can->frames().value(0).mid(1, 2), hex("0000"));
    } else {
        QTRY_COMPARE(can->object(5, 0x2002, 0), written);
        // The request is listed once, its answer after it.
        QTRY_COMPARE(listing(win).last(), QStringLiteral("RS: AE0585086002200000000000AE"));
        const QStringList lines = listing(win);
        // The line before the answer is the request: command 23 for four bytes, index 2002 low
        // byte first, subindex 00, then the value.
        QCOMPARE(lines.at(lines.size() - 2),
                 QStringLiteral("WR: 2002 AE06050823022000") + QString::fromLatin1(written.toHex().toUpper())
                     + QStringLiteral("AE"));
    }
}

void tst_canconfigurator::writeSizes_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("held");    // what the node's object holds
    QTest::addColumn<bool>("readFirst");
    QTest::addColumn<QString>("typed");
    // Eight bytes: the command, the index low byte first, the subindex and four value bytes padded
    // with zeros. The command tells the size: 2F one byte, 2B two, 23 four.
    QTest::addColumn<QByteArray>("sent");    // the download's data bytes; empty: refused unsent
    QTest::addColumn<QString>("told");       // after "Узел 5, объект ... sub 00: "

    const QByteArray none;
    // 1000 is 0x03E8, so the value bytes are E8 03, and the two unused bytes stay zero.
    QTest::newRow("uint16 1000") << "1017h_Heartbeat_RW_uint16_no" << hex("0000") << false << "1000"
                                 << hex("2B171000E8030000") << "записано 0x03E8";
    QTest::newRow("uint16 70000") << "1017h_Heartbeat_RW_uint16_no" << hex("0000") << false << "70000" << none
                                  << "запись не отправлена: значение 70000 не помещается в объект типа uint16 "
                                     "(от 0 до 65535)";
    QTest::newRow("uint16 -1") << "1017h_Heartbeat_RW_uint16_no" << hex("0000") << false << "-1" << none
                               << "запись не отправлена: значение -1 не помещается в объект типа uint16 (от 0 до "
                                  "65535)";
    QTest::newRow("uint16 1.5") << "1017h_Heartbeat_RW_uint16_no" << hex("0000") << false << "1.5" << none
                                << "запись не отправлена: дробное значение не помещается в объект типа uint16";
    // A signed value goes out in two's complement at the object's width: -2 in 16 bits is 0xFFFE,
    // sent as FE FF.
    QTest::newRow("int16 -2") << "2000h_Set_point_RW_int16_yes" << hex("0000") << false << "-2"
                              << hex("2B002000FEFF0000") << "записано 0xFFFE";
    QTest::newRow("int16 40000") << "2000h_Set_point_RW_int16_yes" << hex("0000") << false << "40000" << none
                                 << "запись не отправлена: значение 40000 не помещается в объект типа int16 (от "
                                    "-32768 до 32767)";
    // Nothing is typed: the value read is sent back as shown. FD FF has to be read as -3 for an
    // int16; read as 65533, it would not fit on the way back.
    QTest::newRow("int16 read -3, written back") << "2000h_Set_point_RW_int16_yes" << hex("FDFF") << true << ""
                                                 << hex("2B002000FDFF0000") << "записано 0xFFFD";
    QTest::newRow("uint8 255") << "2003h_Mode_RW_uint8_no" << hex("00") << false << "255" << hex("2F032000FF000000")
                               << "записано 0xFF";
    QTest::newRow("uint8 256") << "2003h_Mode_RW_uint8_no" << hex("00") << false << "256" << none
                               << "запись не отправлена: значение 256 не помещается в объект типа uint8 (от 0 до 255)";
    QTest::newRow("int32 read -5, written back") << "2006h_Offset_RW_INTEGER32_no" << hex("FBFFFFFF") << true << ""
                                                 << hex("23062000FBFFFFFF") << "записано 0xFFFFFFFB";
    // The largest unsigned value fits this type, though it is above the signed 32-bit limit.
    QTest::newRow("UNSIGNED32 4294967295") << "2005h_Counter_RW_UNSIGNED32_no" << hex("00000000") << false
                                           << "4294967295" << hex("23052000FFFFFFFF") << "записано 0xFFFFFFFF";
    QTest::newRow("real32 1.5") << "2002h_Gain_RW_real32_no" << hex("00000000") << false << "1.5"
                                << hex("230220000000C03F") << "записано 0x3FC00000";
    // The type gives no size and nothing was read, so the window cannot tell how many bytes to
    // send and refuses.
    QTest::newRow("no size, not read") << "2004h_Raw_RW_domain_no" << hex("0000") << false << "513" << none
                                       << "запись не отправлена: размер объекта неизвестен (тип \"domain\"): "
                                          "считайте объект, чтобы узнать его размер";
    // The read gave two bytes, and this size is used for the write. 513 is 0x0201, sent as 01 02.
    QTest::newRow("no size, read 2 bytes") << "2004h_Raw_RW_domain_no" << hex("0000") << true << "513"
                                           << hex("2B04200001020000") << "записано 0x0201";
    // With the size known but not the sign, the range runs from the lowest signed to the highest
    // unsigned 16-bit value. 70000 is above both limits.
    QTest::newRow("no size, read 2 bytes, 70000") << "2004h_Raw_RW_domain_no" << hex("0000") << true << "70000"
                                                  << none
                                                  << "запись не отправлена: значение 70000 не помещается в объект "
                                                     "длиной 2 байта (от -32768 до 65535)";
}

// Write sends the object's size, and nothing the object cannot hold.
void tst_canconfigurator::writeSizes()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, held);
    QFETCH(bool, readFirst);
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    QFETCH(QString, told);

    can->addNode(5);
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    select(win, entry);
    // Taken from the window, so the played node holds its value at the very object that the
    // selected entry addresses.
    const quint16 index = win->objectIndex();
    can->setObject(5, index, 0, held);
    const QString object = QStringLiteral("Узел 5, объект %1 sub 00: ").arg(toHex(index, 4));
    // The read has two uses: it puts the value in the field for the rows that write it back, and
    // it teaches the window the size of an object whose type has none.
    if (readFirst) {
        QVERIFY(answeredInTime(win, [win] { click(win, QStringLiteral("btRead")); }));
        QVERIFY2(text(win, "lbStatus").startsWith(object + QStringLiteral("считано")),
                 qPrintable(text(win, "lbStatus")));
    }
    auto *value = child<QLineEdit>(win, "edValue");
    if (!typed.isEmpty()) {
        value->clear();
        QTest::keyClicks(value, typed);
    }
    can->clear();
    ModalDialogHelper dialogs;
    if (sent.isEmpty()) {
        dialogs.answerMessageBox(QMessageBox::Ok);
        click(win, QStringLiteral("btWrite"));
        QVERIFY(dialogs.waitAnswered());
        // The box and the status line say the same, so the reason can still be read after the box
        // is closed.
        QCOMPARE(dialogs.texts(), QStringList{object + told});
        QCOMPARE(text(win, "lbStatus"), object + told);
        // Nothing went out: the next frame the adapter sees is the marker's.
        click(win, QStringLiteral("btStopMode"));
        QTRY_COMPARE(can->frames().size(), 1);
        QCOMPARE(can->frames().value(0).mid(1, 2), hex("0000"));
        // The node's value is untouched, which a frame count alone would not prove.
        QCOMPARE(can->object(5, index, 0), held);
        return;
    }
    QVERIFY(answeredInTime(win, [win] { click(win, QStringLiteral("btWrite")); }));
    // Bytes 4 to 11 are the eight data bytes. A repeated try sends the same frame again, so
    // looking at the first is enough.
    QCOMPARE(can->frames().value(0).mid(4, 8), sent);
    QCOMPARE(text(win, "lbStatus"), object + told);
    // The node must take as many bytes as its object holds: the value bytes start at 4 within the
    // eight, and the padding after them is left out.
    QCOMPARE(can->object(5, index, 0), sent.mid(4, held.size()));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_canconfigurator::lateAnswers_data()
{
    QTest::addColumn<bool>("lost");       // the node never answers the first write
    QTest::addColumn<QString>("second");  // the button of the request after it
    QTest::addColumn<QString>("told");
    QTest::addColumn<QByteArray>("held");

    // 66 is 0x42, so the object ends as 42 00. If the refusal of 55 were taken for the answer to
    // this write, the status would tell a failure although the node had stored the value.
    QTest::newRow("refused late, then a write") << false << "btWrite" << "записано 0x0042" << hex("4200");
    // The write of 55 was refused, so the object still holds zero, and that is what the read must
    // show instead of a refusal.
    QTest::newRow("refused late, then a read") << false << "btRead" << "считано 0x0000" << hex("0000");
    // No late answer comes to release the second write, so it has to go out by itself once the
    // waiting time is over.
    QTest::newRow("never answered, then a write") << true << "btWrite" << "записано 0x0042" << hex("4200");
}

// The answer to a write that timed out, coming late, is never taken as the
// answer to the next request to the object: that one goes out once the
// late answer has come, or once it can come no more.
void tst_canconfigurator::lateAnswers()
{
    QFETCH(bool, lost);
    QFETCH(QString, second);
    QFETCH(QString, told);
    QFETCH(QByteArray, held);

    can->addNode(5);
    can->setObject(5, 0x2000, 0, hex("0000"));
    // The script concerns the first request alone: it is refused with 0x06090030, and that refusal
    // is held until releaseLate(), or not sent at all in the lost row.
    UsbCanPeer::Answer first;
    first.abort = 0x06090030;
    first.lost = lost;
    first.late = true;
    can->scriptAnswers(5, {first});
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    select(win, QStringLiteral("2000h_Set_point_RW_int16_yes"));
    auto *value = child<QLineEdit>(win, "edValue");
    QTest::keyClicks(value, QStringLiteral("55"));
    click(win, QStringLiteral("btWrite"));
    const QString object = QStringLiteral("Узел 5, объект 2000 sub 00: ");
    // Wait for the time-out first; only then is the answer still to come a late one.
    QTRY_COMPARE_WITH_TIMEOUT(text(win, "lbStatus"),
                              object + QStringLiteral("запись не подтверждена, нет ответа: узел мог её выполнить"),
                              10000);

    value->clear();
    QTest::keyClicks(value, QStringLiteral("66"));
    click(win, second);
    if (!lost) {
        // Gives the second request time to be asked for, so that the refusal arrives while it is
        // pending and not before it.
        QTest::qWait(100);
        can->releaseLate();   // the refusal of 55 comes while 66 is asked
    }
    // The long limit covers the lost row, where the request is held until the old answer can come
    // no more.
    QTRY_COMPARE_WITH_TIMEOUT(text(win, "lbStatus"), object + told, 20000);
    QCOMPARE(can->object(5, 0x2000, 0), held);
    // One frame for each request: the one held back is sent once, not sent early and then
    // repeated.
    QCOMPARE(can->frames().size(), 2);
    if (!lost) {
        // The late refusal is told in the listing as the first write's.
        QVERIFY(listing(win).contains(QStringLiteral("ER: Поздний ответ, не принят: ") + object
                                      + QStringLiteral("запись не выполнена: Значение параметра вне диапазона "
                                                       "(только для записи данных)")));
    }
}

void tst_canconfigurator::nodeEntries_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("refusal");   // empty: sent

    QTest::newRow("read, node 0") << "0" << "btRead" << "Адрес ID: от 1 до 127";
    QTest::newRow("read, node 128") << "128" << "btRead" << "Адрес ID: от 1 до 127";
    // 133 is 128 + 5, so keeping just its low seven bits would address node 5. It has to be
    // refused instead.
    QTest::newRow("read, node 133 is not node 5") << "133" << "btRead" << "Адрес ID: от 1 до 127";
    QTest::newRow("read, no number") << "x" << "btRead" << "Адрес ID: от 1 до 127";
    QTest::newRow("store, node 0") << "0" << "btSaveUp" << "Адрес ID: от 1 до 127";
    // The highest valid number. No node is added in this test, as the frame alone is checked and
    // not an answer.
    QTest::newRow("read, node 127") << "127" << "btRead" << "";
    // Zero is valid for node commands, where it means every node, but not for reads and writes,
    // which need one partner.
    QTest::newRow("NMT to all nodes") << "0" << "btWorkMode" << "";
    QTest::newRow("NMT, node 128") << "128" << "btStopMode" << "Адрес ID: от 0 до 127";
    QTest::newRow("NMT, empty") << "" << "btResetMode" << "Адрес ID: от 0 до 127";
}

void tst_canconfigurator::nodeEntries()
{
    QFETCH(QString, id);
    QFETCH(QString, button);
    QFETCH(QString, refusal);

    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    select(win, QStringLiteral("1017h_Heartbeat_RW_uint16_no"));
    child<QLineEdit>(win, "edID")->setText(id);
    ModalDialogHelper dialogs;
    if (!refusal.isEmpty())
        dialogs.answerMessageBox(QMessageBox::Ok);
    else if (id == QLatin1String("0"))
        dialogs.answerMessageBox(QMessageBox::Yes);   // every node: asked first
    click(win, button);
    if (refusal.isEmpty()) {
        QTRY_COMPARE(can->frames().size(), 1);
        // The node stands in another place in each kind of frame: byte 2, the low half of the
        // identifier 600 plus node, for a read, and byte 5, the second data byte, for a node
        // command.
        QCOMPARE(int(quint8(can->frames().value(0).at(button == "btRead" ? 2 : 5))), id.toInt());
    } else {
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.texts(), QStringList{refusal});
        // A refused entry leaves no line in the listing, so the log shows only what was really
        // sent.
        QVERIFY(listing(win).isEmpty());
    }
}

void tst_canconfigurator::groupCommandsAsk_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("done");

    // The four commands differ in the command byte alone (81, 02, 01, 80). The node byte after it
    // is 00, which addresses every node.
    const struct
    {
        const char *button;
        const char *text;
        const char *frame;
    } nmt[] = {{"btResetMode", "Перезагрузка", "AE0000028100000000000000AE"},
               {"btStopMode", "Стоп", "AE0000020200000000000000AE"},
               {"btWorkMode", "Рабочий режим", "AE0000020100000000000000AE"},
               {"btConfMode", "Режим конфигурации", "AE0000028000000000000000AE"}};
    for (const auto &row : nmt) {
        const QString text = QString::fromUtf8(row.text);
        QTest::newRow(qPrintable(QStringLiteral("%1 to every node").arg(QLatin1String(row.button))))
            << QString::fromLatin1(row.button) << "0" << "Команда NMT"
            << QStringLiteral("Внимание! Групповая команда.\r\nКоманда \"%1\" будет отправлена всем узлам сети.\r\n"
                              "Вы Уверены?")
                   .arg(text)
            << hex(row.frame) << QStringLiteral("Команда \"%1\" отправлена всем узлам").arg(text);
    }
    // The search resets the whole network and collects the nodes that announce themselves, so it
    // asks the same question as the reset button. The 5 in the node field does not narrow it; two
    // nodes are found.
    QTest::newRow("search, a reset of every node")
        << "btStart" << "5" << "Команда NMT"
        << "Внимание! Групповая команда.\r\nКоманда \"Перезагрузка\" будет отправлена всем узлам сети.\r\nВы Уверены?"
        << hex("AE0000028100000000000000AE") << "Find 2 moduls";
    QTest::newRow("restore defaults of node 5")
        << "btLoadPar" << "5" << "Параметры по умолчанию"
        << "Параметры узла 5 будут заменены параметрами по умолчанию.\r\nВы Уверены?"
        << hex("AE060508221110016C6F6164AE") << "Узел 5: параметры по умолчанию восстановлены";
}

// A command to every node, and the restore of a node's defaults, go out
// only when the user answers Yes; the status line then says they are done.
void tst_canconfigurator::groupCommandsAsk()
{
    QFETCH(QString, button);
    QFETCH(QString, node);
    QFETCH(QString, title);
    QFETCH(QString, question);
    QFETCH(QByteArray, frame);
    QFETCH(QString, done);

    can->addNode(5);
    can->addNode(7);
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    auto *id = child<QLineEdit>(win, "edID");
    id->setText(node);
    ModalDialogHelper dialogs;
    // First the refusal. Its box is also the one whose title and question are compared, before a
    // second box adds to the lists.
    dialogs.answerMessageBox(QMessageBox::No);
    click(win, button);
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{title});
    QCOMPARE(dialogs.texts(), QStringList{question});
    QVERIFY(listing(win).isEmpty());
    // Nothing went out: the next frame the adapter sees is a stop to node 5.
    id->setText(QStringLiteral("5"));
    click(win, QStringLiteral("btStopMode"));
    QTRY_COMPARE(can->frames(), QList<QByteArray>{hex("AE0000020205000000000000AE")});
    QCOMPARE(text(win, "lbStatus"), QStringLiteral("Команда \"Стоп\" отправлена узлу 5"));

    can->clear();
    // The marker above changed the node field, so the row's own node is put back for the second
    // round.
    id->setText(node);
    dialogs.answerMessageBox(QMessageBox::Yes);
    click(win, button);
    QVERIFY(dialogs.waitAnswered());
    QTRY_VERIFY(!can->frames().isEmpty());
    QCOMPARE(can->frames().first(), frame);
    // The status may change later than the first frame: the search still has to gather its nodes,
    // and the restore waits for its confirmation.
    QTRY_COMPARE_WITH_TIMEOUT(text(win, "lbStatus"), done, 15000);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// ---- search and names --------------------------------------------------------

void tst_canconfigurator::search_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("delivery");

    // The count equals the three nodes present, so the search can end with the third announcement,
    // even when one write carries two of them.
    QTest::newRow("ends at the count, two boot-ups in one write") << 3 << int(UsbCanPeer::Paired);
    // One more than there are nodes: the count cannot be reached, and the search has to end by the
    // silence after the last announcement.
    QTest::newRow("count not reached: ends at the quiet") << 4 << int(UsbCanPeer::Whole);
    QTest::newRow("count 0: ends at the quiet") << 0 << int(UsbCanPeer::Split);
}

void tst_canconfigurator::search()
{
    QFETCH(int, count);
    QFETCH(int, delivery);

    // Neither ascending nor descending, so the result below shows the nodes in the order they were
    // added, not a sorted list.
    for (int id : {5, 10, 1})
        can->addNode(id);
    can->setDelivery(UsbCanPeer::Delivery(delivery));
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QSpinBox>(win, "edModulCount")->setValue(count);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Yes);
    click(win, QStringLiteral("btStart"));
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(listing(win).value(0), QStringLiteral("Get ID: AE0000028100000000000000AE"));
    // Looked at while the search runs: other services must wait until it has ended.
    QVERIFY(!child<QPushButton>(win, "btWorkMode")->isEnabled());
    QVERIFY(!child<QPushButton>(win, "btGetName")->isEnabled());

    auto *found = child<QListWidget>(win, "mList");
    QTRY_COMPARE_WITH_TIMEOUT(listItems(found), (QStringList{"5-ID", "10-ID", "1-ID"}), 15000);
    QCOMPARE(text(win, "lbStatus"), QStringLiteral("Find 3 moduls"));
    QVERIFY(child<QPushButton>(win, "btWorkMode")->isEnabled());
    // The search is this one reset. The nodes answer it by themselves, and they are not asked one
    // by one.
    QCOMPARE(can->frames(), QList<QByteArray>{hex("AE0000028100000000000000AE")});

    // A node of the result becomes the current node.
    emit found->itemClicked(found->item(1));
    QCOMPARE(text(win, "edID"), QStringLiteral("10"));
    QCOMPARE(win->currentNode(), 10);
}

void tst_canconfigurator::namePass()
{
    can->addNode(5);
    can->addNode(10);
    can->setObject(5, 0x1008, 0, "KX5");
    can->setObject(5, 0x1009, 0, "1.02");
    can->setObject(10, 0x1008, 0, "KX10");
    // The missing second part must not lose the first: the entry becomes "10-KX10" and the pass
    // counts as gone through.
    can->setAbort(10, 0x1009, 0, 0x06020000);
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    // The pass reads objects 1008 and 1009 of its own accord. Another object is chosen here to
    // show later that the selection survives it.
    select(win, QStringLiteral("1017h_Heartbeat_RW_uint16_no"));

    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    click(win, QStringLiteral("btGetName"));   // nothing found yet
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Поиск имен"});
    QCOMPARE(dialogs.texts(), QStringList{"Список ID пуст!!!"});

    child<QSpinBox>(win, "edModulCount")->setValue(2);
    dialogs.answerMessageBox(QMessageBox::Yes);
    click(win, QStringLiteral("btStart"));
    auto *found = child<QListWidget>(win, "mList");
    QTRY_COMPARE(listItems(found), (QStringList{"5-ID", "10-ID"}));
    can->clear();

    click(win, QStringLiteral("btGetName"));
    QVERIFY(!child<QPushButton>(win, "btStart")->isEnabled());
    // The two parts are joined without a separator: "KX5" and "1.02" make "KX51.02".
    QTRY_COMPARE_WITH_TIMEOUT(listItems(found), (QStringList{"5-KX51.02", "10-KX10"}), 15000);
    // Strictly one after the other, both objects of a node before the next node; a refused object
    // does not stop the sequence.
    QCOMPARE(can->frames(), (QList<QByteArray>{hex("AE0605084008100000000000AE"),
                                               hex("AE0605084009100000000000AE"),
                                               hex("AE060A084008100000000000AE"),
                                               hex("AE060A084009100000000000AE")}));
    QVERIFY(listing(win).contains(QStringLiteral("ER: Объект не существует")));
    QVERIFY(child<QPushButton>(win, "btStart")->isEnabled());

    // A second pass shows the new answers; an unanswered object leaves an
    // empty part and the pass goes on.
    can->setObject(5, 0x1008, 0, "KY5");
    can->setSilent(true);
    click(win, QStringLiteral("btGetName"));
    // Eight in all: the four requests of the first pass and four new ones, since the frames were
    // not cleared in between.
    QTRY_COMPARE_WITH_TIMEOUT(can->frames().size(), 8, 15000);
    // The old names are gone although nothing came to replace them, so a name in the list always
    // stems from the latest pass.
    QTRY_COMPARE_WITH_TIMEOUT(listItems(found), (QStringList{"5-", "10-"}), 10000);
    QCOMPARE(listing(win).filter(QStringLiteral("ER: Нет ответа")).size(), 4);
    QCOMPARE(text(win, "lbStatus"), QStringLiteral("Узел 10, объект 1009 sub 00: чтение не выполнено: Нет ответа"));
    QCOMPARE(dialogs.unexpected(), QStringList());

    // Read and Write still act on the object the index field shows, and
    // the passes showed no name as the value of that object.
    QCOMPARE(text(win, "edObjIndex"), QStringLiteral("1017h"));
    QCOMPARE(text(win, "edValue"), QString());
    can->setSilent(false);
    can->setObject(5, 0x1017, 0, hex("E803"));
    // From here just the frames of the read count, so the comparison shows that it asks node 5 for
    // object 1017 and nothing else.
    can->clear();
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    click(win, QStringLiteral("btRead"));
    QTRY_COMPARE(text(win, "edValue"), QStringLiteral("1000"));
    QCOMPARE(can->frames(), QList<QByteArray>{hex("AE0605084017100000000000AE")});
    child<QLineEdit>(win, "edValue")->setText(QStringLiteral("2000"));
    click(win, QStringLiteral("btWrite"));
    // 2000 is 0x07D0, stored low byte first, at the size of the uint16 object.
    QTRY_COMPARE(can->object(5, 0x1017, 0), hex("D007"));
}

// An object too long for an expedited reply ends its request at once,
// aborted and told; the pass goes on with the next object and node. A
// later pass that has no failure says so, in place of the old failure.
void tst_canconfigurator::namePassPastLongObject()
{
    can->addNode(5);
    can->addNode(10);
    // Sixteen characters, four times what fits into one answer frame, so the node answers with a
    // transfer in segments.
    can->setObject(5, 0x1008, 0, "KXS-16DI-CAN-M01");
    can->setObject(5, 0x1009, 0, "1.02");
    can->setObject(10, 0x1008, 0, "KX10");
    can->setObject(10, 0x1009, 0, "2.1");
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QSpinBox>(win, "edModulCount")->setValue(2);
    {
        ModalDialogHelper dialogs;
        dialogs.answerMessageBox(QMessageBox::Yes);
        click(win, QStringLiteral("btStart"));
        QVERIFY(dialogs.waitAnswered());
    }
    auto *found = child<QListWidget>(win, "mList");
    QTRY_COMPARE(listItems(found), (QStringList{"5-ID", "10-ID"}));
    can->clear();

    // A pass with an answer held up past its time-out is tried again.
    for (int attempt = 0;; ++attempt) {
        can->clear();
        click(win, QStringLiteral("btGetName"));
        // The search button is enabled again when the pass ends, which makes it the sign to wait
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(win, "btStart")->isEnabled(), 20000);
        if (timeOuts(win) == 0)
            break;
        QVERIFY2(attempt < 2, "no pass was answered in time");
    }
    // Node 5 has lost its first part and keeps the second. Node 10 is complete: "KX10" and "2.1".
    QCOMPARE(listItems(found), (QStringList{"5-1.02", "10-KX102.1"}));
    // The abort, command 80, stands directly after the refused transfer. The node has to be free
    // again before it is asked for object 1009.
    QCOMPARE(can->frames(), (QList<QByteArray>{hex("AE0605084008100000000000AE"),
                                               hex("AE0605088008100000000008AE"),
                                               hex("AE0605084009100000000000AE"),
                                               hex("AE060A084008100000000000AE"),
                                               hex("AE060A084009100000000000AE")}));
    // The failure of the first object is still told at the end, although three later reads went
    // well.
    QCOMPARE(text(win, "lbStatus"), QStringLiteral("Узел 5, объект 1008 sub 00: чтение не выполнено: объект "
                                                   "длиной 16 байт, читаются объекты до 4 байт"));
    QVERIFY(listing(win).filter(QStringLiteral("Нет ответа")).isEmpty());

    can->setObject(5, 0x1008, 0, "KX5");
    for (int attempt = 0;; ++attempt) {
        click(win, QStringLiteral("btGetName"));
        // The new pass replaces the old failure at once, so it cannot be mistaken for a result of
        // this pass.
        QCOMPARE(text(win, "lbStatus"), QStringLiteral("Чтение имен узлов..."));
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(win, "btStart")->isEnabled(), 20000);
        if (timeOuts(win) == 0)
            break;
        QVERIFY2(attempt < 2, "no pass was answered in time");
    }
    QCOMPARE(listItems(found), (QStringList{"5-KX51.02", "10-KX102.1"}));
    QCOMPARE(text(win, "lbStatus"), QStringLiteral("Имена узлов считаны"));
}

// The listing shows its newest line, an abort text included.
void tst_canconfigurator::listingFollowsNewestLine()
{
    can->addNode(5);
    can->setAbort(5, 0x1008, 0, 0x06020000);
    CAN_Win *win = newWin();
    // Shown for real: a list that was never laid out has no scroll range to check.
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win));
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    // Sixty lines, more than the list can show, so that it has to scroll.
    for (int i = 0; i < 60; ++i)
        click(win, QStringLiteral("btStopMode"));
    select(win, QStringLiteral("1008h_Device name_RO_string_no"));
    click(win, QStringLiteral("btRead"));
    QTRY_COMPARE(listing(win).last(), QStringLiteral("ER: Объект не существует"));
    QScrollBar *bar = child<QListWidget>(win, "listWidget")->verticalScrollBar();
    // With nothing to scroll both values compared below would be 0, and the check would pass
    // without proving anything.
    QVERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

// "Add com..." with no name typed is no port to open.
void tst_canconfigurator::noPortName()
{
    CAN_Win *win = newWin();
    auto *ports = child<QComboBox>(win, "cbPorts");
    // This entry turns the box into a field for a typed name, and its own text must not be used as
    // a port name.
    ports->setCurrentText(QStringLiteral("Add com..."));
    QVERIFY(ports->isEditable());
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Ok);
    click(win, QStringLiteral("btOpen"));
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"USB-CAN порт"});
    QCOMPARE(dialogs.texts(), QStringList{"Введите имя порта"});
    QCOMPARE(text(win, "btOpen"), QStringLiteral("Открыть порт"));
}

// ---- LSS -------------------------------------------------------------------

void tst_canconfigurator::lssNodeId_data()
{
    QTest::addColumn<QString>("newId");
    QTest::newRow("0") << "0";
    QTest::newRow("128") << "128";
    // 200 is 128 + 72: cut to seven bits it would silently give the modules number 72.
    QTest::newRow("200 is not 72") << "200";
    QTest::newRow("empty") << "";
    QTest::newRow("abc") << "abc";
    QTest::newRow("5") << "5";
}

void tst_canconfigurator::lssNodeId()
{
    QFETCH(QString, newId);

    can->addNode(3);
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edNewID")->setText(newId);
    ModalDialogHelper dialogs;
    // 5 is the row with a valid number; the others end in this branch with a message and no frame.
    if (newId != QLatin1String("5")) {
        dialogs.answerMessageBox(QMessageBox::Ok);
        click(win, QStringLiteral("btWrID"));
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{"Изменение ID модуля"});
        QCOMPARE(dialogs.texts(), QStringList{"Новый ID: от 1 до 127"});
        QVERIFY(listing(win).isEmpty());
        // The node keeps its number, so the refusal came before anything reached the modules.
        QCOMPARE(can->nodeIds(), QList<int>{3});
        return;
    }
    dialogs.answerMessageBox(QMessageBox::Yes);
    // Made before the click, so that the first frame of the sequence is timed as well.
    const WrittenTimes written(win);
    click(win, QStringLiteral("btWrID"));
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.texts().value(0),
             QStringLiteral("Внимание! Групповая команда.\r\nID будут установленно на всех модулях.\r\nВы Уверены?"));
    QVERIFY(!child<QPushButton>(win, "btWrSpeed")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(can->frames().size(), 3, 10000);
    const QList<UsbCanPeer::Received> got = can->received();
    // All three go to identifier 7E5, the LSS master's: 04 01 puts every module into
    // configuration, 11 05 gives the new number, 17 stores it.
    QCOMPARE(got.at(0).bytes, hex("AE07E5080401000000000000AE"));
    QCOMPARE(got.at(1).bytes, hex("AE07E5081105000000000000AE"));
    QCOMPARE(got.at(2).bytes, hex("AE07E5081700000000000000AE"));
    // A coarse timer may fire up to 5% early.
    QCOMPARE(written.times.size(), 3);
    // Multiplied out to avoid fractions: the gap times 20 against 1000 times 19 means at least 950
    // ms, which is a second less 5%.
    QVERIFY2((written.times.at(2) - written.times.at(1)) * 20 >= 1000 * 19, "the store waits for a quiet second");
    QCOMPARE(can->nodeIds(), QList<int>{5});
    // The buttons come back when the store is answered or given up, which is later than the third
    // frame.
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(win, "btWrSpeed")->isEnabled(), 15000);
    QCOMPARE(text(win, "lbStatus"), QStringLiteral("Изменение ID на 5: ID принят; настройки сохранены"));
}

void tst_canconfigurator::lssBitRate_data()
{
    QTest::addColumn<bool>("heartbeat");
    QTest::newRow("quiet bus") << false;
    // Heartbeats come more often than the shortest pause of the sequence. If other traffic
    // restarted the pause, the 500 ms would never pass and the sequence would hang.
    QTest::newRow("heartbeat every 200 ms") << true;
}

void tst_canconfigurator::lssBitRate()
{
    QFETCH(bool, heartbeat);

    can->addNode(3);
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    // The bit rate is left at its preset. 125 kbit/s is entry 4 of the standard table, hence the
    // 04 in the second frame.
    QCOMPARE(child<QComboBox>(win, "cbSeed")->currentText(), QStringLiteral("125"));
    can->setHeartbeat(heartbeat);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Yes);
    const WrittenTimes written(win);
    click(win, QStringLiteral("btWrSpeed"));
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(dialogs.titles(), QStringList{"Изменение скорости CAN"});
    QCOMPARE(dialogs.texts(),
             QStringList{"Внимание! Групповая команда.\r\nДействие будует применено\r ко всем модулям. Вы Уверены?"});
    QVERIFY(!child<QPushButton>(win, "btUSBSpeed")->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(can->frames().size(), 4, 40000);
    const QList<UsbCanPeer::Received> got = can->received();
    QCOMPARE(got.at(0).bytes, hex("AE07E5080401000000000000AE"));
    QCOMPARE(got.at(1).bytes, hex("AE07E5081300040000000000AE"));
    QCOMPARE(got.at(2).bytes, hex("AE07E5081700000000000000AE"));
    // The adapter changes last. Changed earlier, it could no longer talk to modules that still
    // work at the old rate.
    QCOMPARE(got.at(3).bytes, hex("F104F1"));
    // Each step waits for its quiet period; a coarse timer may fire up to
    // 5% early.
    QCOMPARE(written.times.size(), 4);
    // The pauses in milliseconds after the switch, after the new rate and after the store. Less 5%
    // the limits are 475, 950 and 3325.
    const qint64 quiet[] = {500, 1000, 3500};
    for (int i = 1; i < 4; ++i) {
        const qint64 gap = written.times.at(i) - written.times.at(i - 1);
        QVERIFY2(gap * 20 >= quiet[i - 1] * 19, qPrintable(QString::number(gap)));
    }
    QTRY_VERIFY(child<QPushButton>(win, "btUSBSpeed")->isEnabled());
    can->setHeartbeat(false);
    // The adapter command counts as the fourth here: within the sequence it is listed as "WR: ",
    // while the separate button uses a tag of its own.
    QCOMPARE(listing(win).filter(QStringLiteral("WR: ")).size(), 4);
    QCOMPARE(text(win, "lbStatus"), QStringLiteral("Изменение скорости CAN на 125 кбит/с: скорость принята; настройки "
                                                   "сохранены; команда смены скорости отправлена адаптеру USB-CAN"));
}

void tst_canconfigurator::lssOutcomes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("nodes");
    QTest::addColumn<int>("service");   // the LSS command answered as below
    // Zero means the module accepts, FF a fault of the maker's own, with its number in the next
    // column.
    QTest::addColumn<int>("error");     // -1: not answered
    QTest::addColumn<int>("code");      // the maker's, for error FF
    // Three frames are the switch, the setting and the store; two mean that the store was held
    // back. A complete bit-rate change would have a fourth, for the adapter.
    QTest::addColumn<int>("sent");      // frames the adapter got
    QTest::addColumn<QString>("status");

    const QString id = QStringLiteral("Изменение ID на 5: ");
    // Every module that hears the command answers it, so two answers are told as a count and not
    // as an error.
    QTest::newRow("ID taken by two") << "btWrID" << 2 << 0x11 << 0 << 0 << 3
                                     << id + "ID принят (ответов: 2); настройки сохранены (ответов: 2)";
    QTest::newRow("ID refused 01") << "btWrID" << 1 << 0x11 << 1 << 0 << 2
                                   << id + "ID не принят, код ошибки 01: ID вне допустимого диапазона; "
                                           "сохранение не отправлено";
    QTest::newRow("ID refused FF") << "btWrID" << 1 << 0x11 << 0xFF << 7 << 2
                                   << id + "ID не принят, код ошибки FF: ошибка изготовителя, код 07; "
                                           "сохранение не отправлено";
    // Silence is not told as a refusal, since the module may have taken the number. The store is
    // still held back.
    QTest::newRow("ID not answered") << "btWrID" << 1 << 0x11 << -1 << 0 << 2
                                     << id + "ID не подтверждён, нет ответа: модуль мог его принять; "
                                             "сохранение не отправлено";
    QTest::newRow("store refused 02") << "btWrID" << 1 << 0x17 << 2 << 0 << 3
                                      << id + "ID принят; настройки не сохранены, код ошибки 02: ошибка доступа к "
                                              "памяти";
    QTest::newRow("store not answered") << "btWrID" << 1 << 0x17 << -1 << 0 << 3
                                        << id + "ID принят; сохранение не подтверждено, нет ответа: модуль мог "
                                                "сохранить настройки";
    const QString rate = QStringLiteral("Изменение скорости CAN на 125 кбит/с: ");
    QTest::newRow("bit rate refused 01") << "btWrSpeed" << 1 << 0x13 << 1 << 0 << 2
                                         << rate + "скорость не принята, код ошибки 01: скорость не поддерживается; "
                                                   "сохранение не отправлено; скорость адаптера USB-CAN не изменена";
    // The rate was accepted but the store is uncertain, so the adapter stays at its rate and the
    // fourth frame is not sent.
    QTest::newRow("bit rate store not answered")
        << "btWrSpeed" << 1 << 0x17 << -1 << 0 << 3
        << rate + "скорость принята; сохранение не подтверждено, нет ответа: модуль мог сохранить настройки; "
                  "скорость адаптера USB-CAN не изменена";
}

// Each LSS step that has an answer is told by it; a step not accepted ends
// the sequence: nothing is stored after it and the adapter keeps its rate.
void tst_canconfigurator::lssOutcomes()
{
    QFETCH(QString, button);
    QFETCH(int, nodes);
    QFETCH(int, service);
    QFETCH(int, error);
    QFETCH(int, code);
    QFETCH(int, sent);
    QFETCH(QString, status);

    for (int i = 0; i < nodes; ++i)
        can->addNode(3 + i);
    // Sets the answer to one service; the others are accepted, which lets the sequence reach the
    // step under test.
    can->setLssAnswer(quint8(service), error, quint8(code));
    CAN_Win *win = newWin();
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edNewID")->setText(QStringLiteral("5"));
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Yes);
    click(win, button);
    QVERIFY(dialogs.waitAnswered());
    // The part before the first ": " names the change. It shows as soon as the sequence starts,
    // and the outcomes are added behind it.
    QVERIFY(text(win, "lbStatus").startsWith(status.section(QStringLiteral(": "), 0, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(win, "btWrID")->isEnabled(), 30000);
    QCOMPARE(text(win, "lbStatus"), status);
    // A long outcome wraps: the window still fits a screen 1024 wide.
    QVERIFY2(win->minimumSizeHint().width() <= 1024, qPrintable(QString::number(win->minimumSizeHint().width())));
    QCOMPARE(can->frames().size(), sent);
    // What follows the name of the change is a list of steps parted by "; ". The first of them
    // must also be the first "LSS: " line of the listing.
    const QStringList told = status.section(QStringLiteral(": "), 1).split(QStringLiteral("; "));
    QCOMPARE(listing(win).filter(QRegularExpression(QStringLiteral("^LSS: "))).value(0),
             QStringLiteral("LSS: ") + told.value(0));
}

// ---- dictionary ------------------------------------------------------------

void tst_canconfigurator::dictionarySelection_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("fields");   // edObjIndex, edObjName, edSubIndex, edMode, edDataType, edObjMap
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("subIndex");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("write");

    QTest::newRow("1017h") << "1017h_Heartbeat_RW_uint16_no"
                           << QStringList{"1017h", "Heartbeat", "00h", "RW", "uint16", "no"} << 0x1017 << 0 << true
                           << true;
    QTest::newRow("1008h") << "1008h_Device name_RO_string_no"
                           << QStringList{"1008h", "Device name", "00h", "RO", "string", "no"} << 0x1008 << 0 << true
                           << false;
    // A subindex entry does not hold its object's index, so 1018h has to come from the entry above
    // it.
    QTest::newRow("subindex 01h") << "01h;Vendor ID;RO;uint32;no"
                                  << QStringList{"1018h", "Vendor ID", "01h", "RO", "uint32", "no"} << 0x1018 << 1
                                  << true << false;
    // Five parts are wanted but splitting at ";" gives six. The outer parts have to be taken from
    // both ends, and the rest is the name.
    QTest::newRow("subindex with ; in its name")
        << "02h;Code;Rev;WO;uint32;no" << QStringList{"1018h", "Code;Rev", "02h", "WO", "uint32", "no"} << 0x1018
        << 2 << false << true;
    // The same for objects, whose parts are joined with "_".
    QTest::newRow("name with _") << "2000h_Set_point_RW_int16_yes"
                                 << QStringList{"2000h", "Set_point", "00h", "RW", "int16", "yes"} << 0x2000 << 0
                                 << true << true;
    // The mode is shown as written, but its lower-case form matches neither reading nor writing,
    // so both buttons stay disabled.
    QTest::newRow("lower-case mode") << "2001h_Filter_rw_uint8_no"
                                     << QStringList{"2001h", "Filter", "00h", "rw", "uint8", "no"} << 0x2001 << 0
                                     << false << false;
}

void tst_canconfigurator::dictionarySelection()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, fields);
    QFETCH(int, index);
    QFETCH(int, subIndex);
    QFETCH(bool, read);
    QFETCH(bool, write);

    CAN_Win *win = newWin();
    select(win, entry);
    QCOMPARE((QStringList{text(win, "edObjIndex"), text(win, "edObjName"), text(win, "edSubIndex"),
                          text(win, "edMode"), text(win, "edDataType"), text(win, "edObjMap")}),
             fields);
    QCOMPARE(int(win->objectIndex()), index);
    QCOMPARE(int(win->objectSubIndex()), subIndex);
    QCOMPARE(child<QPushButton>(win, "btRead")->isEnabled(), read);
    QCOMPARE(child<QPushButton>(win, "btWrite")->isEnabled(), write);
    QCOMPARE(text(win, "lbStatus"), entry);
}

void tst_canconfigurator::dictionaryModuleAndExpansion()
{
    CAN_Win *win = newWin();
    auto *tree = child<QTreeWidget>(win, "treeWidget");
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Объекты модулей"));
    QCOMPARE(tree->topLevelItemCount(), 1);
    // Counts the objects of the module; the two subindexes belong to object 1018h and are not
    // among them.
    QCOMPARE(tree->topLevelItem(0)->childCount(), 10);
    // With no object chosen there is nothing to address, so both buttons start disabled.
    QVERIFY(!child<QPushButton>(win, "btRead")->isEnabled());
    QVERIFY(!child<QPushButton>(win, "btWrite")->isEnabled());

    select(win, QStringLiteral("1017h_Heartbeat_RW_uint16_no"));
    select(win, QStringLiteral("KXS-16DI-CAN"));
    QCOMPARE(text(win, "lbModul"), QStringLiteral("Модуль: KXS-16DI-CAN"));
    QCOMPARE(int(win->objectIndex()), 0x1017);   // the module leaves the object as it was
    QVERIFY(child<QPushButton>(win, "btWrite")->isEnabled());

    // An object picked by a click, another expanded by its arrow: the
    // expanded one is what Read and Write address, and is highlighted.
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win));
    QTreeWidgetItem *picked = entry(win, QStringLiteral("1017h_Heartbeat_RW_uint16_no"));
    tree->scrollToItem(picked);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(picked).center());
    QCOMPARE(tree->currentItem(), picked);
    QTreeWidgetItem *expanded = entry(win, QStringLiteral("1018h_Identity_RO_record_no"));
    const QRect row = tree->visualItemRect(expanded);
    // The arrow lies in the indentation left of the entry's text. Half an indentation step left of
    // the row hits it without selecting the entry itself.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.left() - tree->indentation() / 2, row.center().y()));
    QVERIFY(expanded->isExpanded());
    QCOMPARE(int(win->objectIndex()), 0x1018);
    QCOMPARE(text(win, "edObjName"), QStringLiteral("Identity"));
    QCOMPARE(tree->currentItem(), expanded);
    QVERIFY(child<QPushButton>(win, "btRead")->isEnabled());
    // The chosen object is read-only, so the write button that 1017h had enabled must go off
    // again.
    QVERIFY(!child<QPushButton>(win, "btWrite")->isEnabled());
}

void tst_canconfigurator::keysChooseObject_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("name");   // edObjName after the keys
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("subIndex");

    QTest::newRow("down") << "1017h_Heartbeat_RW_uint16_no" << QList<int>{Qt::Key_Down} << "Identity" << 0x1018 << 0;
    QTest::newRow("up") << "1017h_Heartbeat_RW_uint16_no" << QList<int>{Qt::Key_Up} << "Device name" << 0x1008 << 0;
    // Right opens the object, the first Down goes to 01h and the second to 02h. The index stays
    // 0x1018 throughout.
    QTest::newRow("into the subindexes") << "1018h_Identity_RO_record_no"
                                         << QList<int>{Qt::Key_Right, Qt::Key_Down, Qt::Key_Down} << "Code;Rev"
                                         << 0x1018 << 2;
    QTest::newRow("last") << "1008h_Device name_RO_string_no" << QList<int>{Qt::Key_End} << "Offset" << 0x2006 << 0;
    // The module's entry leaves the object as it was.
    QTest::newRow("up to the module") << "1008h_Device name_RO_string_no" << QList<int>{Qt::Key_Up}
                                      << "Device name" << 0x1008 << 0;
}

// An entry reached with the keys is the object shown, and the one Read
// and Write address, as one clicked is.
void tst_canconfigurator::keysChooseObject()
{
    QFETCH(QString, clicked);
    QFETCH(QList<int>, keys);
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(int, subIndex);

    CAN_Win *win = newWin();
    auto *tree = child<QTreeWidget>(win, "treeWidget");
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win));
    QTreeWidgetItem *picked = entry(win, clicked);
    tree->scrollToItem(picked);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(picked).center());
    // The keys act on the tree's current entry, so it has to be the picked one before the first
    // key is sent.
    QCOMPARE(tree->currentItem(), picked);
    QCOMPARE(text(win, "lbStatus"), clicked);

    for (int key : keys)
        QTest::keyClick(tree, Qt::Key(key));
    QVERIFY(tree->currentItem() != picked);
    // The status line follows the keys even onto the module's entry, while the object fields keep
    // the last object, as the last row expects.
    QCOMPARE(text(win, "lbStatus"), tree->currentItem()->text(0));
    QCOMPARE(text(win, "edObjName"), name);
    QCOMPARE(int(win->objectIndex()), index);
    QCOMPARE(int(win->objectSubIndex()), subIndex);
    QCOMPARE(text(win, "lbModul"), QStringLiteral("Модуль: KXS-16DI-CAN"));
}

void tst_canconfigurator::malformedDictionary()
{
    const QString path = m_dir.filePath(QStringLiteral("broken.xml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The object's tag is not closed before the next one begins, so reading has to stop with an
    // error at a definite line and column.
    file.write("<Dictionary>\n<Modul Name=\"KXS\">\n<ObjFunc ObjIndex=\"1008h\"\n</Dictionary>\n");
    file.close();

    CAN_Win *win = newWin(path);
    const QString status = text(win, "lbStatus");
    // The path is escaped because it may hold characters with a meaning in the pattern. Line and
    // column have to start at 1, and their exact values are left open.
    const QRegularExpression form(QStringLiteral("^Ошибка файла словаря: ") + QRegularExpression::escape(path)
                                  + QStringLiteral(":[1-9][0-9]*: файл не читается как XML \\(ошибка в столбце [1-9][0-9]*\\)$"));
    QVERIFY2(form.match(status).hasMatch(), qPrintable(status));
    QCOMPARE(child<QTreeWidget>(win, "treeWidget")->topLevelItemCount(), 0);
    QVERIFY(!child<QPushButton>(win, "btRead")->isEnabled());
    QVERIFY(!child<QPushButton>(win, "btWrite")->isEnabled());
}

void tst_canconfigurator::dictionaryNotOpened_data()
{
    QTest::addColumn<QString>("path");   // under the test's folder; "" for none
    QTest::addColumn<QString>("reason");

    QTest::newRow("no name") << "" << "не указано имя файла";
    QTest::newRow("missing") << "missing.xml" << "файл или папка не найдены";
    QTest::newRow("a folder") << "folder" << "указана папка, а не файл";
    // Here a plain file stands where a folder is needed, which is another reason than a missing
    // file and has its own words.
    QTest::newRow("under a file") << "plain.txt/dictionary.xml" << "в пути к файлу не папка";
}

// A dictionary that cannot be opened is told on the status line in
// Russian words, with the file's name, and nothing is loaded.
void tst_canconfigurator::dictionaryNotOpened()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    // Makes the folder and, below, the plain file that two of the rows point to. Both are harmless
    // to the other rows.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
    QFile plain(m_dir.filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString file = path.isEmpty() ? QString() : m_dir.filePath(path);
    // Built directly, since newWin() would put the standard dictionary in place of an empty name.
    // The window still goes to m_wins, which deletes it.
    auto *win = new CAN_Win(file);
    m_wins << win;
    QCOMPARE(text(win, "lbStatus"),
             QStringLiteral("Ошибка файла словаря: ") + (file.isEmpty() ? QString() : file + QStringLiteral(": ")) + reason);
    QCOMPARE(child<QTreeWidget>(win, "treeWidget")->topLevelItemCount(), 0);
}

// ---- the port ----------------------------------------------------------------

void tst_canconfigurator::closedPortRefused_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("asks");   // a question comes before the refusal

    // These refuse at once. The two rows below ask their question first and find the port closed
    // afterwards.
    for (const char *button : {"btRead", "btWrite", "btWorkMode", "btStopMode", "btConfMode", "btResetMode",
                               "btLoadPar", "btSaveUp", "btStart", "btWrSpeed"})
        QTest::newRow(button) << QString::fromLatin1(button) << false;
    QTest::newRow("btWrID") << "btWrID" << true;
    QTest::newRow("btUSBSpeed") << "btUSBSpeed" << true;
}

void tst_canconfigurator::closedPortRefused()
{
    QFETCH(QString, button);
    QFETCH(bool, asks);

    CAN_Win *win = newWin();
    // The port of the pair and the entry for a typed name, as init() hides the other ports.
    QCOMPARE(comboItems(child<QComboBox>(win, "cbPorts")), (QStringList{pty->programEnd(), "Add com..."}));
    // Opened and closed first, so the refusal is tested on a window that has already had a working
    // link.
    QVERIFY(openPort(win));
    click(win, QStringLiteral("btOpen"));   // closed again
    QCOMPARE(text(win, "btOpen"), QStringLiteral("Открыть порт"));
    QCOMPARE(text(win, "lbStatus"), QStringLiteral("Закрытие порт"));
    select(win, QStringLiteral("1017h_Heartbeat_RW_uint16_no"));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));

    ModalDialogHelper dialogs;
    if (asks)
        dialogs.answerMessageBox(QMessageBox::Yes);
    dialogs.answerMessageBox(QMessageBox::Ok);
    click(win, button);
    // Two boxes where a question comes first, and the refusal has to be the last of them.
    QVERIFY(dialogs.waitAnswered(asks ? 2 : 1));
    QCOMPARE(dialogs.titles().last(), QStringLiteral("USB-CAN порт"));
    QCOMPARE(dialogs.texts().last(), QStringLiteral("Порт закрыт!!!"));
    QVERIFY(listing(win).isEmpty());
    // Nothing reached the adapter: the port opened again carries the
    // next frame first.
    QVERIFY(openPort(win));
    click(win, QStringLiteral("btStopMode"));
    QTRY_COMPARE(can->frames(), QList<QByteArray>{hex("AE0000020205000000000000AE")});
}

void tst_canconfigurator::heldAndLostPort()
{
    CAN_Win *win = newWin();
    {
        // Another holder of the same port; it lives in this block and gives the port back at its
        // end, so that the later open can work.
        QSerialPort holder(pty->programEnd());
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        ModalDialogHelper dialogs;
        dialogs.answerMessageBox(QMessageBox::Ok);
        click(win, QStringLiteral("btOpen"));
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{"USB-CAN порт"});
        const QString failed = QStringLiteral("Не удалось открыть порт %1: ").arg(pty->programEnd());
        QCOMPARE(dialogs.texts(),
                 QStringList{failed + QStringLiteral("порт занят другой программой или нет прав доступа к нему")});
        QCOMPARE(text(win, "btOpen"), QStringLiteral("Открыть порт"));
        // The system's words are kept in the listing.
        QCOMPARE(listing(win).size(), 1);
        QVERIFY2(listing(win).value(0).startsWith("ER: " + failed), qPrintable(listing(win).value(0)));
        // The 4 stands for the "ER: " tag: anything beyond the tag and the heading is the reason
        // itself.
        QVERIFY(listing(win).value(0).size() > failed.size() + 4);
    }

    // The line goes away while a search runs: one message, the port closed,
    // the services free again.
    QVERIFY(openPort(win));
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(QMessageBox::Yes);
    // Starts the search, so that the loss of the line meets a running service that has to be ended
    // too.
    click(win, QStringLiteral("btStart"));
    QVERIFY(dialogs.waitAnswered());
    dialogs.answerMessageBox(QMessageBox::Ok);
    // First the adapter lets go of its end, then the pair is closed, which the window sees as a
    // lost line.
    can->close();
    pty->close();
    QVERIFY(dialogs.waitAnswered(1, 15000));
    const QString lost = QStringLiteral("Ошибка порта %1: ").arg(pty->programEnd());
    QCOMPARE(dialogs.texts().value(1),
             lost + QStringLiteral("связь с адаптером потеряна (адаптер отключён или линия оборвана), порт закрыт"));
    QCOMPARE(text(win, "lbStatus"), dialogs.texts().value(1));
    const QStringList told = listing(win).filter(QRegularExpression(QStringLiteral("^ER: ")));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.value(0).startsWith("ER: " + lost) && told.value(0).size() > lost.size() + 4,
             qPrintable(told.value(0)));
    QCOMPARE(text(win, "btOpen"), QStringLiteral("Открыть порт"));
    // The search was cut off by the loss, and its buttons must be free although it never finished.
    QVERIFY(child<QPushButton>(win, "btStart")->isEnabled());
    // Gives messages still on their way a chance to appear before the boxes are counted: one
    // question and one loss.
    QCoreApplication::processEvents();
    QCOMPARE(dialogs.titles().size(), 2);
    QCOMPARE(dialogs.unexpected(), QStringList());
}

// In a wide window the listing takes the width, and its longest lines show
// whole.
void tst_canconfigurator::listingUsesTheWidth()
{
    can->addNode(5);
    // This code has a long text, which makes the error line a good measure for the width.
    can->setAbort(5, 0x1008, 0, 0x08000023);
    CAN_Win *win = newWin();
    win->resize(1600, 800);
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win));
    QVERIFY(openPort(win));
    child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
    select(win, QStringLiteral("1008h_Device name_RO_string_no"));
    QVERIFY(answeredInTime(win, [win] { click(win, QStringLiteral("btRead")); }));
    auto *list = child<QListWidget>(win, "listWidget");
    QTRY_COMPARE(list->item(list->count() - 1)->text().left(4), QStringLiteral("ER: "));
    // The listing has to take more than a third of the window, instead of keeping a fixed width
    // beside empty space.
    QVERIFY2(list->width() > win->width() / 3, qPrintable(QString::number(list->width())));
    const QFontMetrics metrics(list->font());
    for (int row = 0; row < list->count(); ++row) {
        const QString line = list->item(row)->text();
        // Measured with the list's own font against its visible part, so a line cut off at the
        // edge would fail.
        QVERIFY2(metrics.horizontalAdvance(line) < list->viewport()->width(), qPrintable(line));
    }
}

// ---- the opener ----------------------------------------------------------------

void tst_canconfigurator::openerFromMenu()
{
    const QJsonObject profile =
        QJsonDocument::fromJson(R"({"units": {"3": {"name": "KXS-16DI", "holding": {"512": 3}}}})").object();
    // The node is set up before either window opens, and its name is the proof that the second
    // configurator reached the adapter.
    can->addNode(5);
    can->setObject(5, 0x1008, 0, "ABCD");

    // Without the dictionary: the warning, and the link as it was.
    {
        SimProcess sim;
        QScopedPointer<MainWindow> w(newTcpWindow(
            sim, m_dir.path(), profile, {{"Main/PathCanFile", m_dir.filePath(QStringLiteral("missing.xml"))}}));
        QVERIFY(w);
        // Checked before the menu is used, so that the same check after the warning shows the
        // opener left the link alone.
        QVERIFY(w->modbusDevice() && w->modbusDevice()->state() == QModbusDevice::ConnectedState);
        ModalDialogHelper dialogs;
        dialogs.answerMessageBox(QMessageBox::Ok);
        action(*w, QStringLiteral("CAN Конфигуратор"))->trigger();
        QVERIFY(dialogs.waitAnswered());
        QCOMPARE(dialogs.titles(), QStringList{"CAN конфигуратор"});
        QCOMPARE(dialogs.texts(),
                 QStringList{"Ненайден файл CANopen,\r настройте путь к файлу (Меню-Файл-Параметры)"});
        QVERIFY(w->modbusDevice() && w->modbusDevice()->state() == QModbusDevice::ConnectedState);
    }

    // With it: node 5's name is read and its parameters restored through the
    // adapter.
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), profile, {{"Main/PathCanFile", m_dictionary}}));
    QVERIFY(w);
    bool linkClosed = false;
    QString name, title;
    ModalDialogHelper dialogs;
    // The configurator runs as a modal dialog, so trigger() does not return until it is closed.
    // What is done inside it therefore has to be queued beforehand as a handler.
    dialogs.answerWith([&](QWidget *widget) {
        auto *win = qobject_cast<CAN_Win *>(widget);
        // Some other dialog came up; it is closed so that trigger() can return, and the empty
        // title then fails the checks below.
        if (!win) {
            widget->close();
            return;
        }
        // Noted while the dialog is open, since the link could already be restored once it has
        // closed. No device at all counts as closed too.
        linkClosed = !w->modbusDevice() || w->modbusDevice()->state() == QModbusDevice::UnconnectedState;
        title = win->windowTitle();
        if (openPort(win)) {
            child<QLineEdit>(win, "edID")->setText(QStringLiteral("5"));
            select(win, QStringLiteral("1008h_Device name_RO_string_no"));
            click(win, QStringLiteral("btRead"));
            QTRY_VERIFY_WITH_TIMEOUT(!text(win, "edStr").isEmpty(), 10000);
            name = text(win, "edStr");
            click(win, QStringLiteral("btLoadPar"));   // asked and answered Yes
            // The value "load" in object 1011 subindex 01 of the played node shows that the
            // restore got there, not just that it was sent.
            QTRY_COMPARE_WITH_TIMEOUT(can->object(5, 0x1011, 1), QByteArray("load"), 10000);
        }
        click(win, QStringLiteral("btExit"));
    });
    // Queued after the handler, for the question that the restore button raises while the handler
    // is running.
    dialogs.answerMessageBox(QMessageBox::Yes);
    action(*w, QStringLiteral("CAN Конфигуратор"))->trigger();
    // Two answers are awaited: the handler for the window and the Yes for its question.
    QVERIFY(dialogs.waitAnswered(2));
    // A TCP link shares no port with the adapter: it stays up.
    QVERIFY(!linkClosed);
    QCOMPARE(title, QStringLiteral("Конфигурация модулей CAN"));
    QCOMPARE(name, QStringLiteral("ABCD"));
    QCOMPARE(dialogs.unexpected(), QStringList());
    // The exit button released the port.
    QSerialPort own(pty->programEnd());
    // A port still held by the window could not be opened a second time, so this open proves that
    // it was let go.
    QVERIFY2(own.open(QIODevice::ReadWrite), qPrintable(own.errorString()));
}

QTEST_MAIN(tst_canconfigurator)
#include "tst_canconfigurator.moc"
