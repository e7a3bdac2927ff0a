/*
 * Prints the main window's list of known modules into PDF files and reads them back with
 * pdftotext, so that the tests judge the words and places that end up on the page. A test sets a
 * MainWindow up from stored settings, a name map or a simulated device, then prints by one of
 * three roads: print() on a printer, the print dialog, or the preview's paintRequested signal.
 * Whatever the road, pdfLines() turns the file into lines to compare. The tests share a temporary
 * folder and a counter that keeps the file names apart.
 */
#include <QtTest>

#include <QAction>
#include <QDateTime>
#include <QJsonObject>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "kxresources.h"
#include "mainwindow.h"
#include "modaldialoghelper.h"
#include "simprocess.h"
#include "windowfixture.h"

using Names = QMap<int, QString>;
// The alias gives the macro a single argument: the comma in QMap<int, QString> would split it into
// two.
Q_DECLARE_METATYPE(Names)

// One line of text on a PDF page: its words joined by single blanks, and
// the left edge and the top of its first word, in points.
struct PdfLine
{
    QString text;
    double x = 0;
    double top = 0;
    // The right edge of the last word: pdfLines() moves it on with each word it joins. The footer
    // is measured by it, as it stands against the right margin.
    double right = 0;
    double bottom = 0;
};

// The printed report of the known modules: what the page says and where,
// through the print dialog, the print preview and its shortcut.
class tst_printreport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around every data row, not just around every test
    // function, so rows cannot lean on what an earlier row stored.
    void init();
    void cleanup();

    void report_data();
    void report();
    void footerShowsTheTimeOfPrinting();
    void printDialogPrintsWhenAccepted_data();
    void printDialogPrintsWhenAccepted();
    void previewPaintsTheSamePage();
    void previewShortcut();
    void previewNamesWhereItsListCameFrom_data();
    void previewNamesWhereItsListCameFrom();

private:
    QList<PdfLine> printLines(MainWindow &w);
    // The texts of the page the print preview paints; `dialogs` answers it.
    QStringList previewTexts(MainWindow &w, ModalDialogHelper &dialogs);
    // An empty list means that the tool failed or that it found no words, so callers check the
    // size or compare the whole list before they take a line by its index.
    static QList<PdfLine> pdfLines(const QString &pdf);

    // Holds the settings, the printed PDFs and the list files; the folder is removed along with
    // the test object.
    QTemporaryDir m_dir;
    // Raised before each use, so names never repeat within a run (report1.pdf, dialog2.pdf). The
    // cancelled print dialog relies on this: a file left by an earlier row would look like a
    // print.
    int m_files = 0;
};

namespace {

// Positions on the report are given in dots of 1/600 inch.
const double PointsPerDot = 72.0 / 600.0;
// The title expected for a list set by setModulNameMap() or found by a scan, also when it is
// empty. A list loaded from a file has the file's name in the brackets instead.
const QString Title = QStringLiteral("Список модулей (результат сканирования)");

} // namespace

void tst_printreport::initTestCase()
{
    kxInitResources();
    QVERIFY(m_dir.isValid());
    useSettingsFolder(m_dir.filePath(QStringLiteral("config")));
    // Without the tool pdfLines() would return nothing, and each test would seem to have printed
    // an empty page. A failure here skips all the tests and names the real cause.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "pdftotext (poppler-utils, see scripts/install-deps.sh) is needed to read the printed page");
}

void tst_printreport::init()
{
    clearSettingsStore();
    useAddedSerialPortsOnly();
}

// Called after a failed row as well, so the port list set in init() does not outlive the row.
void tst_printreport::cleanup()
{
    useSystemSerialPorts();
}

QList<PdfLine> tst_printreport::pdfLines(const QString &pdf)
{
    QProcess tool;
    // With -bbox the tool writes each word with its box, in points from the top left of the page;
    // the final "-" sends the result to standard output instead of a file.
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // The wait also returns false when the tool could not start, so the exit code is looked at
    // only for a run that really ended.
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(tool.readAllStandardOutput());

    // Words on the same base line share their top and bottom.
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<PdfLine> lines;
    auto it = word.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        const double top = m.captured(2).toDouble();
        // Ligatures ("ﬁ") back to their letters.
        const QString text = m.captured(5).normalized(QString::NormalizationForm_KC);
        // A word is compared with the last line only, so the words of a line have to come one
        // after the other. The margin of 0.01 points absorbs rounding and cannot merge rows: the
        // closest rows on the report are 120 dots, or 14.4 points, apart.
        if (!lines.isEmpty() && qAbs(lines.last().top - top) < 0.01) {
            lines.last().text += QLatin1Char(' ') + text;
            // Only the right edge moves on; x, top and bottom stay those of the first word.
            lines.last().right = m.captured(3).toDouble();
            continue;
        }
        PdfLine line;
        line.text = text;
        line.x = m.captured(1).toDouble();
        line.top = top;
        line.right = m.captured(3).toDouble();
        line.bottom = m.captured(4).toDouble();
        lines << line;
    }
    return lines;
}

QList<PdfLine> tst_printreport::printLines(MainWindow &w)
{
    const QString pdf = m_dir.filePath(QStringLiteral("report%1.pdf").arg(++m_files));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // The PDF is read while the printer still exists, so print() has to end its painting before it
    // returns: the file is complete only then.
    w.print(&printer);
    return pdfLines(pdf);
}

// The two lists of a row go together by index: each body line needs its own position, since
// report() takes both with the same counter.
void tst_printreport::report_data()
{
    QTest::addColumn<Names>("names");
    QTest::addColumn<StoreValues>("store");
    // The lines between the header and the footer with their positions:
    // "x,y" of the base line in report dots.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("positions");

    QTest::newRow("no scan list") << Names{} << StoreValues{}
        << QStringList{Title, "Cписок сканирования пуст..."}
        << QStringList{"150,250", "200,400"};

    // The names are given as 7, 3 and expected as 3, 7: QMap keeps its keys sorted, and the number
    // in front counts rows, not addresses. Each module takes 120 dots, so the second stands at 400
    // + 120 = 520.
    QTest::newRow("in address order") << Names{{7, "ZO-2Z"}, {3, "KXS-16DI"}} << StoreValues{}
        << QStringList{Title, "1 ID: 3 NAME: KXS-16DI", "2 ID: 7 NAME: ZO-2Z"}
        << QStringList{"150,250", "200,400", "200,520"};

    // The caption of the parameters stands 150 dots below the place where the next module would
    // go: 400 + 3 * 120 + 150 = 910. Its first line follows 150 dots later, at 1060, and the
    // others every 120. Both the RTU and the TCP settings are expected although ConnectSerial is
    // false, and zero retries are printed as 0.
    QTest::newRow("connection parameters after three modules")
        << Names{{12, "KXS-8AI"}, {1, "KX-3THP"}, {5, "ZO-1VI"}}
        << StoreValues{{"Main/PrintPortData", true}, {"Port/NamePort", "ttyUSB0"}, {"Port/BaudRate", 115200},
                 {"Port/DataBits", 7}, {"Port/Parity", 2}, {"Port/Stop", 3}, {"Port/TcpPort", 1502},
                 {"Port/TcpAddress", "127.0.0.1"}, {"Port/Retries", 0}, {"Port/TimeOut", 750},
                 {"Port/ConnectSerial", false}}
        << QStringList{Title, "1 ID: 1 NAME: KX-3THP", "2 ID: 5 NAME: ZO-1VI", "3 ID: 12 NAME: KXS-8AI",
                       "Параметры соединения", "--- Modbus RTU -----", "Порт: ttyUSB0", "Скорорсть: 115200",
                       "Дата биты: 7", "Четность: 2", "Стоп биты: 3", "--- Modbus TCP -----", "IP порт: 1502",
                       "IP адрес: 127.0.0.1", "--- Общие ------", "Количество запросов: 0", "Таймаут(mS): 750"}
        << QStringList{"150,250", "200,400", "200,520", "200,640", "150,910", "200,1060", "200,1180",
                       "200,1300", "200,1420", "200,1540", "200,1660", "200,1780", "200,1900", "200,2020",
                       "200,2140", "200,2260", "200,2380"};

    // Only the print switch is stored, so the values expected here are the program's defaults. The
    // message about the empty list takes no module row: the caption stands at 400 + 150 = 550.
    QTest::newRow("connection parameters without modules") << Names{} << StoreValues{{"Main/PrintPortData", true}}
        << QStringList{Title, "Cписок сканирования пуст...", "Параметры соединения", "--- Modbus RTU -----",
                       "Порт: COM3", "Скорорсть: 9600", "Дата биты: 8", "Четность: 0", "Стоп биты: 1",
                       "--- Modbus TCP -----", "IP порт: 502", "IP адрес: 192.168.0.100", "--- Общие ------",
                       "Количество запросов: 3", "Таймаут(mS): 500"}
        << QStringList{"150,250", "200,400", "150,550", "200,700", "200,820", "200,940", "200,1060",
                       "200,1180", "200,1300", "200,1420", "200,1540", "200,1660", "200,1780", "200,1900",
                       "200,2020"};

    QTest::newRow("no connection parameters when not asked for") << Names{{3, "KXS-16DI"}}
        << StoreValues{{"Main/PrintPortData", false}}
        << QStringList{Title, "1 ID: 3 NAME: KXS-16DI"} << QStringList{"150,250", "200,400"};
}

void tst_printreport::report()
{
    QFETCH(Names, names);
    QFETCH(StoreValues, store);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, positions);

    // The settings are written before the window is built, so that they are there whether it reads
    // them at its start or when it prints.
    writeStore(store);
    MainWindow w;
    w.setModulNameMap(names);
    const QList<PdfLine> page = printLines(w);
    // Guards first() and at(1) below, which must not be called on a shorter list.
    QVERIFY(page.size() >= 2);

    // Header top left, footer (date and time) last; between them the body.
    QCOMPARE(page.first().text, QStringLiteral("KXConfig_V2.3.1.2"));
    // The body runs from index 1 to size - 2. A page of header, title, one module and footer has
    // four lines, and indexes 1 and 2 are taken.
    QStringList body;
    for (int i = 1; i < page.size() - 1; ++i)
        body << page.at(i).text;
    // This also makes the loop below sound: once the body equals the expected lines, page.at(i +
    // 1) exists for each of them.
    QCOMPARE(body, lines);

    // Every body line stands where it belongs, measured from the title.
    const PdfLine &title = page.at(1);
    // The title's own position, 150,250, is the origin, so the page margins drop out. For
    // "200,400" dx is 50 * 0.12 = 6 points and dy is 150 * 0.12 = 18 points. The positions are
    // base lines but the PDF gives tops, which agree only while title and body share one font and
    // size.
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList xy = positions.at(i).split(QLatin1Char(','));
        const double dx = (xy.at(0).toInt() - 150) * PointsPerDot;
        const double dy = (xy.at(1).toInt() - 250) * PointsPerDot;
        const PdfLine &line = page.at(i + 1);
        QVERIFY2(qAbs(line.top - title.top - dy) < 0.05, qPrintable(line.text));
        // Glyphs start a little right of the pen position.
        QVERIFY2(qAbs(line.x - title.x - dx) < 1.0, qPrintable(line.text));
    }
}

void tst_printreport::footerShowsTheTimeOfPrinting()
{
    MainWindow w;
    // A desktop whose locale names the month in English ("16 Dec 2026").
    const QLocale desktop;
    // Printing runs under the C locale while the expected text is formatted in Russian, so a
    // footer that follows the default locale fails.
    QLocale::setDefault(QLocale::c());
    const QDateTime before = QDateTime::currentDateTime();
    const QList<PdfLine> page = printLines(w);
    const QDateTime after = QDateTime::currentDateTime();
    // Put back before the first check: a failing QVERIFY leaves the function at once and would
    // leave the changed locale to the tests that follow.
    QLocale::setDefault(desktop);
    QVERIFY(!page.isEmpty());

    QStringList candidates;
    // The minute may turn while the page is printed, so each second from one before to one after
    // is a candidate: a run from 12:59:59 to 13:00:01 allows both 12:59 and 13:00. simplified()
    // leaves single blanks, as pdfLines() does.
    for (QDateTime t = before.addSecs(-1); t <= after.addSecs(1); t = t.addSecs(1))
        candidates << QLocale(QLocale::Russian).toString(t, QLocale::ShortFormat).simplified();
    const PdfLine footer = page.last();
    QVERIFY2(candidates.contains(footer.text), qPrintable(footer.text));

    // Bottom right of the printable area; the header top left.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // Asked for in points, the unit of the PDF's word boxes, and from a printer set up like the
    // one in printLines(), so that both have the same page layout.
    const QRectF area = printer.pageLayout().paintRect(QPageLayout::Point);
    QVERIFY2(qAbs(footer.right - area.right()) < 2.0, qPrintable(QString::number(footer.right)));
    QVERIFY2(qAbs(footer.bottom - area.bottom()) < 2.0, qPrintable(QString::number(footer.bottom)));
    QVERIFY(qAbs(page.first().x - area.left()) < 2.0);
    QVERIFY(qAbs(page.first().top - area.top()) < 2.0);
}

void tst_printreport::printDialogPrintsWhenAccepted_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

void tst_printreport::printDialogPrintsWhenAccepted()
{
    QFETCH(bool, accept);

    MainWindow w;
    w.setModulNameMap({{4, "KXS-4AO"}});
    const QString pdf = m_dir.filePath(QStringLiteral("dialog%1.pdf").arg(++m_files));

    ModalDialogHelper dialogs;
    bool sawPrintDialog = false;
    // The answer is set before the action is triggered: a dialog run with exec() holds trigger()
    // until something closes it.
    dialogs.answerWith([&](QWidget *widget) {
        auto *dialog = qobject_cast<QPrintDialog *>(widget);
        sawPrintDialog = dialog;
        if (!dialog)
            return;
        if (accept) {
            // The user chose to print into a file.
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(pdf);
            // done() closes the dialog as accepted without passing through accept(), which on Unix
            // would set the printer up from the dialog's own fields and override the file chosen
            // above.
            dialog->done(QDialog::Accepted);
        } else {
            dialog->reject();
        }
    });
    QAction *printAct = action(w, QStringLiteral("&Печать"));
    QVERIFY(printAct);
    printAct->trigger();
    QVERIFY(dialogs.waitAnswered());
    QVERIFY(sawPrintDialog);
    // One check for both rows: accepting must create the file, cancelling must not.
    QCOMPARE(QFile::exists(pdf), accept);
    if (accept) {
        QStringList texts;
        for (const PdfLine &line : pdfLines(pdf))
            texts << line.text;
        QVERIFY(texts.contains(QStringLiteral("1 ID: 4 NAME: KXS-4AO")));
    }
}

QStringList tst_printreport::previewTexts(MainWindow &w, ModalDialogHelper &dialogs)
{
    const QString pdf = m_dir.filePath(QStringLiteral("preview%1.pdf").arg(++m_files));
    dialogs.answerWith([&](QWidget *widget) {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(widget);
        // Some other window is closed so that the test can go on. No PDF is written then, and the
        // caller's comparison fails on an empty list.
        if (!preview) {
            widget->close();
            return;
        }
        // Print from the preview into a file: the same slot paints it.
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(pdf);
        emit preview->paintRequested(preview->printer());
        preview->reject();
    });
    w.filePrintPreview();
    QStringList texts;
    if (!dialogs.waitAnswered() || !dialogs.unexpected().isEmpty())
        return texts;
    for (const PdfLine &line : pdfLines(pdf))
        texts << line.text;
    return texts;
}

void tst_printreport::previewPaintsTheSamePage()
{
    MainWindow w;
    w.setModulNameMap({{3, "KXS-16DI"}, {7, "ZO-2Z"}});

    ModalDialogHelper dialogs;
    // Starts at a value no preview can report, so a dialog without its preview widget fails the
    // page count.
    int pages = -1;
    bool minMax = false;
    dialogs.answerWith([&](QWidget *widget) {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(widget);
        if (!preview) {
            widget->close();
            return;
        }
        minMax = preview->windowFlags().testFlag(Qt::WindowMinimizeButtonHint)
                 && preview->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
        if (auto *view = preview->findChild<QPrintPreviewWidget *>())
            pages = view->pageCount();
        preview->reject();
    });
    w.filePrintPreview();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(pages, 1);
    QVERIFY(minMax);

    // Four lines are taken because the fifth is the footer, whose time changes from run to run.
    QCOMPARE(previewTexts(w, dialogs).mid(0, 4), (QStringList{"KXConfig_V2.3.1.2", Title, "1 ID: 3 NAME: KXS-16DI",
                                                     "2 ID: 7 NAME: ZO-2Z"}));
}

void tst_printreport::previewShortcut()
{
    MainWindow w;
    w.show();
    QApplication::setActiveWindow(&w);
    // Qt matches a window's shortcuts only while that window is active, so the key must not be
    // sent earlier.
    QVERIFY(QTest::qWaitForWindowActive(&w));

    ModalDialogHelper dialogs;
    QString opened;
    dialogs.answerWith([&](QWidget *widget) {
        // The class name is copied while the dialog exists; it is compared only after the dialog
        // has closed.
        opened = QString::fromLatin1(widget->metaObject()->className());
        widget->close();
    });
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(opened, QStringLiteral("QPrintPreviewDialog"));
}

// The report's title says where its list came from: the list file loaded
// at start, by its name, then the scan that ran to its end (what it found,
// not the file: there address 7 held another name, and address 9 a module
// that is gone), then a file opened over the scan. A name with blanks is
// printed whole.
void tst_printreport::previewNamesWhereItsListCameFrom_data()
{
    QTest::addColumn<QJsonObject>("units");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("modules found")
        << QJsonObject{{"3", QJsonObject{{"name", "KXS-16DI"}}}, {"7", QJsonObject{{"name", "KX8RNEW"}}}}
        << QStringList{Title, "1 ID: 3 NAME: KXS-16DI", "2 ID: 7 NAME: KX8RNEW"};
    QTest::newRow("nothing found") << QJsonObject() << QStringList{Title, "Cписок сканирования пуст..."};
}

void tst_printreport::previewNamesWhereItsListCameFrom()
{
    QFETCH(QJsonObject, units);
    QFETCH(QStringList, lines);

    const QString list = m_dir.filePath(QStringLiteral("start-list.txt"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("KX8R ID:7\nДатчик темп ID:9\n") > 0);
    // Closing flushes the text to disk before the window, built further down, loads the list.
    file.close();
    const QString opened = m_dir.filePath(QStringLiteral("opened-list.txt"));
    QFile other(opened);
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("Модуль ввода 2 ID:4\n") > 0);
    other.close();
    // Declared before the window and so destroyed after it: the window never outlives the
    // simulator it is connected to.
    SimProcess sim;
    QScopedPointer<MainWindow> w(newTcpWindow(
        sim, m_dir.path(), QJsonObject{{"unknown_unit", "exception"}, {"units", units}},
        {{"Main/PathListModul", list}, {"Main/ScaneBegin", 1}, {"Main/ScaneEnd", 8}, {"Port/TimeOut", 2000},
         {"Port/Retries", 0}},
        false));
    QVERIFY(w);
    ModalDialogHelper dialogs;
    // Taken before the connection is made, so this list can only come from the file. Index 0 is
    // the header and is skipped.
    QCOMPARE(previewTexts(*w, dialogs).mid(1, 3), (QStringList{"Список модулей (файл start-list.txt)",
                                                               "1 ID: 7 NAME: KX8R", "2 ID: 9 NAME: Датчик темп"}));
    QVERIFY(connectAndWait(*w));

    dialogs.answerWith(runScanDialog());
    action(*w, QStringLiteral("&Старт поиска Modbus"))->trigger();
    QVERIFY(dialogs.waitAnswered());
    // The log must show that the scan ran to its end before the next preview; a broken-off scan
    // would say nothing about the title.
    QVERIFY(w->runLog().contains(QStringLiteral("Поиск закончен")));

    QCOMPARE(previewTexts(*w, dialogs).mid(1, lines.size()), lines);

    dialogs.answerFile(opened);
    action(*w, QStringLiteral("&Открыть..."))->trigger();
    QVERIFY(dialogs.waitAnswered());
    QCOMPARE(previewTexts(*w, dialogs).mid(1, 2),
             (QStringList{"Список модулей (файл opened-list.txt)", "1 ID: 4 NAME: Модуль ввода 2"}));
    QCOMPARE(dialogs.unexpected(), QStringList());
}

QTEST_MAIN(tst_printreport)
#include "tst_printreport.moc"
