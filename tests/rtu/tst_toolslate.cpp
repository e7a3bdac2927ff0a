// The register tools over a serial line whose module answers one register
// late, later than twice the time-out: the map editor, the RTU
// configurator, the universal module and the tester, each opened as the
// main window opens it, read the late register and then its neighbour.
// An answer owed to the late register is never shown as the neighbour's.

#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <cmath>
#include <functional>
#include <memory>

#include "convert.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "lcdshown.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "modulform.h"
#include "modulselect.h"
#include "ptypair.h"
#include "registerpoll.h"
#include "rtu_win.h"
#include "rtuwidget.h"
#include "simprocess.h"
#include "testerdialog.h"
#include "umodul.h"
#include "windowfixture.h"

namespace {

const int Unit = 1;

// The module holds 11, 1 and 5 from each of these addresses on; the
// second register of each block answers late. The tester reads addresses
// 0..99 only.
const QList<int> Blocks{0x600, 0x20};

// The late register comes first in the map: the universal module's pass
// reads it, then its neighbour.
const QByteArray Map = R"(<?xml version="1.0" encoding="UTF-8"?>
<MODULS>
 <Modul Name="ZRT4AI-M">
  <RTU Name="Режим" Addr="0x0601" Len="1" Reg="4" RW="0" DataT="uint16"/>
  <RTU Name="Маска" Addr="0x0600" Len="1" Reg="4" RW="0" DataT="uint16"/>
  <RTU Name="Фильтр" Addr="0x0602" Len="1" Reg="4" RW="0" DataT="uint16"/>
 </Modul>
</MODULS>
)";

const QMap<int, QString> Names{{0x600, QStringLiteral("Маска")},
                               {0x601, QStringLiteral("Режим")},
                               {0x602, QStringLiteral("Фильтр")}};

enum class Tool { MapEditor, Configurator, Universal, Tester };

// A register tool as the user works it.
struct ToolFace
{
    // The late register and its neighbour, which holds 11.
    int late = 0x601;
    int neighbour = 0x600;
    // Reads `address` with the tool's own read control.
    std::function<void(int address)> read;
    // What the tool shows for `address` once its read has ended: the value
    // in decimal, or "-" for a read that failed (no number); empty while
    // the read has not ended or the tool shows another register.
    std::function<QString(int address)> shown;
    // The tool reads its registers in one pass and gave up the rest of it
    // when a module answered none of the tries of a read (it says so).
    std::function<bool()> passGaveUp = [] { return false; };
};

// "0x0601"
QString hex4(int address)
{
    return QStringLiteral("0x") + toHex(quint32(address), 4);
}

// "&Modbus редактор (тестер)": the register is picked in the tree and read
// with "Считать" into the table, whose first row shows it.
ToolFace mapEditorFace(RTUWidget *editor)
{
    child<QSpinBox>(editor, "edID")->setValue(Unit);
    auto *view = child<QTreeView>(editor, "treeView");
    auto *tree = qobject_cast<QStandardItemModel *>(view->model());
    auto *table = qobject_cast<QStandardItemModel *>(child<QTableView>(editor, "tableView")->model());
    ToolFace face;
    face.read = [=](int address) {
        const QList<QStandardItem *> found =
            tree->findItems(Names.value(address) + QStringLiteral(" /"), Qt::MatchStartsWith | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        emit view->clicked(found.first()->index());
        child<QPushButton>(editor, "btRead")->click();
    };
    face.shown = [=](int address) {
        QStandardItem *where = table->item(0, 0);
        QStandardItem *data = table->item(0, 1);
        if (!where || !data || where->text() != hex4(address) || data->text().isEmpty())
            return QString();
        if (data->text() == QLatin1String("-"))
            return data->text();
        return QString::number(data->text().toUInt(nullptr, 16));
    };
    return face;
}

// "RTU Конфигуратор": the module's line is clicked, and a register clicked
// in the list is read at once; its bytes and its value show, or the
// dialog says the read failed.
ToolFace configuratorFace(RTU_Win *win)
{
    auto *lines = child<QListWidget>(win, "listConnect");
    emit lines->itemClicked(lines->item(0));
    auto *regs = child<QListWidget>(win, "listReg");
    auto *buffer = child<QLabel>(win, "lbBuff");
    auto *status = child<QLabel>(win, "lbStatus");
    ToolFace face;
    face.read = [=](int address) {
        const QString line =
            hex4(address) + QStringLiteral("; ") + Names.value(address) + QStringLiteral(";1;4;0;uint16");
        const QList<QListWidgetItem *> found = regs->findItems(line, Qt::MatchExactly);
        QVERIFY2(found.size() == 1, qPrintable(line));
        emit regs->itemClicked(found.first());
    };
    face.shown = [=](int address) {
        const QString bytes =
            QStringLiteral("04 %1 %2 01 ").arg(toHex(quint32(address >> 8), 2), toHex(quint32(address & 0xFF), 2));
        if (buffer->text().startsWith(bytes))
            return QString::number(win->currentValue());
        // A failed read, told with its reason.
        if (status->text().startsWith(QStringLiteral("Ошибка чтения: регистр %1, ID:%2 - ").arg(hex4(address)).arg(Unit)))
            return QStringLiteral("-");
        return QString();
    };
    return face;
}

// "Универсальный модуль": "Чтение" reads every register of the map in one
// pass, the late one first and its neighbour next; a row shows "-" until
// the pass has read it. A pass that meets a module answering no try of a
// read gives up the rest of it, and the run log says so.
ToolFace universalFace(MainWindow &w, UModul *panel)
{
    auto *model = qobject_cast<QStandardItemModel *>(child<QTableView>(panel, "tableView")->model());
    auto *button = child<QPushButton>(panel, "btReadAll");
    ToolFace face;
    const int late = face.late;
    face.read = [=](int address) {
        if (address == late)
            button->click();
        // The neighbour: the pass reads it next.
    };
    face.shown = [=](int address) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->item(row, 0)->text() != hex4(address))
                continue;
            const QString text = model->item(row, 5)->text();
            if (text != QLatin1String("-"))
                return text;
            return panel->passRunning() ? QString() : text;
        }
        return QString();
    };
    face.passGaveUp = [=, &w] {
        return !panel->passRunning()
               && !w.runLog().filter(QStringLiteral("Модуль ID:%1 не отвечает").arg(Unit)).isEmpty();
    };
    return face;
}

// "Тестер (Вольтметр)...": the address is typed and "Читать" reads one
// holding register; the display shows it scaled (10 for 32767), or "-".
// "Читать" sends nothing while a read is out: the user presses it again
// once that read has ended.
ToolFace testerFace(TesterDialog *dialog)
{
    child<QSpinBox>(dialog, "edID")->setValue(Unit);
    child<QComboBox>(dialog, "comboBox")->setCurrentIndex(1);
    auto *address = child<QSpinBox>(dialog, "edAddr");
    auto *button = child<QPushButton>(dialog, "btRead");
    auto *lcd = child<QLCDNumber>(dialog, "lcdNumber");
    auto *poll = dialog->findChild<RegisterPoll *>();
    auto sent = std::make_shared<bool>(false);
    auto press = [=] {
        button->click();
        *sent = poll->pending().startAddress() == address->value();
    };
    ToolFace face;
    face.late = 0x21;
    face.neighbour = 0x20;
    face.read = [=](int a) {
        address->setValue(a);
        press();
    };
    face.shown = [=](int a) {
        if (address->value() != a || poll->pending().isValid())
            return QString();
        if (!*sent) {
            press();
            return QString();
        }
        if (lcdShows(lcd, QStringLiteral("-")))
            return QStringLiteral("-");
        return QString::number(std::lround(lcd->value() * 32767 / 10));
    };
    return face;
}

// Answers the chooser of the universal module with the map's type.
void chooseType(QWidget *w)
{
    auto *chooser = qobject_cast<ModulSelect *>(w);
    if (!chooser) {
        w->close();
        return;
    }
    child<QComboBox>(chooser, "cbNames")->setCurrentText(QStringLiteral("ZRT4AI-M"));
    child<QSpinBox>(chooser, "edID")->setValue(Unit);
    child<QPushButton>(chooser, "btOK")->click();
}

// Hands the face of the dialog `Dialog` to `inside` while it is open, then
// closes it.
template <typename Dialog>
std::function<void(QWidget *)> inDialog(bool *seen, ToolFace (*faceOf)(Dialog *),
                                        const std::function<void(ToolFace &)> &inside)
{
    return [=](QWidget *widget) {
        auto *dialog = qobject_cast<Dialog *>(widget);
        QVERIFY(dialog);
        *seen = true;
        ToolFace face = faceOf(dialog);
        inside(face);
        dialog->reject();
    };
}

// Opens `tool` as the main window's command does and hands its face to
// `inside` while it is open; closes it afterwards. False when it did not
// open.
bool runTool(MainWindow &w, ModalDialogHelper &dialogs, Tool tool, const std::function<void(ToolFace &)> &inside)
{
    bool seen = false;
    QString command;
    switch (tool) {
    case Tool::MapEditor:
        command = QStringLiteral("&Modbus редактор (тестер)");
        dialogs.answerWith(inDialog<RTUWidget>(&seen, mapEditorFace, inside));
        break;
    case Tool::Configurator:
        command = QStringLiteral("RTU Конфигуратор");
        dialogs.answerWith(inDialog<RTU_Win>(&seen, configuratorFace, inside));
        break;
    case Tool::Universal:
        command = QStringLiteral("Универсальный модуль");
        dialogs.answerWith(chooseType);
        dialogs.answerWith(inFrame([&](ModulForm *frame) {
            auto *panel = frame->findChild<UModul *>();
            QVERIFY(panel);
            seen = true;
            QVERIFY(waitFrameRead(frame, 60000));
            ToolFace face = universalFace(w, panel);
            inside(face);
        }));
        break;
    case Tool::Tester:
        command = QStringLiteral("Тестер (Вольтметр)...");
        dialogs.answerWith(inDialog<TesterDialog>(&seen, testerFace, inside));
        break;
    }
    QAction *open = action(w, command);
    if (!open || !open->isEnabled())
        return false;
    open->trigger();
    return seen;
}

} // namespace

Q_DECLARE_METATYPE(Tool)

class tst_toolslate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void neighbourShowsItsOwnValue_data();
    void neighbourShowsItsOwnValue();

private:
    QTemporaryDir m_dir;
};

void tst_toolslate::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    QFile map(m_dir.filePath(QStringLiteral("rtu.xml")));
    QVERIFY(map.open(QIODevice::WriteOnly));
    map.write(Map);
    QFile list(m_dir.filePath(QStringLiteral("list.txt")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("ZRT4AI-M ID:1\n");
}

void tst_toolslate::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

void tst_toolslate::cleanup()
{
    useSystemSerialPorts();
}

// (tool, how late the late register answers, retries, whether the neighbour is read
// only once the late read has ended or about 1.7 s after it, while it may
// still be out). The time-out is 500 ms.
void tst_toolslate::neighbourShowsItsOwnValue_data()
{
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("waitForLate");

    const QList<QPair<const char *, Tool>> tools{{"map editor", Tool::MapEditor},
                                                 {"configurator", Tool::Configurator},
                                                 {"universal", Tool::Universal},
                                                 {"tester", Tool::Tester}};
    const QList<QPair<int, int>> delays{{1200, 3}, {1700, 3}, {2500, 0}};
    for (const auto &tool : tools) {
        for (const auto &delay : delays) {
            QTest::addRow("%s, %d ms, %d retries, after the end", tool.first, delay.first, delay.second)
                << tool.second << delay.first << delay.second << true;
            // The universal module's pass reads the neighbour itself, once
            // the late read has ended.
            if (tool.second != Tool::Universal)
                QTest::addRow("%s, %d ms, %d retries, 1.7 s later", tool.first, delay.first, delay.second)
                    << tool.second << delay.first << delay.second << false;
        }
    }
}

// The late register (0x601, for the tester 0x21) answers `delayMs` late
// every time it is asked. Read, it shows its own 1 or fails; its
// neighbour, read after it, shows 11 (or, read while the late one may
// still be out, fails), never 1; and it still shows that once the line has
// drained what it owed.
void tst_toolslate::neighbourShowsItsOwnValue()
{
    QFETCH(Tool, tool);
    QFETCH(int, delayMs);
    QFETCH(int, retries);
    QFETCH(bool, waitForLate);

    QJsonObject holding;
    QJsonArray faults;
    for (int block : Blocks) {
        holding.insert(QString::number(block), QJsonArray{11, 1, 5});
        faults << QJsonObject{{"address", block + 1}, {"delay_ms", delayMs}};
    }
    // The block a module frame reads when it opens.
    holding.insert("512", 3);
    holding.insert("513", 6);
    holding.insert("517", 1);
    holding.insert("522", 0);
    const QJsonObject unit{{"name", "ZRT4AI-M"}, {"holding", holding}, {"faults", faults}};
    PtyPair pty;
    SimProcess sim;
    std::unique_ptr<MainWindow> w(newRtuWindow(
        sim, pty, m_dir.path(), QJsonObject{{"units", QJsonObject{{QString::number(Unit), unit}}}},
        {{"Port/Retries", retries},
         {"Main/PathRtuFile", m_dir.filePath(QStringLiteral("rtu.xml"))},
         {"Main/PathListModul", m_dir.filePath(QStringLiteral("list.txt"))}}));
    QVERIFY(w);
    w->onSetCurrentID(Unit);
    ModalDialogHelper dialogs;

    bool ran = false;
    bool gaveUp = false;
    QStringList neighbourShown;
    const bool opened = runTool(*w, dialogs, tool, [&](ToolFace &face) {
        // Every value the neighbour shows from the moment it is read.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString now = face.shown(face.neighbour);
            if (!now.isEmpty() && (neighbourShown.isEmpty() || neighbourShown.last() != now))
                neighbourShown << now;
            gaveUp = gaveUp || face.passGaveUp();
        });

        face.read(face.late);
        if (waitForLate) {
            QTRY_VERIFY_WITH_TIMEOUT(!face.shown(face.late).isEmpty(), 60000);
            const QString late = face.shown(face.late);
            QVERIFY2(late == QLatin1String("1") || late == QLatin1String("-"), qPrintable(late));
            gaveUp = face.passGaveUp();
        } else {
            QTest::qWait(1700);
        }
        face.read(face.neighbour);
        watch.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(!face.shown(face.neighbour).isEmpty(), 60000);
        // Whatever the line still owed has been drained meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(roadIdle(*w), 60000);
        const QString after = face.shown(face.neighbour);
        watch.stop();
        neighbourShown << after;
        ran = true;
    });
    QVERIFY(opened);
    QVERIFY(ran);

    QVERIFY2(!neighbourShown.contains(QStringLiteral("1")), qPrintable(neighbourShown.join(", ")));
    // A pass that met a module answering no try of the late read reads
    // nothing more; it says so.
    // Right after the late read the module may still be working off what it
    // owes: the neighbour's read then fails ("-") until it has caught up.
    if (waitForLate) {
        const int shownOwnOrFailed = int(neighbourShown.count(QStringLiteral("11")) + neighbourShown.count(QStringLiteral("-")));
        QVERIFY2(shownOwnOrFailed == neighbourShown.size(), qPrintable(neighbourShown.join(", ")));
        if (gaveUp)
            QCOMPARE(neighbourShown.count(QStringLiteral("11")), 0);
    } else {
        QVERIFY2(neighbourShown.last() == QLatin1String("11") || neighbourShown.last() == QLatin1String("-"),
                 qPrintable(neighbourShown.join(", ")));
    }
    // What the tools say of a failed read is their own business; anything
    // else that popped up is not.
    for (const QString &title : dialogs.unexpected())
        QCOMPARE(title, QStringLiteral("Modbus RTU"));
}

QTEST_MAIN(tst_toolslate)
#include "tst_toolslate.moc"
