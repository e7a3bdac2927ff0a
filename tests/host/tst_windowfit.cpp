#include <QtTest>

#include <QDialog>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "kxresources.h"
#include "windowfit.h"
#include "windowfixture.h"

// Every window opens, and stays when it grows, wholly on its screen's
// free area where it fits, and with its title bar on it where it does not.
class tst_windowfit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placedWithin_data();
    void placedWithin();
    void shownWindowComesOnScreen();
    void grownWindowStaysOnScreen();
    void fieldWidthIsNoCapOnItsText();

private:
    QTemporaryDir m_dir;
};

namespace {

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Whether `window` lies wholly on the screen, or with its top left corner
// on it when it is larger.
QString offScreen(QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect area = available();
    const bool fits = frame.width() <= area.width() && frame.height() <= area.height();
    if (fits ? area.contains(frame) : area.contains(frame.topLeft()))
        return QString();
    return QStringLiteral("%1,%2 %3x%4 is off %5,%6 %7x%8")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height());
}

} // namespace

void tst_windowfit::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.path());
    WindowFit::keepWindowsOnScreen();
}


void tst_windowfit::placedWithin_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("placed");
    QTest::newRow("inside") << QRect(100, 100, 300, 200) << QRect(100, 100, 300, 200);
    QTest::newRow("title bar above the top") << QRect(100, -80, 300, 200) << QRect(100, 30, 300, 200);
    QTest::newRow("left of the screen") << QRect(-50, 100, 300, 200) << QRect(0, 100, 300, 200);
    QTest::newRow("past the right and the bottom") << QRect(700, 500, 300, 200) << QRect(500, 400, 300, 200);
    QTest::newRow("taller than the screen") << QRect(100, -200, 300, 900) << QRect(100, 30, 300, 900);
    QTest::newRow("larger than the screen, low right") << QRect(200, 300, 1000, 700) << QRect(0, 30, 1000, 700);
}

void tst_windowfit::placedWithin()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, placed);
    QCOMPARE(WindowFit::placedWithin(frame, QRect(0, 30, 800, 570)), placed);
}

// A window asked to open partly off the screen opens on it.
void tst_windowfit::shownWindowComesOnScreen()
{
    QDialog dialog;
    dialog.resize(300, 200);
    dialog.move(available().left() + 50, available().top() - 150);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY2(offScreen(&dialog).isEmpty(), qPrintable(offScreen(&dialog)));
}

// A window that grows past the bottom (a longer text after a read) is
// moved up, and made no taller than the screen where its minimum lets it;
// one whose minimum is taller keeps its title bar on the screen.
void tst_windowfit::grownWindowStaysOnScreen()
{
    QDialog dialog;
    dialog.resize(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.move(available().left() + 20, available().bottom() - 250);
    dialog.resize(300, available().height() + 300);
    QTRY_VERIFY(dialog.height() <= available().height());
    QTRY_VERIFY2(offScreen(&dialog).isEmpty(), qPrintable(offScreen(&dialog)));

    dialog.move(available().left() + 20, available().top() - 100);
    dialog.setMinimumHeight(available().height() + 100);
    QTRY_COMPARE(dialog.frameGeometry().top(), available().top());
    QVERIFY2(offScreen(&dialog).isEmpty(), qPrintable(offScreen(&dialog)));
}

// A field given a width by hand that fits its text in one font only (a
// poll interval of "1000" in 50 pixels) is widened to its text in the
// font in use, at any size.
void tst_windowfit::fieldWidthIsNoCapOnItsText()
{
    for (const int points : {9, 12, 16}) {
        QDialog dialog;
        QFont font = dialog.font();
        font.setPointSize(points);
        dialog.setFont(font);
        auto *field = new QLineEdit(QStringLiteral("1000"), &dialog);
        field->setMaximumWidth(20);
        (new QVBoxLayout(&dialog))->addWidget(field);
        WindowFit::fit(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const int text = field->fontMetrics().horizontalAdvance(field->text());
        QTRY_VERIFY2(field->width() > text, qPrintable(QStringLiteral("%1 pt: %2 <= %3").arg(points).arg(field->width()).arg(text)));
    }
}

QTEST_MAIN(tst_windowfit)
#include "tst_windowfit.moc"
