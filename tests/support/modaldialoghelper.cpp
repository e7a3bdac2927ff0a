#include "modaldialoghelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QTest>
#include <QtDebug>

// A queued answer: `act` gets the dialog and returns false when the dialog
// is not the kind the answer was meant for.
struct ModalDialogHelper::Answer
{
    std::function<bool(QWidget *)> act;
    bool leavesOpen = false;   // answerWith: the function decides
};

namespace {

const int PollIntervalMs = 20;

QString withoutMnemonic(QString text)
{
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

bool isDialogKind(QWidget *w)
{
    return qobject_cast<QMessageBox *>(w) || qobject_cast<QInputDialog *>(w)
           || qobject_cast<QFileDialog *>(w);
}

// Closes a dialog the way a user saying "no" would.
void dismiss(QWidget *w)
{
    if (qobject_cast<QMenu *>(w)) {
        w->close();   // exec() returns null
        return;
    }
    // A message box closes through its escape button (Cancel, No, or its
    // only button), as the Escape key does; one without refuses close().
    if (qobject_cast<QMessageBox *>(w)) {
        w->close();
        if (!w->isVisible())
            return;
    }
    if (auto *dialog = qobject_cast<QDialog *>(w))
        dialog->reject();
    else
        w->close();
}

} // namespace

ModalDialogHelper::ModalDialogHelper(QObject *parent)
    : QObject(parent)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    m_timer.setInterval(PollIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ModalDialogHelper::poll);
    m_timer.start();
}

ModalDialogHelper::~ModalDialogHelper()
{
    qDeleteAll(m_queue);
}

void ModalDialogHelper::answerMessageBox(QMessageBox::StandardButton b)
{
    m_queue << new Answer{[b](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QAbstractButton *button = box ? box->button(b) : nullptr;
        if (!button)
            return false;
        button->click();
        return true;
    }};
}

void ModalDialogHelper::answerInputInt(int v)
{
    m_queue << new Answer{[v](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        if (!input || input->inputMode() != QInputDialog::IntInput)
            return false;
        input->setIntValue(v);
        input->accept();
        return true;
    }};
}

void ModalDialogHelper::answerInputDouble(double v)
{
    m_queue << new Answer{[v](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        if (!input || input->inputMode() != QInputDialog::DoubleInput)
            return false;
        input->setDoubleValue(v);
        input->accept();
        return true;
    }};
}

void ModalDialogHelper::answerInputText(const QString &t)
{
    m_queue << new Answer{[t](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        if (!input || input->inputMode() != QInputDialog::TextInput)
            return false;
        input->setTextValue(t);
        input->accept();
        return true;
    }};
}

void ModalDialogHelper::answerFile(const QString &path)
{
    m_queue << new Answer{[path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        // The test chose the file: no question about overwriting it.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
        const QString absolute = QFileInfo(path).absoluteFilePath();
        dialog->setDirectory(QFileInfo(absolute).absolutePath());
        dialog->selectFile(absolute);
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            edit->setText(absolute);
        static_cast<QDialog *>(dialog)->accept();
        return true;
    }};
}

void ModalDialogHelper::answerMenu(const QString &actionText)
{
    m_queue << new Answer{[actionText](QWidget *w) {
        auto *menu = qobject_cast<QMenu *>(w);
        if (!menu)
            return false;
        const QString wanted = withoutMnemonic(actionText);
        for (QAction *action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible()
                || withoutMnemonic(action->text()) != wanted)
                continue;
            if (!action->isEnabled() || action->menu())
                return false;
            // As the keyboard chooses it: the menu closes, exec() returns
            // the action and the action triggers.
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return true;
        }
        return false;
    }};
}

void ModalDialogHelper::cancel()
{
    m_queue << new Answer{[](QWidget *w) {
        dismiss(w);
        return true;
    }};
}

void ModalDialogHelper::answerWith(std::function<void(QWidget *)> f)
{
    m_queue << new Answer{[f](QWidget *w) {
                              f(w);
                              return true;
                          },
                          true};
}

bool ModalDialogHelper::waitAnswered(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_handledSinceWait < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(PollIntervalMs);
    }
    m_handledSinceWait -= count;
    return true;
}

QStringList ModalDialogHelper::titles() const
{
    return m_titles;
}

QStringList ModalDialogHelper::texts() const
{
    return m_texts;
}

QStringList ModalDialogHelper::unexpected() const
{
    return m_unexpected;
}

int ModalDialogHelper::pendingAnswers() const
{
    return m_queue.size();
}

void ModalDialogHelper::setFallback(std::function<bool(QWidget *)> f)
{
    m_fallback = std::move(f);
}

void ModalDialogHelper::ignoreWidget(QWidget *w)
{
    m_ignored << QPointer<QWidget>(w);
}

void ModalDialogHelper::clear()
{
    qDeleteAll(m_queue);
    m_queue.clear();
    m_titles.clear();
    m_texts.clear();
    m_unexpected.clear();
    m_handledSinceWait = 0;
}

void ModalDialogHelper::poll()
{
    ++m_looks;
    m_ignored.removeAll(QPointer<QWidget>());

    auto wanted = [this](QWidget *w) {
        return w && w->isVisible() && !m_busy.contains(w) && !m_ignored.contains(w);
    };
    // An open popup menu is in front of any dialog.
    QWidget *target = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!wanted(target))
        target = QApplication::activeModalWidget();
    if (!wanted(target)) {
        target = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (wanted(w) && (w->isModal() || isDialogKind(w))) {
                target = w;
                break;
            }
        }
    }
    if (!target)
        return;
    // A progress dialog waits for the work, not for the user.
    if (m_queue.isEmpty() && qobject_cast<QProgressDialog *>(target))
        return;

    m_busy << target;
    // Act from a fresh single-shot timer, not from inside this one: the
    // answer may open the next modal dialog, whose event loop must still
    // see this polling timer fire.
    QPointer<QWidget> guard(target);
    QTimer::singleShot(0, this, [this, guard] {
        if (guard && guard->isVisible())
            handle(guard);
        else
            m_busy.removeAll(guard);
    });
}

void ModalDialogHelper::handle(QWidget *w)
{
    Answer *answer = m_queue.isEmpty() ? nullptr : m_queue.takeFirst();
    record(w);
    ++m_handledSinceWait;
    QPointer<QWidget> guard(w);
    bool fitted = false;
    bool leavesOpen = false;
    if (answer) {
        fitted = answer->act(w);
        leavesOpen = answer->leavesOpen;
        delete answer;
        if (!fitted) {
            m_unexpected << m_titles.last();
            qWarning().noquote() << "ModalDialogHelper: the queued answer does not fit the dialog"
                                 << w->metaObject()->className() << m_titles.last();
        }
    } else if (m_fallback && m_fallback(w)) {
        fitted = true;
    } else {
        m_unexpected << m_titles.last();
        qWarning().noquote() << "ModalDialogHelper: no answer queued for"
                             << w->metaObject()->className() << m_titles.last() << m_texts.last();
    }
    // Nothing may stay open and hang the test: a dialog that the function of
    // answerWith() left open is taken up again as a new dialog, any other is
    // dismissed.
    if (guard && guard->isVisible() && !(fitted && leavesOpen))
        dismiss(guard);
    m_busy.removeAll(guard);
}

void ModalDialogHelper::record(QWidget *w)
{
    QString text;
    if (auto *box = qobject_cast<QMessageBox *>(w))
        text = box->text();
    else if (auto *input = qobject_cast<QInputDialog *>(w))
        text = input->labelText();
    if (auto *menu = qobject_cast<QMenu *>(w)) {
        QStringList items;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                items << action->text();
        }
        m_titles << menu->title();
        m_texts << items.join(QLatin1Char('\n'));
        return;
    }
    m_titles << w->windowTitle();
    m_texts << text;
}
