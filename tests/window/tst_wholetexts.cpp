#include <QtTest>

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>

#include "dialogfixture.h"
#include "genmodul.h"
#include "kxresources.h"
#include "mainwindow.h"
#include "modulform.h"
#include "windowfixture.h"

// Every text of the main window and of the module frames shows whole at
// the windows' default sizes, in the standard look and in the dark theme.
class tst_wholetexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindow_data();
    void mainWindow();
    void frame_data();
    void frame();
    void generatorDialog_data();
    void generatorDialog();

private:
    QTemporaryDir m_dir;
};

namespace {

// The widgets under `root` whose text is cut: buttons, check boxes,
// combo boxes (their longest item) and labels narrower than their text
// needs, and line edits narrower than their text.
QStringList clipped(QWidget *root)
{
    QStringList cut;
    auto note = [&cut](QWidget *w, const QString &text, int needed) {
        cut << QStringLiteral("%1 \"%2\": %3 < %4").arg(w->objectName(), text).arg(w->width()).arg(needed);
    };
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root))
            continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (!b->text().isEmpty() && b->width() < b->sizeHint().width())
                note(b, b->text(), b->sizeHint().width());
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            if (c->count() > 0 && c->width() < c->sizeHint().width())
                note(c, c->currentText(), c->sizeHint().width());
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            if (!l->text().isEmpty() && l->pixmap() == nullptr && l->width() < l->sizeHint().width())
                note(l, l->text(), l->sizeHint().width());
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            // The text, its frame and the usual inner margins.
            const int needed = e->fontMetrics().horizontalAdvance(e->text()) + 2 * 4 + 2 * 2;
            if (!e->text().isEmpty() && e->width() < needed)
                note(e, e->text(), needed);
        }
    }
    return cut;
}

// The option a view's cell is drawn with.
class CellOption : public QStyledItemDelegate
{
public:
    static QStyleOptionViewItem of(QTableView *table, const QModelIndex &index)
    {
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        option.rect = table->visualRect(index);
        option.font = table->font();
        CellOption().initStyleOption(&option, index);
        return option;
    }
};

} // namespace

void tst_wholetexts::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
}

void tst_wholetexts::init()
{
    clearSettingsStore();
    qApp->setStyleSheet(QString());
}

void tst_wholetexts::cleanup()
{
    qApp->setStyleSheet(QString());
}

void tst_wholetexts::mainWindow_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<StoreValues>("store");
    QTest::newRow("standard, TCP") << false << StoreValues{{"Port/ConnectSerial", false}, {"Port/TcpAddress", "192.168.100.200"}};
    QTest::newRow("dark, TCP") << true << StoreValues{{"Port/ConnectSerial", false}, {"Port/TcpAddress", "192.168.100.200"}};
    QTest::newRow("dark, serial") << true << StoreValues{{"Port/ConnectSerial", true}, {"Port/NamePort", "/dev/ttyUSB0"}};
}

void tst_wholetexts::mainWindow()
{
    QFETCH(bool, dark);
    QFETCH(StoreValues, store);
    store.append({QStringLiteral("Main/MainTeam"), dark});
    writeStore(store);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    const QStringList cut = clipped(&w);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));

    // The parameter table: each text within its cell, with the style's
    // margins and the grid line, the columns within the view.
    auto *table = child<QTableView>(&w, "tableView");
    QAbstractItemModel *model = table->model();
    QVERIFY(model);
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    int columns = 0;
    for (int column = 0; column < model->columnCount(); ++column) {
        columns += table->columnWidth(column);
        for (int row = 0; row < model->rowCount(); ++row) {
            const QStyleOptionViewItem option = CellOption::of(table, model->index(row, column));
            const int room = option.rect.width();
            const int needed = QFontMetrics(option.font).horizontalAdvance(option.text) + 2 * margin + 1;
            QVERIFY2(needed < room, qPrintable(QStringLiteral("\"%1\": %2 >= %3").arg(option.text).arg(needed).arg(room)));
        }
    }
    QVERIFY2(columns <= table->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(columns).arg(table->viewport()->width())));
}

void tst_wholetexts::frame_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("diff");
    for (const char *opener : {"openZRT4AI", "open1SG", "open4RTD", "open3THP", "openPowerSupply",
                               "openPowerSupplyBattery"}) {
        QTest::newRow(QByteArray("standard, ") + opener) << false << QString::fromLatin1(opener) << false;
        QTest::newRow(QByteArray("dark, ") + opener) << true << QString::fromLatin1(opener) << false;
    }
    QTest::newRow("dark, openZRT4AI, differential") << true << QStringLiteral("openZRT4AI") << true;
}

void tst_wholetexts::frame()
{
    QFETCH(bool, dark);
    QFETCH(QString, opener);
    QFETCH(bool, diff);
    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    // A panel that reads by itself finds no connection: its notice is
    // closed, not waited on.
    ModalDialogHelper dialogs;
    QScopedPointer<ModulForm> frame(w.buildFrame(opener));
    QVERIFY(frame);
    if (diff) {
        if (auto *rb = frame->findChild<QAbstractButton *>(QStringLiteral("rbDiff")))
            rb->setChecked(true);
    }
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    const QStringList cut = clipped(frame.data());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void tst_wholetexts::generatorDialog_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("standard") << false;
    QTest::newRow("dark") << true;
}

void tst_wholetexts::generatorDialog()
{
    QFETCH(bool, dark);
    writeStore({{QStringLiteral("Main/MainTeam"), dark}});
    MainWindow w;
    GenModul dialog(1, &w);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QStringList cut = clipped(&dialog);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

QTEST_MAIN(tst_wholetexts)
#include "tst_wholetexts.moc"
