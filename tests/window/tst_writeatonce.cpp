#include <QtTest>

#include <algorithm>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "dialogfixture.h"
#include "lentclick.h"
#include "mainwindow.h"
#include "modulform.h"
#include "readback.h"
#include "registerwalk.h"
#include "simlog.h"
#include "simprocess.h"
#include "wholetexts.h"
#include "windowfixture.h"
#include "writeatonce.h"

// The controls that write as soon as they are clicked, toggled or changed
// (no write button of their own) in every frame of the openers' tables
// (their table is writeatonce.h).
//
// One test finds them: it works every check box, radio button, list box,
// spin box, slider and lamp of every frame and notes which of them handed
// a write over. Each one found must have a row in the table, and each
// row's control must be found, so that a control added later that writes
// at once has to come here.
//
// The other takes the table's rows over Modbus TCP (tst_writeatonce_rtu
// takes them over a serial line): what each control shows after its write
// and read back, whatever the module made of the write.

namespace {

using namespace writeatonce;

// Whether the control is one a user changes by a click or a choice, with
// no write button: what the search works.
bool worked(QWidget *w)
{
    if (qobject_cast<QScrollBar *>(w))
        return false;
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w) || button->isCheckable();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->count() > 0;
    if (qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QAbstractSlider *>(w))
        return true;
    // A lamp the user clicks.
    return w->metaObject()->indexOfSignal("changeState(uint)") >= 0
           || w->metaObject()->indexOfSignal("changeState(int,int)") >= 0;
}

// The tab a control is on: its nearest holder of a class of the program's
// own (not Qt's, nor a lamp).
QString panelOf(QWidget *w, QWidget *frame)
{
    for (QWidget *p = w->parentWidget(); p && p != frame; p = p->parentWidget()) {
        const QString name = QString::fromLatin1(p->metaObject()->className());
        if (!name.startsWith(QLatin1Char('Q')))
            return name;
    }
    return QString::fromLatin1(frame->metaObject()->className());
}

// Counts the writes handed over by the objects it listens to.
class WriteCounter : public QObject
{
    Q_OBJECT
public:
    int count = 0;
    void listen(QWidget *frame)
    {
        QList<QObject *> objects = frame->findChildren<QObject *>();
        objects << frame;
        for (QObject *o : qAsConst(objects)) {
            const QMetaObject *m = o->metaObject();
            if (m->indexOfSignal("writeDataUnit(QModbusDataUnit)") >= 0)
                connect(o, SIGNAL(writeDataUnit(QModbusDataUnit)), this, SLOT(unit(QModbusDataUnit)),
                        Qt::UniqueConnection);
            if (m->indexOfSignal("writePackets(QList<QModbusDataUnit>)") >= 0)
                connect(o, SIGNAL(writePackets(QList<QModbusDataUnit>)), this,
                        SLOT(packets(QList<QModbusDataUnit>)), Qt::UniqueConnection);
        }
    }
    int readBacks = 0;
public slots:
    void unit(QModbusDataUnit)
    {
        ++count;
        if (qobject_cast<ReadBack *>(sender()))
            ++readBacks;
    }
    void packets(QList<QModbusDataUnit>) { ++count; }
};

// Works `w` once: a click, the next item, a step up.
void work(QWidget *w)
{
    if (!w->isEnabled()) {
        for (QWidget *p = w; p; p = p->parentWidget())
            p->setEnabled(true);
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        button->click();
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
        spin->stepBy(1);
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(w)) {
        slider->setValue(slider->value() == slider->maximum() ? slider->minimum() : slider->value() + 1);
    } else {
        QTest::mouseClick(w, Qt::LeftButton);
    }
}

int lentClicks(QWidget *frame)
{
    return frame->findChildren<LentClick *>().size();
}

} // namespace

class tst_writeatonce : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void everyControlThatWritesHasARow();
    void showsWhatTheModuleHolds_data();
    void showsWhatTheModuleHolds();
    void statusBoxKeepsItsSize_data();
    void statusBoxKeepsItsSize();

private:
    QTemporaryDir m_dir;
};

void tst_writeatonce::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_writeatonce::init()
{
    clearSettingsStore();
}

// Every frame of the openers' tables, each control worked twice (a list
// box whose write waits for its twin's choice writes at the second go):
// the controls that handed a write over are the table's.
// The controls of `top` (a frame, a dialog) worked in turn, twice, in the
// order `top` made them or backwards: those that handed a write over go
// into `found` ("panel/control" -> where), those of them whose write went
// past a ReadBack also into `bare`. False when something reached the
// module although no control handed a write over.
bool workControls(QWidget *top, bool backwards, MainWindow &w, SimProcess &sim, const QString &where,
                  QMap<QString, QString> *found, QMap<QString, QString> *bare)
{
    qInfo().noquote() << "working" << where;
    top->show();
    WriteCounter counter;
    sim.clearLog();
    int owned = 0;
    for (int round = 0; round < 2; ++round) {
        counter.listen(top);
        QList<QPointer<QWidget>> controls;
        for (QWidget *c : top->findChildren<QWidget *>()) {
            if (worked(c))
                controls << c;
        }
        if (backwards)
            std::reverse(controls.begin(), controls.end());
        for (const QPointer<QWidget> &c : qAsConst(controls)) {
            if (!c || !worked(c))
                continue;
            const int before = counter.count;
            const int backBefore = counter.readBacks;
            const int clicks = lentClicks(top);
            const QString name = c->objectName();
            const QString key = panelOf(c, top) + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("(no name)") : name);
            work(c);
            if (counter.count == before && lentClicks(top) == clicks)
                continue;
            ++owned;
            found->insert(key, where);
            // Its write goes through a ReadBack, or is a click of its own
            // on a lent client that reads back itself.
            if (counter.readBacks == backBefore && lentClicks(top) == clicks)
                bare->insert(key, where);
        }
    }
    if (!QTest::qWaitFor([&w] { return roadIdle(w); }, 30000)) {
        qWarning("%s: the request road was still busy 30 s after the last control", qPrintable(where));
        return false;
    }
    return owned > 0 || writesOf(sim).isEmpty();
}

// Every frame of the openers' tables and every tool dialog, each control
// worked twice (a list box whose write waits for its twin's choice writes
// at the second go): the controls that handed a write over are the
// table's.
void tst_writeatonce::everyControlThatWritesHasARow()
{
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(sim, m_dir.path(), QJsonObject{{"units", QJsonObject{{QString::number(SimUnitId), QJsonObject{}}}}},
                                              {{"Port/TimeOut", 500}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(SimUnitId);

    // A warning or question that a control raises is answered "no".
    QTimer closer;
    QPointer<QWidget> current;
    connect(&closer, &QTimer::timeout, this, [&current] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(top);
            if (dialog && dialog != current && dialog->isVisible())
                dialog->reject();
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != current)
            modal->close();
    });
    closer.start(20);

    QMap<QString, QString> found;   // "panel/control" -> the frame it was found on
    QMap<QString, QString> bare;    // those of them that wrote past a ReadBack
    // In the order the window made its controls and backwards, each on a
    // fresh window: a control that writes only in a mode another one sets
    // (a lamp in "Установить") is worked once before that other one.
    for (const QString &opener : MainWindow::frameOpeners()) {
        for (int backwards = 0; backwards < 2; ++backwards) {
            QScopedPointer<ModulForm> frame(w->buildFrame(opener));
            QVERIFY2(frame, qPrintable(opener));
            current = frame.data();
            QVERIFY2(workControls(frame.data(), backwards, *w, sim, opener, &found, &bare),
                     qPrintable(opener + QStringLiteral(": a write no control handed over")));
            frame.reset();
            QCoreApplication::processEvents();
        }
    }
    for (const auto &tool : wholetexts::toolMakers()) {
        for (int backwards = 0; backwards < 2; ++backwards) {
            QScopedPointer<QWidget> dialog(tool.second(w.data()));
            QVERIFY2(dialog, qPrintable(tool.first));
            current = dialog.data();
            QVERIFY2(workControls(dialog.data(), backwards, *w, sim, tool.first, &found, &bare),
                     qPrintable(tool.first + QStringLiteral(": a write no control handed over")));
            dialog.reset();
            QCoreApplication::processEvents();
        }
    }

    QStringList missing;
    for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
        const QString panel = it.key().section(QLatin1Char('/'), 0, 0);
        const QString control = it.key().section(QLatin1Char('/'), 1);
        const bool listed = std::any_of(table().cbegin(), table().cend(), [&](const AtOnce &row) {
            return row.panel == panel
                   && QRegularExpression(QRegularExpression::anchoredPattern(row.controls)).match(control).hasMatch();
        });
        if (!listed)
            missing << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("writes at once with no row of the table (give it a "
                                                          "ReadBack and a row): ")
                                           + missing.join(QStringLiteral(", "))));
    QStringList bareList;
    for (auto it = bare.constBegin(); it != bare.constEnd(); ++it)
        bareList << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    QVERIFY2(bareList.isEmpty(), qPrintable(QStringLiteral("writes at once past a ReadBack: ")
                                            + bareList.join(QStringLiteral(", "))));
    // A row's control writes at once (push buttons are found by no search).
    for (const AtOnce &row : table()) {
        const QString control = row.act.section(QLatin1Char(';'), -1).section(QLatin1Char(':'), 1).section(QLatin1Char('='), 0, 0);
        if (row.act.section(QLatin1Char(';'), -1).startsWith(QLatin1String("click:bt")))
            continue;
        QVERIFY2(found.contains(row.panel + QLatin1Char('/') + control),
                 qPrintable(row.panel + QLatin1Char('/') + control + QStringLiteral(" was not found writing")));
    }
}

void tst_writeatonce::showsWhatTheModuleHolds_data()
{
    holdsRows(Link::Tcp);
}

void tst_writeatonce::showsWhatTheModuleHolds()
{
    writeatonce::showsWhatTheModuleHolds(m_dir.path());
}

void tst_writeatonce::statusBoxKeepsItsSize_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("address");
    QTest::newRow("two-channel counter") << "open2C" << "chkStatusCount0" << 600;
    QTest::newRow("two-channel filter") << "open2C" << "chkStatusFilter" << 64;
    QTest::newRow("four-channel counter") << "open4C" << "chkStCount1" << 601;
}

// In the light theme a status box's label is drawn in the frame's font
// before and after its read back, whatever colour the read back gives it.
void tst_writeatonce::statusBoxKeepsItsSize()
{
    QFETCH(QString, opener);
    QFETCH(QString, box);
    QFETCH(int, address);
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(
        sim, m_dir.path(),
        QJsonObject{{"units", QJsonObject{{QString::number(SimUnitId), QJsonObject{{"holding", simBank({{address, {0}}})}}}}}},
        {{"Port/TimeOut", 1000}, {"Port/Retries", 0}}));
    QVERIFY(w);
    w->onSetCurrentID(SimUnitId);
    QScopedPointer<ModulForm> frame(w->buildFrame(opener));
    QVERIFY(frame);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    auto *check = child<QCheckBox>(frame.data(), box);
    QVERIFY(check);
    const QFontInfo before(check->font());
    QCOMPARE(before.pointSizeF(), QFontInfo(frame->font()).pointSizeF());

    check->click();
    QTRY_VERIFY_WITH_TIMEOUT(simReads(sim, SimUnitId).contains(simRead(3, address, 1)), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(roadIdle(*w), 20000);
    QTRY_COMPARE(check->checkState(), Qt::Checked);
    QCoreApplication::processEvents();
    QCOMPARE(QFontInfo(check->font()).pointSizeF(), before.pointSizeF());
    QCOMPARE(QFontInfo(check->font()).pixelSize(), before.pixelSize());
    QCOMPARE(check->fontInfo().pixelSize(), before.pixelSize());
}

QTEST_MAIN(tst_writeatonce)
#include "tst_writeatonce.moc"
