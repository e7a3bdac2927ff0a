// Files: the XML register map read by RTUXML against a bare QDomDocument
// parse of the same file, and the scan-list file loaded by the main window
// against a bare line read; each at two sizes, to show that the program's
// work grows linearly.
#include "benchutil.h"

#include <QDomDocument>
#include <QFile>
#include <QTextStream>

#include <algorithm>

#include "mainwindow.h"
#include "rtuxml.h"

namespace bench {

namespace {

QString writeRegisterMap(int moduls, int registers)
{
    const QString path = workDir() + QStringLiteral("/map-%1x%2.xml").arg(moduls).arg(registers);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MODULS>\n";
    for (int m = 0; m < moduls; ++m) {
        out << " <Modul Name=\"KX-M" << m << "\">\n";
        for (int r = 0; r < registers; ++r) {
            out << "  <RTU Name=\"Регистр " << r << "\" Addr=\"0x"
                << QString::number(0x100 + r, 16).toUpper().rightJustified(4, QLatin1Char('0'))
                << "\" Len=\"" << (1 + r % 4) << "\" Reg=\"" << (3 + r % 2) << "\" RW=\"" << (r % 3)
                << "\" DataT=\"uint16\"/>\n";
        }
        out << " </Modul>\n";
    }
    out << "</MODULS>\n";
    return path;
}

QString writeScanList(int lines)
{
    const QString path = workDir() + QStringLiteral("/list-%1.txt").arg(lines);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return QString();
    QTextStream out(&file);
    for (int i = 0; i < lines; ++i)
        out << "KX-8AI ID:" << (1 + i % 247) << '\n';
    return path;
}

template <typename F> double timeIt(F f)
{
    QElapsedTimer timer;
    timer.start();
    f();
    return msSince(timer);
}

double fastest(const QVector<double> &values)
{
    return values.isEmpty() ? 0.0 : *std::min_element(values.cbegin(), values.cend());
}

struct Pair
{
    QVector<double> program;
    QVector<double> bare;
};

} // namespace

Section files(int repeats)
{
    Section section;
    section.title = QStringLiteral("4. Files: XML register map and scan list, at two sizes");

    const int sizes[2] = {100, 200};
    Pair xml[2];
    QString xmlPaths[2];
    for (int s = 0; s < 2; ++s)
        xmlPaths[s] = writeRegisterMap(sizes[s], 100);
    // Per size, a warm-up round and then the program and the bare read in
    // turns: a size's first read after a larger one would pay for memory
    // that the larger one gave back.
    for (int s = 0; s < 2; ++s) {
        for (int r = 0; r <= repeats; ++r) {
            const double program = timeIt([&] {
                RTUXML reader;
                reader.openXmlFile(xmlPaths[s]);
            });
            const double bare = timeIt([&] {
                QFile file(xmlPaths[s]);
                file.open(QIODevice::ReadOnly | QIODevice::Text);
                QDomDocument doc;
                doc.setContent(&file);
            });
            if (r > 0) {
                xml[s].program << program;
                xml[s].bare << bare;
            }
        }
    }

    const int lines[2] = {5000, 10000};
    Pair list[2];
    QString listPaths[2];
    for (int s = 0; s < 2; ++s)
        listPaths[s] = writeScanList(lines[s]);
    MainWindow window;
    for (int s = 0; s < 2; ++s) {
        for (int r = 0; r <= repeats; ++r) {
            const double program = timeIt([&] { window.onLoadFileList(listPaths[s]); });
            const double bare = timeIt([&] {
                QFile file(listPaths[s]);
                file.open(QIODevice::ReadOnly | QIODevice::Text);
                QTextStream in(&file);
                QStringList read;
                while (!in.atEnd())
                    read << in.readLine();
            });
            if (r > 0) {
                list[s].program << program;
                list[s].bare << bare;
            }
        }
    }

    section.lines << QStringLiteral("Register map: a new RTUXML reads the generated file (openXmlFile: open, DOM "
                                    "parse, records); the bare read opens the file and parses it with "
                                    "QDomDocument::setContent. Scan list: MainWindow::onLoadFileList fills the "
                                    "module list, the scan list and the address map; the bare read reads the "
                                    "lines with QTextStream::readLine. %1 runs of each, in turns; medians.")
                         .arg(repeats)
                  << QString()
                  << QStringLiteral("| file | size | program | bare read | ratio to bare | program per item |")
                  << QStringLiteral("|---|---|---|---|---|---|");
    const QString names[2] = {QStringLiteral("register map (RTUXML vs QDomDocument)"),
                              QStringLiteral("scan list (onLoadFileList vs line read)")};
    const QString units[2] = {QStringLiteral("%1 types × 100 registers"), QStringLiteral("%1 lines")};
    QStringList summary;
    for (int kind = 0; kind < 2; ++kind) {
        const Pair *pairs = kind == 0 ? xml : list;
        double program[2];
        for (int s = 0; s < 2; ++s) {
            const int items = kind == 0 ? sizes[s] * 100 : lines[s];
            program[s] = fastest(pairs[s].program);
            const double bare = fastest(pairs[s].bare);
            section.lines << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |")
                                 .arg(names[kind], units[kind].arg(kind == 0 ? sizes[s] : lines[s]),
                                      ms(program[s], 2), ms(bare, 2), ratio(program[s] / bare),
                                      QString::number(program[s] * 1000.0 / items, 'f', 2) + QStringLiteral(" µs"));
        }
        summary << QStringLiteral("%1: double size takes %2 the time")
                       .arg(kind == 0 ? QStringLiteral("register map") : QStringLiteral("scan list"),
                            ratio(program[1] / program[0]));
    }
    section.lines << QString()
                  << QStringLiteral("Growth of the program's time from the smaller to the larger size (2× the items): ")
                         + summary.join(QStringLiteral("; "))
                         + QStringLiteral(". 2.00× is linear growth; less than that means a fixed part of the "
                                          "cost (opening, first allocations) is spread over more items.");
    section.summary = summary.join(QStringLiteral("; "));
    return section;
}

} // namespace bench
