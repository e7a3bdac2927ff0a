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

bool pollMultimeter(MainWindow &w, const QString &listFile, const QList<MultimeterRow> &rows, int ms,
                    MultimeterSeen *seen, int lateFromMs, const std::function<void()> &atLate)
{
    seen->wrong.clear();
    seen->shown = QVector<int>(rows.size(), 0);
    seen->shownLate = QVector<int>(rows.size(), 0);
    bool opened = false;
    ModalDialogHelper dialogs;
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<MultiTester *>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        opened = true;
        dialog->useListFile(listFile);
        for (int n = 1; n <= dialog->rowCount(); ++n)
            dialog->row(n)->chkRowOn->setChecked(false);
        const int first = dialog->rowCount() + 1;
        for (const MultimeterRow &r : rows) {
            child<QPushButton>(dialog, "btAdd")->click();
            TestRegister *row = dialog->row(dialog->rowCount());
            row->spRowId->setValue(r.unit);
            row->cbRowReg->setCurrentText(QStringLiteral("HLREG"));
            row->edRowAddr->setText(QString::number(r.address, 16));
            row->cbRowUnit->setCurrentText(QStringLiteral("16HEX"));
        }
        child<QSpinBox>(dialog, "edTime")->setValue(50);
        child<QPushButton>(dialog, "btStart")->click();
        QElapsedTimer clock;
        clock.start();
        bool late = false;
        while (clock.elapsed() < ms) {
            QTest::qWait(10);
            if (!late && lateFromMs >= 0 && clock.elapsed() >= lateFromMs) {
                late = true;
                if (atLate)
                    atLate();
            }
            for (int i = 0; i < rows.size(); ++i) {
                const QString shown = dialog->row(first + i)->shownText();
                if (shown.isEmpty())
                    continue;
                const MultimeterRow &r = rows.at(i);
                const QString own = toHex(Rs485Line::defaultValue(r.unit, r.address), 1);
                if (shown != own) {
                    const QString text = QStringLiteral("ID:%1 0x%2 shows %3, holds %4")
                                             .arg(r.unit)
                                             .arg(r.address, 0, 16)
                                             .arg(shown, own);
                    if (!seen->wrong.contains(text))
                        seen->wrong << text;
                    continue;
                }
                ++seen->shown[i];
                if (late)
                    ++seen->shownLate[i];
            }
        }
        child<QPushButton>(dialog, "btStop")->click();
        child<QPushButton>(dialog, "btCancel")->click();
    });
    action(w, QStringLiteral("Мультиметр..."))->trigger();
    return dialogs.waitAnswered() && opened && dialogs.unexpected().isEmpty();
}
