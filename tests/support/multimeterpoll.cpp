/*
 * Runs the multimeter dialog through one poll and compares what its rows show with the line's
 * default values. The work sits in a function queued with the dialog helper before the menu action
 * opens the dialog, so the rows are set up, polled, looked at and closed from within the helper's
 * turn. Findings go to the caller's MultimeterSeen, which is reset first. The overload taking `ms`
 * only wraps a look callback in a plan and calls the other one.
 */
#include "multimeterpoll.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "convert.h"
#include "dialogfixture.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "multitester.h"
#include "rs485line.h"
#include "testregister.h"
#include "windowfixture.h"

QString multimeterOwn(const MultimeterRow &row)
{
    const quint32 low = Rs485Line::defaultValue(row.unit, row.address);
    if (!row.wide)
        return toHex(low, 1);
    // The next register is the high half: 0x0001 there and 0x0005 at the address make 0x00010005.
    // Casting before the shift keeps a high half of 0x8000 or more out of a sign bit.
    return toHex(quint32(Rs485Line::defaultValue(row.unit, row.address + 1)) << 16 | low, 1);
}

bool pollMultimeter(MainWindow &w, const QString &listFile, const QList<MultimeterRow> &rows, int ms,
                    MultimeterSeen *seen, int lateFromMs, const std::function<void()> &atLate)
{
    MultimeterPlan plan;
    plan.ms = ms;
    bool late = false;
    QVector<int> shownLate(rows.size(), 0);
    plan.atLook = [&](int at, const QStringList &shown) {
        // The look that crosses the limit also counts as late, with texts read before `atLate`
        // ran: for lateFromMs 200 and looks at 195 and 206, that is the one at 206. A negative
        // lateFromMs leaves every count at 0.
        if (!late && lateFromMs >= 0 && at >= lateFromMs) {
            late = true;
            if (atLate)
                atLate();
        }
        if (!late)
            return;
        for (int i = 0; i < rows.size(); ++i)
            if (shown.at(i) == multimeterOwn(rows.at(i)))
                ++shownLate[i];
    };
    const bool polled = pollMultimeter(w, listFile, rows, plan, seen);
    // Copied only now, because the call above sets shownLate to zeros.
    seen->shownLate = shownLate;
    return polled;
}

bool pollMultimeter(MainWindow &w, const QString &listFile, const QList<MultimeterRow> &rows,
                    const MultimeterPlan &plan, MultimeterSeen *seen)
{
    seen->wrong.clear();
    seen->shown = QVector<int>(rows.size(), 0);
    seen->shownLate = QVector<int>(rows.size(), 0);
    seen->askedAt.clear();
    bool opened = false;
    ModalDialogHelper dialogs;
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<MultiTester *>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        opened = true;
        if (plan.clock)
            QObject::connect(dialog, &MultiTester::readDataUnit, dialog,
                             [seen, clock = plan.clock] { seen->askedAt << clock(); });
        dialog->useListFile(listFile);
        for (int n = 1; n <= dialog->rowCount(); ++n)
            dialog->row(n)->chkRowOn->setChecked(false);
        // Taken before rows are added: with 3 rows in the list, rows.at(0) becomes dialog row 4.
        const int first = dialog->rowCount() + 1;
        for (const MultimeterRow &r : rows) {
            child<QPushButton>(dialog, "btAdd")->click();
            TestRegister *row = dialog->row(dialog->rowCount());
            row->spRowId->setValue(r.unit);
            row->cbRowReg->setCurrentText(QStringLiteral("HLREG"));
            row->edRowAddr->setText(QString::number(r.address, 16));
            row->cbRowUnit->setCurrentText(r.wide ? QStringLiteral("32HEX") : QStringLiteral("16HEX"));
        }
        child<QSpinBox>(dialog, "edTime")->setValue(plan.periodMs);
        child<QPushButton>(dialog, "btStart")->click();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < plan.ms) {
            if (plan.wait)
                plan.wait(10);
            else
                QTest::qWait(10);
            // One snapshot serves both the callback and the count, so whatever `atLook` changes
            // shows up at the next look at the earliest.
            QStringList shownRows;
            for (int i = 0; i < rows.size(); ++i)
                shownRows << dialog->row(first + i)->shownText();
            if (plan.atLook)
                plan.atLook(int(clock.elapsed()), shownRows);
            for (int i = 0; i < rows.size(); ++i) {
                const QString &shown = shownRows.at(i);
                if (shown.isEmpty())
                    continue;
                const MultimeterRow &r = rows.at(i);
                const QString own = multimeterOwn(r);
                if (shown != own) {
                    const QString text = QStringLiteral("ID:%1 0x%2%3 shows %4, holds %5")
                                             .arg(r.unit)
                                             .arg(r.address, 0, 16)
                                             .arg(r.wide ? QStringLiteral(" (32HEX)") : QString())
                                             .arg(shown, own);
                    if (!seen->wrong.contains(text))
                        seen->wrong << text;
                    continue;
                }
                ++seen->shown[i];
            }
            // Asked after counting, so a condition that reads `seen` has this look in it.
            if (plan.until && plan.until())
                break;
        }
        child<QPushButton>(dialog, "btStop")->click();
        child<QPushButton>(dialog, "btCancel")->click();
    });
    action(w, QStringLiteral("Мультиметр..."))->trigger();
    // Wrong values do not make this false; they are only listed in seen->wrong. A further dialog
    // that nobody queued an answer for does.
    return dialogs.waitAnswered() && opened && dialogs.unexpected().isEmpty();
}
