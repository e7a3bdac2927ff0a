#include "honestframes.h"

#include <QComboBox>
#include <QPalette>

#include "programpart.h"
#include "simlog.h"

// Programs: 3
// The frame's own block and status line through the real main window and
// the openers' own frames, against kxsim: the block and the first tab of
// every frame show nothing read before a read and after "Установить  ID";
// a frame on a module that another frame is for says so until the address
// changes; a read error goes once the reads it names went well. A third
// of each table a program; the single cases in the first.

namespace {

// A second module, of the same make as Unit.
constexpr int NextUnit = 8;

// Four registers of text, two characters each, high byte first.
QJsonArray nameRegisters(const QByteArray &name)
{
    QJsonArray words;
    for (int i = 0; i < 8; i += 2) {
        const int high = i < name.size() ? quint8(name.at(i)) : 0;
        const int low = i + 1 < name.size() ? quint8(name.at(i + 1)) : 0;
        words << ((high << 8) | low);
    }
    return words;
}

// `profile` with the module name `name` at register 200.
QJsonObject named(QJsonObject profile, const QByteArray &name)
{
    QJsonObject holding = profile.value("holding").toObject();
    QJsonArray bank = holding.value("0").toArray();
    const QJsonArray words = nameRegisters(name);
    for (int i = 0; i < words.size(); ++i)
        bank[200 + i] = words.at(i);
    holding.insert("0", bank);
    profile.insert("holding", holding);
    return profile;
}

// What the frame's block and its first tab show, with the row's captions
// marked as no value.
QMap<QString, Reading> blockAndFirstTab(ModulForm *frame, const Row &row)
{
    QMap<QString, Reading> shown = shownIn(frame, row);
    const QString first = frameTabWidget(frame)->tabText(0).trimmed() + QLatin1Char('/');
    for (auto it = shown.begin(); it != shown.end();) {
        if (it.key().startsWith(QLatin1String("frame/")) || it.key().startsWith(first))
            ++it;
        else
            it = shown.erase(it);
    }
    return shown;
}

// The reads of the block and of the first tab: the frame's read, the
// first tab's read buttons and its polls (a few ticks).
bool readBlockAndFirstTab(MainWindow &w, ModulForm *frame)
{
    QStringList actions{QStringLiteral("frame")};
    QWidget *first = frameTabWidget(frame)->widget(0);
    for (QPushButton *b : readButtons(first))
        actions << QStringLiteral("button 0 ") + b->objectName();
    const QList<RegisterPoll *> polls = frame->findChildren<RegisterPoll *>();
    for (int i = 0; i < polls.size(); ++i) {
        if (first->isAncestorOf(qobject_cast<QWidget *>(polls.at(i)->parent())) || polls.at(i)->parent() == first)
            actions << QStringLiteral("poll %1").arg(i);
    }
    for (const QString &action : actions) {
        if (!runAction(w, frame, action, 3))
            return false;
    }
    return true;
}

#if KX_PROGRAM == 1
// WCAG contrast of two colours.
double contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    p.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    p.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::Button, QColor(0x3C, 0x3C, 0x3C));
    p.setColor(QPalette::ButtonText, QColor(0xE0, 0xE0, 0xE0));
    return p;
}
#endif

} // namespace

class tst_frameblock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void unreadBeforeRead_data();
    void unreadBeforeRead();
    void unreadAfterNewId_data();
    void unreadAfterNewId();
    void moduleOfAnotherKind_data();
    void moduleOfAnotherKind();
    void nameNoRowNames_data();
    void nameNoRowNames();
#if KX_PROGRAM == 1
    void warningReadableInEitherTheme();
    void readErrorGoesWhenReadWell();
#endif

private:
    QTemporaryDir m_dir;
};

void tst_frameblock::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.path());
    kxInitResources();
}

void tst_frameblock::init()
{
    clearSettingsStore();
}

void tst_frameblock::unreadBeforeRead_data()
{
    frameOpenerRows(programpart::part(0, 1), programpart::parts(1));
}

// Nothing in the block or on the first tab shows a value in the frame
// just made, before the module answered for it.
void tst_frameblock::unreadBeforeRead()
{
    QFETCH(QString, opener);
    const Row &row = rowOf(opener);
    ModalDialogHelper dialogs;
    SimProcess sim;
    auto w = window(sim, m_dir.path(), QJsonObject{{QString::number(Unit), unitProfile(row)}}, 10000);
    QVERIFY(w);
    std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
    QVERIFY(frame);
    QStringList problems;
    for (const QString &line : numbersShown(blockAndFirstTab(frame.get(), row), keysOf(row)))
        problems << QStringLiteral("frame made: ") + line;
    QVERIFY2(reportProblems(problems), "the lines above");
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_frameblock::unreadAfterNewId_data()
{
    frameOpenerRows(programpart::part(0, 1), programpart::parts(1));
}

// A frame that read its block and its first tab, moved to another module
// by "Установить  ID": nothing of the first module shows there.
void tst_frameblock::unreadAfterNewId()
{
    QFETCH(QString, opener);
    const Row &row = rowOf(opener);
    ModalDialogHelper dialogs;
    SimProcess sim;
    auto w = window(sim, m_dir.path(),
                    QJsonObject{{QString::number(Unit), unitProfile(row)},
                                {QString::number(NextUnit), unitProfile(row)}},
                    10000);
    QVERIFY(w);
    std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
    QVERIFY(frame);
    QVERIFY(readBlockAndFirstTab(*w, frame.get()));
    // The read filled the block: what follows could see a value left.
    QCOMPARE(frameWidget<QLineEdit>(frame.get(), QStringLiteral("edModulName"))->text(), QStringLiteral("KXTEST"));

    frameWidget<QLineEdit>(frame.get(), QStringLiteral("edAltID"))->setText(QString::number(NextUnit));
    QVERIFY(QMetaObject::invokeMethod(frame.get(), "on_btID_clicked"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList problems;
    for (const QString &line : numbersShown(blockAndFirstTab(frame.get(), row), keysOf(row)))
        problems << QStringLiteral("after \"Установить  ID\": ") + line;
    QVERIFY2(reportProblems(problems), "the lines above");

    // "Установить параметры" has nothing read to write back, and says so.
    sim.clearLog();
    frameWidget<QPushButton>(frame.get(), QStringLiteral("btWrite"))->click();
    QCOMPARE(frameWidget<QLabel>(frame.get(), QStringLiteral("lbStatus"))->text(),
             QStringLiteral("Запись отменена: по адресу %1 параметры не считаны, сначала считайте параметры")
                 .arg(NextUnit));
    QVERIFY(waitIdle(*w, frame.get()));
    QCOMPARE(simWrites(sim, NextUnit), QStringList());
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_frameblock::moduleOfAnotherKind_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<QByteArray>("own");   // a name of the frame's own kind

    struct Case
    {
        const char *row;
        QString opener;
        QByteArray name;
        bool warns;
        QByteArray own;
    };
    const Case cases[] = {
        {"relays on a power supply", "open8R", "ZO-6024", true, "KXS-8R"},
        {"analog outputs on relays", "open4AO", "KX-8R", true, "KXS-4AO"},
        {"mains supply on a battery supply", "openPowerSupply", "ZO-6024", true, "GZB-300"},
        {"relays on relays", "open8R", "KX-8R", false, "KXS-8R"},
        {"the menu's variant of the kind", "open4RTD", "DA-4RTD", false, "KX-4RTD"},
        {"a name of no kind", "open8R", "KXTEST", true, "KX-8R"},
    };
    const int count = int(std::size(cases));
    const int parts = programpart::parts(1);
    for (int i = 0; i < count; ++i) {
        if (i * parts / count == programpart::part(0, 1))
            QTest::newRow(cases[i].row) << cases[i].opener << cases[i].name << cases[i].warns << cases[i].own;
    }
}

// The name read at register 200 belongs to a module another frame is for:
// the status line says so, in the warning colours, through the reply
// lines and notes after it, until the address changes.
void tst_frameblock::moduleOfAnotherKind()
{
    QFETCH(QString, opener);
    QFETCH(QByteArray, name);
    QFETCH(bool, warns);
    QFETCH(QByteArray, own);
    ModalDialogHelper dialogs;
    SimProcess sim;
    auto w = window(sim, m_dir.path(),
                    QJsonObject{{QString::number(Unit), named(unitProfile(rowOf(opener)), name)},
                                {QString::number(NextUnit), named(unitProfile(rowOf(opener)), own)}},
                    10000);
    QVERIFY(w);
    std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
    QVERIFY(frame);
    auto *warning = frameWidget<QLabel>(frame.get(), QStringLiteral("lbStatusWarning"));
    auto *status = frameWidget<QLabel>(frame.get(), QStringLiteral("lbStatus"));
    QVERIFY(warning && status);
    QVERIFY(!warning->isVisible());

    QVERIFY(runAction(*w, frame.get(), QStringLiteral("frame")));
    QCOMPARE(frameWidget<QLineEdit>(frame.get(), QStringLiteral("edModulName"))->text(), QString::fromLatin1(name));
    if (!warns) {
        QVERIFY2(!warning->isVisible(), qPrintable(warning->text()));
        QCOMPARE(dialogs.unexpected(), QStringList());
        return;
    }
    const QString expected =
        QStringLiteral("Модуль по адресу %1: %2 — не тот модуль для этой формы").arg(Unit).arg(QString::fromLatin1(name));
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->text(), expected);

    // Reply lines and the frame's notes come and go beside it.
    QVERIFY(runAction(*w, frame.get(), QStringLiteral("frame")));
    QCOMPARE(status->text(), FrameReadDone);
    status->setText(QString());
    for (QPushButton *b : readButtons(frameTabWidget(frame.get())->widget(0))) {
        b->click();
        QVERIFY(waitIdle(*w, frame.get()));
    }
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->text(), expected);

    // Another address: the warning goes, and a module of the frame's own
    // kind brings none.
    frameWidget<QLineEdit>(frame.get(), QStringLiteral("edAltID"))->setText(QString::number(NextUnit));
    QVERIFY(QMetaObject::invokeMethod(frame.get(), "on_btID_clicked"));
    QVERIFY(!warning->isVisible());
    QVERIFY(runAction(*w, frame.get(), QStringLiteral("frame")));
    QCOMPARE(frameWidget<QLineEdit>(frame.get(), QStringLiteral("edModulName"))->text(), QString::fromLatin1(own));
    QVERIFY2(!warning->isVisible(), qPrintable(warning->text()));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

void tst_frameblock::nameNoRowNames_data()
{
    frameOpenerRows(programpart::part(0, 1), programpart::parts(1));
}

// Every frame on modules whose names no row of the names table names (a
// scanned one opens the universal module's chooser): each is of another
// kind than the frame's, and warned, but on the frame of its own kind.
void tst_frameblock::nameNoRowNames()
{
    QFETCH(QString, opener);
    const QList<QPair<QByteArray, QString>> names = {
        {"KX-3THP", "open3THP"}, {"DI-1Z111", "open1S111"}, {"VE-1D485", "open1W485A"}, {"KXTEST", ""}};
    QJsonObject units;
    for (int i = 0; i < names.size(); ++i)
        units.insert(QString::number(Unit + i), named(unitProfile(rowOf(opener)), names.at(i).first));
    ModalDialogHelper dialogs;
    SimProcess sim;
    auto w = window(sim, m_dir.path(), units, 10000);
    QVERIFY(w);
    std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
    QVERIFY(frame);
    auto *warning = frameWidget<QLabel>(frame.get(), QStringLiteral("lbStatusWarning"));
    QVERIFY(warning);
    for (int i = 0; i < names.size(); ++i) {
        const QString name = QString::fromLatin1(names.at(i).first);
        if (i > 0) {
            frameWidget<QLineEdit>(frame.get(), QStringLiteral("edAltID"))->setText(QString::number(Unit + i));
            QVERIFY(QMetaObject::invokeMethod(frame.get(), "on_btID_clicked"));
        }
        QVERIFY(runAction(*w, frame.get(), QStringLiteral("frame")));
        QCOMPARE(frameWidget<QLineEdit>(frame.get(), QStringLiteral("edModulName"))->text(), name);
        if (names.at(i).second == opener) {
            QVERIFY2(!warning->isVisible(), qPrintable(name + ": " + warning->text()));
            continue;
        }
        QVERIFY2(warning->isVisible(), qPrintable(name));
        QCOMPARE(warning->text(),
                 QStringLiteral("Модуль по адресу %1: %2 — не тот модуль для этой формы").arg(Unit + i).arg(name));
    }
    QCOMPARE(dialogs.unexpected(), QStringList());
}

#if KX_PROGRAM == 1
// The warning keeps its own colours: its text stands out against its
// ground by 4.5:1 at least in the light and in a dark theme.
void tst_frameblock::warningReadableInEitherTheme()
{
    const QPalette before = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : QPalette());
        ModulForm frame(QStringLiteral("KX8R"), false);
        auto *warning = frameWidget<QLabel>(&frame, QStringLiteral("lbStatusWarning"));
        QVERIFY(warning);
        warning->setText(QStringLiteral("Модуль по адресу 7: ZO-6024 — не тот модуль для этой формы"));
        warning->ensurePolished();
        const QPalette p = warning->palette();
        const double ratio = contrast(p.color(warning->foregroundRole()), p.color(warning->backgroundRole()));
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 theme: %2:1").arg(dark ? "dark" : "light").arg(ratio)));
        QVERIFY(warning->autoFillBackground() || !warning->styleSheet().isEmpty());
    }
    QApplication::setPalette(before);
}

// Channel ranges and states that do not answer in time: the reads fail,
// and both status lines name them. Once the module answers in time
// again, the same reads go well and no status line still tells of them.
void tst_frameblock::readErrorGoesWhenReadWell()
{
    const QString opener = QStringLiteral("openZRT4AI");
    ModalDialogHelper dialogs;
    QJsonArray late;
    for (const int address : {0x706, 0x707, 0x906, 0x907})
        late << QJsonObject{{"function", 3}, {"address", address}, {"delay_ms", 600}};
    SimProcess sim;
    auto w = window(sim, m_dir.path(), QJsonObject{{QString::number(Unit), unitProfile(rowOf(opener), late)}}, 200);
    QVERIFY(w);
    std::unique_ptr<ModulForm> frame(openFrame(*w, opener, Unit));
    QVERIFY(frame);
    QWidget *panel = frameTabWidget(frame.get())->widget(0);
    auto *frameStatus = frameWidget<QLabel>(frame.get(), QStringLiteral("lbStatus"));
    auto *panelStatus = panel->findChild<QLabel *>(QStringLiteral("lbStatus"));
    QVERIFY(frameStatus && panelStatus);
    auto *read = panel->findChild<QPushButton *>(QStringLiteral("btReadParam"));
    QVERIFY(read);

    read->click();
    QVERIFY(waitIdle(*w, frame.get()));
    QTRY_VERIFY_WITH_TIMEOUT(panelStatus->text().contains(QLatin1String("0x0907")), 10000);
    QVERIFY2(panelStatus->text().contains(QLatin1String("0x0706")), qPrintable(panelStatus->text()));
    QVERIFY2(frameStatus->text().startsWith(QStringLiteral("Ошибка: ")), qPrintable(frameStatus->text()));

    // The module answers in time again.
    w->modbusDevice()->setTimeout(3000);
    read->click();
    QVERIFY(waitIdle(*w, frame.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!panelStatus->text().contains(QStringLiteral("ошибка")), 10000);
    QVERIFY2(!frameStatus->text().contains(QStringLiteral("Ошибка")), qPrintable(frameStatus->text()));
    QVERIFY2(!panelStatus->text().contains(QLatin1String("0x0")), qPrintable(panelStatus->text()));
    QCOMPARE(dialogs.unexpected(), QStringList());
}
#endif

QTEST_MAIN(tst_frameblock)
#include "tst_frameblock.moc"
