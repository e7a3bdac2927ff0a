#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers modal dialogs so that a test never hangs on one.
//
// Queue the answers first, then trigger what opens the dialogs:
//     ModalDialogHelper dialogs;
//     dialogs.answerMessageBox(QMessageBox::Yes);
//     button->click();                 // opens a QMessageBox::question
//     QVERIFY(dialogs.waitAnswered());
//     QCOMPARE(dialogs.titles().value(0), QString("Внимание"));
//
// Every modal widget (and every visible top-level QMessageBox, QInputDialog
// or QFileDialog) takes the next queued answer, in order. One that appears
// with nothing queued is recorded (see unexpected()) and rejected: a message
// box is closed as by the Escape key, other dialogs reject(), other widgets
// close().
// A modal QProgressDialog is left alone unless an answer is queued.
//
// Popup menus (a QMenu shown with exec() or popup()) take answers from the
// same queue: answerMenu() picks an action by its text; a menu with no
// answer queued, or without that action, is closed and recorded as
// unexpected.
//
// The constructor turns on Qt::AA_DontUseNativeDialogs so file dialogs are
// Qt widgets the helper can fill in.
class ModalDialogHelper : public QObject
{
    Q_OBJECT
public:
    explicit ModalDialogHelper(QObject *parent = nullptr);
    ~ModalDialogHelper() override;

    // Presses button `b` of the next QMessageBox.
    void answerMessageBox(QMessageBox::StandardButton b);
    // Sets the value of the next QInputDialog and accepts it.
    void answerInputInt(int v);
    void answerInputDouble(double v);
    void answerInputText(const QString &t);
    // Selects `path` in the next QFileDialog and accepts it (an existing
    // file is overwritten without asking).
    void answerFile(const QString &path);
    // Triggers the action `actionText` of the next popup menu, as a click
    // would (exec() returns it). The text is compared without the "&" of a
    // shortcut letter. A disabled action does not fit.
    void answerMenu(const QString &actionText);
    // Rejects the next dialog, whatever it is.
    void cancel();
    // Hands the next modal widget to `f`, which is expected to close it; one
    // still open afterwards takes the next answer (or is rejected).
    void answerWith(std::function<void(QWidget *)> f);

    // Waits until `count` more dialogs have been handled since the last
    // successful waitAnswered() (dialogs handled before the call count).
    bool waitAnswered(int count = 1, int timeoutMs = 10000);

    // Window title and text (message box text, input dialog label) of every
    // dialog handled so far, in order; for a menu its title and the texts of
    // its actions, one per line.
    QStringList titles() const;
    QStringList texts() const;
    // Titles of dialogs that came with no queued answer or an answer that
    // did not fit them.
    QStringList unexpected() const;
    int pendingAnswers() const;
    // How often the helper has looked for a dialog to answer so far. A test
    // that shows the helper something it must leave alone waits for a few
    // more looks (QTRY_VERIFY) rather than for a fixed time.
    int looks() const { return m_looks; }

    // Hands a dialog that comes with nothing queued to `f` (a test that
    // goes through windows it does not know beforehand answers each by
    // what it is). When `f` returns true the dialog counts as answered
    // (not unexpected); one still open afterwards is dismissed. An empty
    // function ends it.
    void setFallback(std::function<bool(QWidget *)> f);

    // Never touch `w` (for a modal dialog the test drives itself).
    void ignoreWidget(QWidget *w);
    // Forgets the queue and everything recorded.
    void clear();

private:
    struct Answer;
    void poll();
    void handle(QWidget *w);
    void record(QWidget *w);

    QTimer m_timer;
    QList<Answer *> m_queue;
    std::function<bool(QWidget *)> m_fallback;
    QList<QPointer<QWidget>> m_busy;     // being answered right now
    QList<QPointer<QWidget>> m_ignored;
    QStringList m_titles;
    QStringList m_texts;
    QStringList m_unexpected;
    int m_handledSinceWait = 0;
    int m_looks = 0;
};
