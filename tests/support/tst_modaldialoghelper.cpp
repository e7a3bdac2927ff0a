// The modal-dialog helper every widget test relies on: it must answer what
// it was told to, and never let an unforeseen dialog hang a test.

#include "modaldialoghelper.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

// Declared at namespace scope, ahead of the first use, because test-data columns hold their values
// through Qt's meta-type system, which has to know the enum as a type.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class tst_modaldialoghelper : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs a slot ending in _data with the slot of the same name: the first fills a table,
    // the second runs once per row. Renaming one without the other breaks the pair.
    void messageBoxButton_data();
    void messageBoxButton();
    void inputDialogs();
    void fileDialogs();
    void unqueuedDialogIsRejected();
    void fallbackTakesUnqueuedDialogs();
    void answerOfTheWrongKindIsRejected();
    void nestedDialogTakesTheNextAnswer();
    void waitAnsweredCountsEachDialogOnce();
    void progressDialogIsLeftAlone();
    void ignoredWidgetIsLeftAlone();
    void popupMenu_data();
    void popupMenu();
    void menuActionOpensADialog();
};

void tst_modaldialoghelper::messageBoxButton_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("yes") << QMessageBox::Yes;
    QTest::newRow("no") << QMessageBox::No;
}

// The answer is queued before the box opens, since question() blocks in its own event loop and the
// test cannot act until it returns. Yes is the default button, so the "no" row shows that the
// named button was chosen and not just the default.
void tst_modaldialoghelper::messageBoxButton()
{
    QFETCH(QMessageBox::StandardButton, answer);
    ModalDialogHelper dialogs;
    dialogs.answerMessageBox(answer);
    const auto result = QMessageBox::question(nullptr, QStringLiteral("Внимание"),
                                              QStringLiteral("Записать?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(result, answer);
    QCOMPARE(dialogs.titles(), QStringList{QStringLiteral("Внимание")});
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Записать?")});
    QVERIFY(dialogs.unexpected().isEmpty());
}

void tst_modaldialoghelper::inputDialogs()
{
    // Three answers of different kinds are queued ahead of the first dialog; each call below takes
    // the one at the front. Swapping two of them would hand a dialog an answer of the wrong kind.
    ModalDialogHelper dialogs;
    dialogs.answerInputInt(17);
    dialogs.answerInputText(QStringLiteral("KX-8AI"));
    dialogs.answerInputDouble(2.5);

    // Starts false, so that the first true has to come from an accepted dialog.
    bool ok = false;
    QCOMPARE(QInputDialog::getInt(nullptr, QStringLiteral("Адрес"), QStringLiteral("ID:"), 1, 1, 247, 1, &ok), 17);
    QVERIFY(ok);
    QCOMPARE(QInputDialog::getText(nullptr, QStringLiteral("Имя"), QStringLiteral("Модуль:"),
                                   QLineEdit::Normal, QString(), &ok),
             QStringLiteral("KX-8AI"));
    QVERIFY(ok);
    QCOMPARE(QInputDialog::getDouble(nullptr, QStringLiteral("Шкала"), QStringLiteral("B:"), 0, -10, 10, 1, &ok), 2.5);
    QVERIFY(ok);
    QVERIFY(dialogs.waitAnswered(3));
    // For an input dialog the recorded text is its label, in the order the dialogs opened.
    QCOMPARE(dialogs.texts(), (QStringList{QStringLiteral("ID:"), QStringLiteral("Модуль:"), QStringLiteral("B:")}));

    // The input dialog keeps its own bounds.
    dialogs.answerInputInt(300);
    // 300 lies above the maximum of 247, so the dialog takes 247 and is still accepted with it.
    QCOMPARE(QInputDialog::getInt(nullptr, QStringLiteral("Адрес"), QStringLiteral("ID:"), 1, 1, 247, 1, &ok), 247);
}

void tst_modaldialoghelper::fileDialogs()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("list.txt"));
    QFile file(existing);
    // Opening for writing and closing again leaves an empty file on disk, which the open dialog
    // needs to accept the name. The path for the save dialog is left without a file.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString fresh = dir.filePath(QStringLiteral("new.txt"));

    ModalDialogHelper dialogs;
    dialogs.answerFile(existing);
    QCOMPARE(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Открыть"), QString(),
                                          QStringLiteral("Text (*.txt)")),
             existing);
    dialogs.answerFile(fresh);
    QCOMPARE(QFileDialog::getSaveFileName(nullptr, QStringLiteral("Сохранить")), fresh);
    // Saving over an existing file asks nothing more.
    dialogs.answerFile(existing);
    QCOMPARE(QFileDialog::getSaveFileName(nullptr, QStringLiteral("Сохранить")), existing);
    QVERIFY(dialogs.waitAnswered(3));
    QVERIFY(dialogs.unexpected().isEmpty());
    QCOMPARE(dialogs.titles().value(0), QStringLiteral("Открыть"));

    // A file to open that is not there: Qt's own complaint is dismissed
    // too, and the dialog ends as cancelled.
    dialogs.answerFile(dir.filePath(QStringLiteral("missing.txt")));
    // An expected message is also a required one: the test fails if no warning matching the
    // pattern comes. The queued path is used up by the file dialog, so Qt's complaint box finds
    // the queue empty.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no answer queued")));
    QCOMPARE(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Открыть")), QString());
}

// Goes through three kinds of modal window, a message box, an input dialog and a plain QDialog,
// with an empty queue. Each has to end by itself, with a warning and its title in unexpected(), or
// the test would block in the nested event loop.
void tst_modaldialoghelper::unqueuedDialogIsRejected()
{
    ModalDialogHelper dialogs;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no answer queued")));
    const auto result = QMessageBox::question(nullptr, QStringLiteral("Внимание"), QStringLiteral("Удалить?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Yes is the default here, so a result of No tells a dismissed box from one that was accepted.
    QCOMPARE(int(result), int(QMessageBox::No));

    // Starts true, so that false can only have been written by the rejected dialog.
    bool ok = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no answer queued")));
    QInputDialog::getInt(nullptr, QStringLiteral("Адрес"), QStringLiteral("ID:"), 1, 1, 247, 1, &ok);
    QVERIFY(!ok);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no answer queued")));
    QDialog custom;
    custom.setWindowTitle(QStringLiteral("Настройка"));
    QCOMPARE(custom.exec(), int(QDialog::Rejected));

    QCOMPARE(dialogs.unexpected(),
             (QStringList{QStringLiteral("Внимание"), QStringLiteral("Адрес"), QStringLiteral("Настройка")}));
}

// The fallback answers what nothing queued answers, after the queue; one
// it declines is dismissed as unexpected.
void tst_modaldialoghelper::fallbackTakesUnqueuedDialogs()
{
    ModalDialogHelper dialogs;
    QStringList seen;
    // The function closes the window itself and returns true to say it did; false leaves the
    // window to the helper. The title is noted before that choice, so windows it declines are
    // listed too.
    dialogs.setFallback([&](QWidget *w) {
        seen << w->windowTitle();
        if (auto *input = qobject_cast<QInputDialog *>(w)) {
            input->setIntValue(7);
            input->accept();
            return true;
        }
        return false;
    });
    dialogs.answerMessageBox(QMessageBox::Yes);
    // No is the default this time, so Yes must have come from the queue.
    const auto result = QMessageBox::question(nullptr, QStringLiteral("Внимание"), QStringLiteral("Удалить?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    QCOMPARE(int(result), int(QMessageBox::Yes));
    bool ok = false;
    QCOMPARE(QInputDialog::getInt(nullptr, QStringLiteral("Адрес"), QStringLiteral("ID:"), 1, 1, 247, 1, &ok), 7);
    QVERIFY(ok);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no answer queued")));
    QDialog custom;
    custom.setWindowTitle(QStringLiteral("Настройка"));
    QCOMPARE(custom.exec(), int(QDialog::Rejected));
    // The message box is missing from this list because the queue answered it and the fallback was
    // not asked. The declined dialog appears both here and in unexpected(), the input dialog just
    // here.
    QCOMPARE(seen, (QStringList{QStringLiteral("Адрес"), QStringLiteral("Настройка")}));
    QCOMPARE(dialogs.unexpected(), QStringList{QStringLiteral("Настройка")});
}

void tst_modaldialoghelper::answerOfTheWrongKindIsRejected()
{
    ModalDialogHelper dialogs;
    dialogs.answerInputInt(5);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not fit")));
    const auto result = QMessageBox::warning(nullptr, QStringLiteral("Ошибка"), QStringLiteral("Нет связи"));
    // A box with Ok as its one button returns Ok when dismissed as well, so this result alone does
    // not show a rejection; the title in unexpected() does.
    QCOMPARE(result, QMessageBox::Ok);
    QCOMPARE(dialogs.unexpected(), QStringList{QStringLiteral("Ошибка")});
    // An answer that does not fit is used up, not kept for the next dialog, so one mistake does
    // not shift the answers that follow.
    QCOMPARE(dialogs.pendingAnswers(), 0);

    // A button the box does not have.
    dialogs.answerMessageBox(QMessageBox::Retry);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not fit")));
    QCOMPARE(QMessageBox::question(nullptr, QStringLiteral("Вопрос"), QStringLiteral("?"),
                                   QMessageBox::Yes | QMessageBox::No),
             QMessageBox::No);
}

void tst_modaldialoghelper::nestedDialogTakesTheNextAnswer()
{
    // A custom dialog whose OK button first asks for confirmation.
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Настройка"));
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    (new QVBoxLayout(&dialog))->addWidget(ok);
    // The question runs inside the click handler, so the outer dialog's event loop and the click
    // are both still on the stack while it is open. It is this nesting that the helper has to cope
    // with.
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog] {
        if (QMessageBox::question(&dialog, QStringLiteral("Подтверждение"), QStringLiteral("Записать?"))
            == QMessageBox::Yes)
            dialog.accept();
    });

    ModalDialogHelper dialogs;
    // The function gets the dialog's widget and does what a user would. It has to return void,
    // because QVERIFY leaves the enclosing function with a plain return when it fails.
    dialogs.answerWith([ok](QWidget *w) {
        QVERIFY(qobject_cast<QDialog *>(w));
        // Does not return until the confirmation has been closed, so the second answer is taken
        // while the first is still being given.
        ok->click();
    });
    dialogs.answerMessageBox(QMessageBox::Yes);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(dialogs.waitAnswered(2));
    // The outer dialog comes first although its answer finishes last: titles follow the order in
    // which dialogs were met.
    QCOMPARE(dialogs.titles(), (QStringList{QStringLiteral("Настройка"), QStringLiteral("Подтверждение")}));

    // The confirmation refused: the dialog stays open after the function
    // and, with nothing more queued, is rejected rather than left hanging.
    dialogs.clear();
    dialogs.answerWith([ok](QWidget *) { ok->click(); });
    dialogs.answerMessageBox(QMessageBox::No);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no answer queued")));
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(dialogs.unexpected(), QStringList{QStringLiteral("Настройка")});
}

void tst_modaldialoghelper::waitAnsweredCountsEachDialogOnce()
{
    ModalDialogHelper dialogs;
    // Nothing is open or queued, so this waits out its 200 ms and reports failure.
    QVERIFY(!dialogs.waitAnswered(1, 200));

    // Dialogs opened later from the event loop, as a program does.
    dialogs.answerMessageBox(QMessageBox::Ok);
    dialogs.answerMessageBox(QMessageBox::Ok);
    // The timer cannot fire before an event loop runs, which happens inside waitAnswered below.
    // The second box opens once the first has closed, so both have to be handled during that
    // single wait.
    QTimer::singleShot(0, [] {
        QMessageBox::information(nullptr, QStringLiteral("1"), QStringLiteral("a"));
        QMessageBox::information(nullptr, QStringLiteral("2"), QStringLiteral("b"));
    });
    QVERIFY(dialogs.waitAnswered(2));
    QCOMPARE(dialogs.titles(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // The two boxes were counted by the wait before. Asking for one more fails, which shows that a
    // wait counts dialogs answered since the last successful one, not since the helper was made.
    QVERIFY(!dialogs.waitAnswered(1, 200));
}

void tst_modaldialoghelper::progressDialogIsLeftAlone()
{
    ModalDialogHelper dialogs;
    QProgressDialog progress(QStringLiteral("Обновление"), QStringLiteral("Отмена"), 0, 10);
    progress.setWindowModality(Qt::ApplicationModal);
    // Without this the dialog would hold back for Qt's default delay and might never show in so
    // short a test. The setValue call that follows is what brings it up.
    progress.setMinimumDuration(0);
    progress.setValue(1);
    QTRY_VERIFY(progress.isVisible());
    // looks() serves as the clock: with 5 looks so far, the test goes on at 8. The helper has then
    // had its chances to act on the visible dialog, however slow the machine is, which a fixed
    // sleep would not guarantee.
    const int seen = dialogs.looks();
    QTRY_VERIFY(dialogs.looks() >= seen + 3);
    QVERIFY(!progress.wasCanceled());
    QVERIFY(dialogs.titles().isEmpty());
}

void tst_modaldialoghelper::ignoredWidgetIsLeftAlone()
{
    ModalDialogHelper dialogs;
    QDialog dialog;
    dialog.setModal(true);
    // Has to come before show(), or a look in between could find a modal dialog it was not told
    // about and reject it. As show() returns at once, unlike exec(), the test can watch the dialog
    // stay open.
    dialogs.ignoreWidget(&dialog);
    dialog.show();
    const int seen = dialogs.looks();
    QTRY_VERIFY(dialogs.looks() >= seen + 3);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialogs.titles().isEmpty());
}

void tst_modaldialoghelper::popupMenu_data()
{
    QTest::addColumn<bool>("useExec");
    QTest::addColumn<bool>("queue");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("triggered");   // empty: nothing chosen, a stray menu
    // An answer matches an action's text with or without the ampersand, while the last column
    // holds the action's own text, ampersand included. The two rows for this action differ just in
    // how the answer is written.
    QTest::newRow("exec") << true << true << "Удалить" << "&Удалить";
    QTest::newRow("popup") << false << true << "Переименовать" << "Переименовать";
    QTest::newRow("with the shortcut letter") << true << true << "&Удалить" << "&Удалить";
    // An action that is disabled or absent cannot be chosen. The menu is then closed without a
    // choice, as it is when nothing was queued.
    QTest::newRow("disabled action") << true << true << "Недоступно" << "";
    QTest::newRow("no such action") << false << true << "Копировать" << "";
    QTest::newRow("nothing queued") << true << false << "" << "";
}

void tst_modaldialoghelper::popupMenu()
{
    QFETCH(bool, useExec);
    QFETCH(bool, queue);
    QFETCH(QString, answer);
    QFETCH(QString, triggered);

    QWidget owner;
    owner.show();
    QMenu menu(QStringLiteral("Модуль"), &owner);
    menu.addAction(QStringLiteral("Переименовать"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("&Удалить"));
    menu.addAction(QStringLiteral("Недоступно"))->setEnabled(false);
    QStringList fired;
    // Collects what the menu really triggered, which covers popup(), where no return value tells
    // the choice.
    connect(&menu, &QMenu::triggered, this, [&fired](QAction *a) { fired << a->text(); });

    ModalDialogHelper dialogs;
    if (queue)
        dialogs.answerMenu(answer);
    if (useExec) {
        // exec() blocks until the menu closes and returns null when nothing was chosen, which the
        // comparison turns into an empty text to match the row.
        QAction *chosen = menu.exec(owner.mapToGlobal(QPoint(5, 5)));
        QCOMPARE(chosen ? chosen->text() : QString(), triggered);
        QVERIFY(dialogs.waitAnswered(1));
    } else {
        // popup() returns at once, so the helper gets to the menu while waitAnswered runs the
        // event loop. A menu that was merely dismissed counts as answered too, or the rows without
        // a choice would time out.
        menu.popup(owner.mapToGlobal(QPoint(5, 5)));
        QVERIFY(dialogs.waitAnswered(1));
    }
    QTRY_VERIFY(!menu.isVisible());
    QCOMPARE(fired, triggered.isEmpty() ? QStringList() : QStringList{triggered});
    QCOMPARE(dialogs.titles(), QStringList{QStringLiteral("Модуль")});
    // A menu's text is its actions' texts joined by line breaks: the separator is left out, the
    // disabled action is kept.
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Переименовать\n&Удалить\nНедоступно")});
    QCOMPARE(dialogs.unexpected().isEmpty(), !triggered.isEmpty());
}

// A menu answer and a dialog answer are taken in order: the chosen action
// asks a question, which gets the next answer.
void tst_modaldialoghelper::menuActionOpensADialog()
{
    QWidget owner;
    owner.show();
    QMenu menu(&owner);
    QAction *remove = menu.addAction(QStringLiteral("Удалить"));
    // NoButton is not among the buttons offered, so it would show that the action never fired.
    QMessageBox::StandardButton asked = QMessageBox::NoButton;
    connect(remove, &QAction::triggered, this, [&] {
        asked = QMessageBox::question(&owner, QStringLiteral("Внимание"), QStringLiteral("Удалить модуль?"));
    });

    ModalDialogHelper dialogs;
    dialogs.answerMenu(QStringLiteral("Удалить"));
    dialogs.answerMessageBox(QMessageBox::Yes);
    // The question is asked and answered before exec() returns, since the triggered slot runs
    // within it. Both answers must therefore be queued by now.
    QCOMPARE(menu.exec(owner.mapToGlobal(QPoint(5, 5))), remove);
    QVERIFY(dialogs.waitAnswered(2));
    QCOMPARE(asked, QMessageBox::Yes);
    // Entry 0 is the menu's own text. value() gives an empty text instead of asserting if the
    // question was never recorded.
    QCOMPARE(dialogs.texts().value(1), QStringLiteral("Удалить модуль?"));
    QVERIFY(dialogs.unexpected().isEmpty());
}

QTEST_MAIN(tst_modaldialoghelper)
#include "tst_modaldialoghelper.moc"
