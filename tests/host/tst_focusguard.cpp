#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "enterguard.h"

// A button that disables itself hands the keyboard focus to no other
// command: Qt moves the focus of a widget being disabled to the next one
// of the focus chain, and Space there would press a button the user never
// aimed at. The guard comes with the Enter guard.
class tst_focusguard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void handOff_data();
    void handOff();
    void userGoesOnAsUsual_data();
    void userGoesOnAsUsual();
    void focusTheUserChoseStays();
    void handOffToAFieldStays();
};

namespace {

// "Вкл" and "Выкл" of a switch, then a check box: "Вкл" is disabled when
// clicked, directly or with the group that holds it.
struct SwitchWindow
{
    explicit SwitchWindow(bool indirect)
    {
        auto *layout = new QVBoxLayout(&window);
        auto *group = new QGroupBox(QStringLiteral("Выход"), &window);
        auto *inGroup = new QVBoxLayout(group);
        on = new QPushButton(QStringLiteral("Вкл"), group);
        inGroup->addWidget(on);
        layout->addWidget(group);
        off = new QPushButton(QStringLiteral("Выкл"), &window);
        layout->addWidget(off);
        check = new QCheckBox(QStringLiteral("Авто"), &window);
        layout->addWidget(check);
        QObject::connect(on, &QPushButton::clicked, on, [this, group, indirect] {
            ++onClicks;
            if (indirect)
                group->setEnabled(false);
            else
                on->setEnabled(false);
        });
        QObject::connect(off, &QPushButton::clicked, off, [this] { ++offClicks; });
        window.show();
    }

    QWidget window;
    QPushButton *on = nullptr;
    QPushButton *off = nullptr;
    QCheckBox *check = nullptr;
    int onClicks = 0;
    int offClicks = 0;
};

// Where a key goes: the application's focus widget, or, in a window that
// is not active, the widget that will have the focus when it is.
QWidget *keyTarget(QWidget *window)
{
    if (QWidget *focus = QApplication::focusWidget())
        return focus;
    return window->focusWidget() ? window->focusWidget() : window;
}

void pressOn(SwitchWindow &w, const QString &how)
{
    if (how == QLatin1String("space")) {
        w.on->setFocus();
        QTest::keyClick(w.on, Qt::Key_Space);
    } else {
        QTest::mouseClick(w.on, Qt::LeftButton);
    }
}

} // namespace

void tst_focusguard::initTestCase()
{
    EnterGuard::install();
}

void tst_focusguard::handOff_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("indirect");
    QTest::addColumn<bool>("active");

    for (const char *how : {"space", "mouse"}) {
        for (bool indirect : {false, true}) {
            for (bool active : {true, false}) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3")
                                             .arg(QLatin1String(how),
                                                  indirect ? QStringLiteral("group disabled")
                                                           : QStringLiteral("button disabled"),
                                                  active ? QStringLiteral("active window")
                                                         : QStringLiteral("window not active"))))
                    << QString::fromLatin1(how) << indirect << active;
            }
        }
    }
}

// Space after the press goes nowhere: "Выкл" is not pressed, and no
// button of the window holds the focus.
void tst_focusguard::handOff()
{
    QFETCH(QString, how);
    QFETCH(bool, indirect);
    QFETCH(bool, active);

    SwitchWindow w(indirect);
    QWidget other;
    if (active) {
        QApplication::setActiveWindow(&w.window);
        QTRY_VERIFY(w.window.isActiveWindow());
    } else {
        other.show();
        QApplication::setActiveWindow(&other);
        QTRY_VERIFY(!w.window.isActiveWindow());
    }

    pressOn(w, how);
    QCOMPARE(w.onClicks, 1);
    QVERIFY(!w.on->isEnabled());
    auto *focused = qobject_cast<QAbstractButton *>(w.window.focusWidget());
    QVERIFY2(!focused, qPrintable(QStringLiteral("the focus went to ") + (focused ? focused->text() : QString())));
    QTest::keyClick(keyTarget(&w.window), Qt::Key_Space);
    QCOMPARE(w.offClicks, 0);
    QVERIFY(!w.check->isChecked());

    // Brought to the front, the window hands no key on either.
    if (!active) {
        QApplication::setActiveWindow(&w.window);
        QTRY_VERIFY(w.window.isActiveWindow());
        QTest::keyClick(keyTarget(&w.window), Qt::Key_Space);
        QCOMPARE(w.offClicks, 0);
    }
}

void tst_focusguard::userGoesOnAsUsual_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("space") << "space";
    QTest::newRow("mouse") << "mouse";
}

// Once the focus is gone, a button the user clicks or tabs to works as
// ever, Space included.
void tst_focusguard::userGoesOnAsUsual()
{
    QFETCH(QString, how);

    SwitchWindow w(false);
    QApplication::setActiveWindow(&w.window);
    QTRY_VERIFY(w.window.isActiveWindow());
    pressOn(w, how);
    QVERIFY(!qobject_cast<QAbstractButton *>(w.window.focusWidget()));

    QTest::mouseClick(w.off, Qt::LeftButton);
    QCOMPARE(w.offClicks, 1);
    QTest::keyClick(keyTarget(&w.window), Qt::Key_Space);
    QCOMPARE(w.offClicks, 2);

    // Tab from "Выкл" to the check box, Space checks it.
    QTest::keyClick(keyTarget(&w.window), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.check);
    QTest::keyClick(keyTarget(&w.window), Qt::Key_Space);
    QVERIFY(w.check->isChecked());
    QCOMPARE(w.offClicks, 2);
}

// A widget disabled while the focus is elsewhere takes no focus away: not
// from a button the user clicked, nor from one the user tabbed to from
// the widget now disabled.
void tst_focusguard::focusTheUserChoseStays()
{
    SwitchWindow w(false);
    QApplication::setActiveWindow(&w.window);
    QTRY_VERIFY(w.window.isActiveWindow());

    QTest::mouseClick(w.off, Qt::LeftButton);
    w.on->setEnabled(false);
    QCOMPARE(QApplication::focusWidget(), w.off);
    w.on->setEnabled(true);

    w.on->setFocus();
    QTest::keyClick(w.on, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.off);
    w.on->setEnabled(false);
    QCOMPARE(QApplication::focusWidget(), w.off);
    QTest::keyClick(keyTarget(&w.window), Qt::Key_Space);
    QCOMPARE(w.offClicks, 2);
}

// The focus handed to a field is no command: it stays there.
void tst_focusguard::handOffToAFieldStays()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *send = new QPushButton(QStringLiteral("Записать"), &window);
    auto *edit = new QLineEdit(&window);
    layout->addWidget(send);
    layout->addWidget(edit);
    connect(send, &QPushButton::clicked, send, [send] { send->setEnabled(false); });
    window.show();
    QApplication::setActiveWindow(&window);
    QTRY_VERIFY(window.isActiveWindow());

    send->setFocus();
    QTest::keyClick(send, Qt::Key_Space);
    QVERIFY(!send->isEnabled());
    QCOMPARE(QApplication::focusWidget(), edit);
}

QTEST_MAIN(tst_focusguard)
#include "tst_focusguard.moc"
