/*
 * Builds two dialogs directly, without the main window, and checks what they show and how they
 * close. The text checks look up child widgets by object name and compare their content with fixed
 * strings. The closing checks open a dialog over a visible owner widget, leave it by button or by
 * Escape, and then require that the dialog is hidden and the owner still visible. The _data
 * functions supply rows, and Qt Test runs the matching test function once per row.
 */
#include <QtTest>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "aboutdialog.h"
#include "dialogfixture.h"
#include "kxresources.h"
#include "logerdialog.h"

// The About box and the run-log viewer: what they show and how they close.
class tst_infodialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void aboutTexts();
    void aboutCloses_data();
    void aboutCloses();
    void logShown_data();
    void logShown();
    void logCloses_data();
    void logCloses();
};

void tst_infodialogs::initTestCase()
{
    // Qt Test runs this slot once before the test functions, so the call is done before a dialog
    // is built.
    kxInitResources();
}

void tst_infodialogs::aboutTexts()
{
    AboutDialog about;
    QCOMPARE(about.windowTitle(), QStringLiteral("О программе..."));
    QCOMPARE(child<QLabel>(&about, "lbVersion")->text(), QStringLiteral("Версия: 2.3.1.2"));
    QCOMPARE(child<QLabel>(&about, "lbDateTime")->text(), QStringLiteral("Дата сборки: 17.11.2023г."));
    QCOMPARE(child<QLabel>(&about, "label_2")->text(), QStringLiteral("Конфигуратор модулей - RI Duruzo V2"));
    const QStringList contacts{child<QLabel>(&about, "label_8")->text(), child<QLabel>(&about, "label_5")->text(),
                               child<QLabel>(&about, "label_6")->text(), child<QLabel>(&about, "label_7")->text()};
    QCOMPARE(contacts, (QStringList{"Corvane", "Промышленные модули ввода-вывода",
                                    "Сайт: https://www.corvane.example", "E-mail: info@corvane.example"}));
    // A label without a picture gives a null pixmap here, which the text comparisons above would
    // not notice.
    QVERIFY(!child<QLabel>(&about, "label")->pixmap(Qt::ReturnByValue).isNull());
}

void tst_infodialogs::aboutCloses_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("OK") << true;
    QTest::newRow("Esc") << false;
}

void tst_infodialogs::aboutCloses()
{
    QFETCH(bool, byButton);
    QWidget owner;
    owner.show();
    // The checks after execWith still use this pointer and the test deletes it by hand, so the
    // dialog must not delete itself on closing.
    auto *about = new AboutDialog(&owner);
    execWith(*about, [byButton](QDialog *d) {
        if (byButton)
            QTest::mouseClick(d->findChild<QPushButton *>("btOk"), Qt::LeftButton);
        else
            QTest::keyClick(d, Qt::Key_Escape);
    });
    QVERIFY(!about->isVisible());
    QVERIFY(owner.isVisible());
    delete about;
}

void tst_infodialogs::logShown_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("lines");

    // An empty text document still has one line, hence 1 and not 0.
    QTest::newRow("empty log") << QStringList() << QStringList() << QString() << 1;
    // Were the lists appended, three lines would show, beginning with the first list; two lines
    // prove that it was replaced.
    QTest::newRow("second list replaces")
            << QStringList{"старое"} << QStringList{"Модуль ID: 3 читаем данные", "Текущий ID: 4"}
            << QStringLiteral("Модуль ID: 3 читаем данные\nТекущий ID: 4") << 2;
    // A break inside an entry starts a new line too: two lines from the first entry and one from
    // the second make 3.
    QTest::newRow("message with line breaks")
            << QStringList() << QStringList{"Ошибка запроса!\nповтор", "конец"}
            << QStringLiteral("Ошибка запроса!\nповтор\nконец") << 3;
}

void tst_infodialogs::logShown()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QString, shown);
    QFETCH(int, lines);

    LogerDialog log;
    QCOMPARE(log.windowTitle(), QStringLiteral("Файл логирования"));
    auto *edit = child<QPlainTextEdit>(&log, "plainTextEdit");
    QVERIFY(edit->isReadOnly());
    log.setLog(first);
    log.setLog(second);
    QCOMPARE(edit->toPlainText(), shown);
    QCOMPARE(edit->document()->lineCount(), lines);
}

void tst_infodialogs::logCloses_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Закрыть") << true;
    QTest::newRow("Esc") << false;
}

void tst_infodialogs::logCloses()
{
    QFETCH(bool, byButton);
    QWidget owner;
    owner.show();
    // Declared after owner so that it is destroyed first; a parent that went earlier would try to
    // delete this stack object.
    LogerDialog log(&owner);
    log.setLog({"строка"});
    execWith(log, [byButton](QDialog *d) {
        if (byButton)
            QTest::mouseClick(d->findChild<QPushButton *>("pushButton"), Qt::LeftButton);
        else
            QTest::keyClick(d, Qt::Key_Escape);
    });
    QVERIFY(!log.isVisible());
    QVERIFY(owner.isVisible());
}

QTEST_MAIN(tst_infodialogs)
#include "tst_infodialogs.moc"
