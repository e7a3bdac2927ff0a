/*
 * Installs Qt's Russian catalogue once for the whole run and then reads the captions of Qt's
 * standard buttons, both in a plain button box and inside a file dialog. The catalogue is
 * installed in initTestCase(), so every widget is built with it in place.
 */
#include <QtTest>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

#include "qttranslations.h"

// Qt's own texts speak Russian once the program has installed Qt's
// catalogue; the program's own texts are left as they are.
class tst_qttranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void standardButtons_data();
    void standardButtons();
    void fileDialogCancel();
};

void tst_qttranslations::initTestCase()
{
    QVERIFY2(installQtTranslations(qApp), "Qt's Russian catalogue (qttranslations5-l10n) is not installed");
}

void tst_qttranslations::standardButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");

    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << QStringLiteral("Отмена");
    QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << QStringLiteral("Да");
    QTest::newRow("No") << int(QDialogButtonBox::No) << QStringLiteral("Нет");
}

void tst_qttranslations::standardButtons()
{
    QFETCH(int, button);
    QFETCH(QString, text);

    QDialogButtonBox box{QDialogButtonBox::StandardButtons(button)};
    // A caption may mark its shortcut letter with "&", which is taken out so that only the word is
    // compared.
    QCOMPARE(box.button(QDialogButtonBox::StandardButton(button))->text().remove(QLatin1Char('&')), text);
}

void tst_qttranslations::fileDialogCancel()
{
    QFileDialog dialog(nullptr, QStringLiteral("Открыть файл..."));
    // A native dialog belongs to the platform and has no Qt button box to find, so findChild()
    // would return null.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Отмена"));
    // The caption the program gave stays as it is.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Открыть файл..."));
}

QTEST_MAIN(tst_qttranslations)
#include "tst_qttranslations.moc"
