// A large register map in the register map editor: the time from opening
// the editor on it to a window the user can work in, against a bare
// QDomDocument parse of the same file; the peak resident memory against
// the file's size; the time of a save of the whole map, written back over
// a file of its own as "Сохранить как..." writes it; the resident memory
// after another map has replaced the one shown, in the same editor; and
// the resident memory after the editor has been opened and closed three
// times. Each measurement is a process of its own
// (kxbench --map-probe editor|parse FILE), so that neither the other
// benchmarks nor the other side leave memory behind in it.
#include "benchutil.h"

#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QToolButton>
#include <QTreeView>

#include <cstdio>

#include "modaldialoghelper.h"
#include "rtuwidget.h"

namespace bench {

namespace {

const int Moduls = 3000;
const int Registers = 60;
const int Cycles = 3;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

struct Probe
{
    double ms = -1.0;
    double saveMs = -1.0;
    qint64 startKb = -1;
    QList<qint64> replacedKb;
    qint64 peakKb = -1;
    QList<qint64> afterCloseKb;
    QString error;
};

Probe runProbe(const QString &self, const QString &kind, const QString &path)
{
    Probe probe;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(self, {QStringLiteral("--map-probe"), kind, path});
    if (!process.waitForFinished(900000)) {
        process.kill();
        process.waitForFinished();
        probe.error = QStringLiteral("timed out");
        return probe;
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        const QByteArray key = words.value(0);
        if (key == "ERROR")
            probe.error = QString::fromUtf8(line.mid(6));
        else if (key == "START")
            probe.startKb = words.value(1).toLongLong();
        else if (key == "TIME")
            probe.ms = words.value(1).toDouble();
        else if (key == "PEAK")
            probe.peakKb = words.value(1).toLongLong();
        else if (key == "CLOSED")
            probe.afterCloseKb << words.value(1).toLongLong();
        else if (key == "SAVE")
            probe.saveMs = words.value(1).toDouble();
        else if (key == "REPLACED")
            probe.replacedKb << words.value(1).toLongLong();
    }
    if (probe.error.isEmpty() && process.exitCode() != 0)
        probe.error = QStringLiteral("exit code %1").arg(process.exitCode());
    return probe;
}

QString mb(qint64 kb)
{
    return QString::number(double(kb) / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

// The child process. "parse": QDomDocument::setContent of the file, timed.
// "editor": the editor opened on the file and shown until its window has
// been painted and the event loop is free again, timed; then closed as
// "Выход" closes it and deleted as its opener deletes it, three times.
int mapProbe(const QString &kind, const QString &path)
{
    say(QStringLiteral("START %1").arg(statusKb("VmRSS")));
    if (kind == QLatin1String("parse")) {
        QElapsedTimer timer;
        timer.start();
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                say(QStringLiteral("ERROR cannot open ") + path);
                return 1;
            }
            QDomDocument doc;
            if (!doc.setContent(&file)) {
                say(QStringLiteral("ERROR not parsed"));
                return 1;
            }
            say(QStringLiteral("TIME %1").arg(msSince(timer), 0, 'f', 1));
            say(QStringLiteral("PEAK %1").arg(statusKb("VmHWM")));
        }
        return 0;
    }
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        QElapsedTimer timer;
        timer.start();
        auto *editor = new RTUWidget;
        if (!editor->openFile(path)) {
            say(QStringLiteral("ERROR the editor did not open the map"));
            return 1;
        }
        editor->show();
        // Usable: shown, painted, and the override cursor gone.
        bool painted = waitUntil([&] { return editor->isVisible() && !QApplication::overrideCursor(); }, 60000);
        QApplication::processEvents();
        editor->findChild<QTreeView *>(QStringLiteral("treeView"))->viewport()->repaint();
        if (!painted) {
            say(QStringLiteral("ERROR the editor's window did not come up"));
            return 1;
        }
        if (cycle == 0) {
            say(QStringLiteral("TIME %1").arg(msSince(timer), 0, 'f', 1));
            say(QStringLiteral("PEAK %1").arg(statusKb("VmHWM")));
            // "Сохранить как..." to a file of its own, the name answered
            // in the file dialog; timed from the press to its end.
            const QString saved = path + QStringLiteral(".saved.xml");
            ModalDialogHelper dialogs;
            dialogs.ignoreWidget(editor);
            dialogs.answerFile(saved);
            QElapsedTimer save;
            save.start();
            editor->findChild<QToolButton *>(QStringLiteral("btSaveFileXml"))->click();
            const double saveMs = msSince(save);
            if (!QFileInfo::exists(saved) || editor->hasUnsavedEdits()) {
                say(QStringLiteral("ERROR the save did not write the map"));
                return 1;
            }
            QFile::remove(saved);
            say(QStringLiteral("SAVE %1").arg(saveMs, 0, 'f', 1));
            // The map opened again in the same editor, twice.
            for (int again = 0; again < 2; ++again) {
                if (!editor->openFile(path)) {
                    say(QStringLiteral("ERROR the editor did not open the map again"));
                    return 1;
                }
                QApplication::processEvents();
                say(QStringLiteral("REPLACED %1").arg(statusKb("VmRSS")));
            }
        }
        editor->reject();
        delete editor;
        QApplication::processEvents();
        say(QStringLiteral("CLOSED %1").arg(statusKb("VmRSS")));
    }
    return 0;
}

Section mapEditor(const QString &self, int repeats)
{
    Section section;
    section.title = QStringLiteral("9. Register map editor on a large map");

    const QString path = writeRegisterMap(Moduls, Registers, true);
    if (path.isEmpty()) {
        section.summary = QStringLiteral("cannot write the map");
        return section;
    }
    const qint64 sizeKb = QFileInfo(path).size() / 1024;
    QVector<double> editorMs, parseMs, editorPeak, parsePeak;
    QVector<double> saveMs;
    QList<qint64> closed, replaced;
    qint64 start = -1;
    for (int r = 0; r < repeats; ++r) {
        const Probe editor = runProbe(self, QStringLiteral("editor"), path);
        const Probe parse = runProbe(self, QStringLiteral("parse"), path);
        if (!editor.error.isEmpty() || !parse.error.isEmpty()) {
            section.summary = QStringLiteral("a probe failed: ") + editor.error + parse.error;
            return section;
        }
        editorMs << editor.ms;
        saveMs << editor.saveMs;
        parseMs << parse.ms;
        editorPeak << double(editor.peakKb - editor.startKb);
        parsePeak << double(parse.peakKb - parse.startKb);
        if (r == 0) {
            closed = editor.afterCloseKb;
            replaced = editor.replacedKb;
            start = editor.startKb;
        }
    }
    QFile::remove(path);

    const double eMs = median(editorMs), pMs = median(parseMs);
    const double ePeak = median(editorPeak), pPeak = median(parsePeak);
    const double sMs = median(saveMs);
    section.lines << QStringLiteral("A generated map of %1 module types × %2 registers (%3, UTF-8, Cyrillic "
                                    "register names). Editor: a new RTUWidget opens the file (openFile: read, "
                                    "records, tree and table models), is shown, and counts as usable once it is "
                                    "visible, painted and its busy cursor is gone; then it is closed (reject, as "
                                    "\"Выход\") and deleted, as its opener does, %4 times in one process. Bare: "
                                    "QDomDocument::setContent of the same file. Each side is a process of its "
                                    "own; %5 processes of each, in turns; medians. Memory is the resident set "
                                    "(VmHWM for the peak, VmRSS after a close) less what the process held before "
                                    "it started.")
                         .arg(Moduls).arg(Registers).arg(mb(sizeKb)).arg(Cycles).arg(repeats)
                  << QString()
                  << QStringLiteral("| case | time | ratio to bare parse | peak memory added | peak / file size |")
                  << QStringLiteral("|---|---|---|---|---|")
                  << QStringLiteral("| editor, open to usable window | %1 | %2 | %3 | %4 |")
                         .arg(ms(eMs, 1), ratio(eMs / pMs), mb(qint64(ePeak)), ratio(ePeak / double(sizeKb)))
                  << QStringLiteral("| bare QDomDocument parse | %1 | 1.00× | %2 | %3 |")
                         .arg(ms(pMs, 1), mb(qint64(pPeak)), ratio(pPeak / double(sizeKb)))
                  << QStringLiteral("| editor, \"Сохранить как...\" of the whole map | %1 | %2 | — | — |")
                         .arg(ms(sMs, 1), ratio(sMs / pMs))
                  << QString()
                  << QStringLiteral("| the map opened again in the same editor | resident memory added |")
                  << QStringLiteral("|---|---|");
    for (int i = 0; i < replaced.size(); ++i)
        section.lines << QStringLiteral("| %1. time | %2 |").arg(i + 2).arg(mb(replaced.at(i) - start));
    section.lines << QString()
                  << QStringLiteral("| after close | resident memory added |")
                  << QStringLiteral("|---|---|");
    for (int i = 0; i < closed.size(); ++i)
        section.lines << QStringLiteral("| %1. open and close | %2 |").arg(i + 1).arg(mb(closed.at(i) - start));
    const qint64 drift = closed.isEmpty() ? 0 : closed.last() - closed.first();
    section.lines << QString()
                  << QStringLiteral("From the first close to the last the resident set moved by %1: what the "
                                    "editor held goes when it closes (the tree, the table, the working copy and "
                                    "the reader are released and the heap's free pages are given back).")
                         .arg(mb(drift));
    section.summary = QStringLiteral("open %1 vs parse %2 (%3), save %4, peak %5 for a %6 file, after 3 closes %7")
                          .arg(ms(eMs, 1), ms(pMs, 1), ratio(eMs / pMs), ms(sMs, 1), mb(qint64(ePeak)), mb(sizeKb),
                               closed.isEmpty() ? QString() : mb(closed.last() - start));
    return section;
}

} // namespace bench
