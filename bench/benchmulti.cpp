// The multimeter's list: the rows of a multi.json loaded into the dialog
// and shown, at growing sizes, against the bare parse of the same file.
// Each doubling of the rows may take at most Bound times as long: a list
// whose every row lays the whole list out again grows with the square of
// its length (4× per doubling), and 3000 rows then take many seconds.
#include "benchutil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "multitester.h"

namespace bench {

namespace {

// The growth per doubling of the rows that still counts as linear: the
// widgets of more rows cost a little more than their number (caches, the
// allocator), a square law costs 4×.
constexpr double Bound = 2.5;

QString writeList(int rows)
{
    QJsonArray tests;
    for (int i = 0; i < rows; ++i) {
        tests.append(QJsonObject{{"ID", 1 + i % 247}, {"Reg", i % 2}, {"Unit", i % 4},
                                 {"Addr", QString::number(i, 16)}, {"Len", 1 + i % 2}, {"Max", 10},
                                 {"Enb", i % 3 != 0}});
    }
    const QString path = workDir() + QStringLiteral("/multi-%1.json").arg(rows);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(QJsonDocument(QJsonObject{{"Tests", tests}}).toJson());
    return path;
}

// The dialog made, its list loaded and the window shown and laid out, as
// "Мультиметр..." opens it; the rows it shows.
int openWithList(const QString &path, double *ms)
{
    QElapsedTimer timer;
    timer.start();
    MultiTester dialog;
    dialog.useListFile(path);
    dialog.show();
    QCoreApplication::processEvents();
    *ms = msSince(timer);
    const int rows = dialog.rowCount();
    dialog.useListFile(QString());   // nothing is written back when it goes
    return rows;
}

double bareParse(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    QList<TestRegister::Settings> rows;
    if (file.open(QIODevice::ReadOnly))
        MultiTester::rowsFromJson(file.readAll(), &rows);
    return msSince(timer);
}

} // namespace

Section multiList(int repeats)
{
    Section section;
    section.title = QStringLiteral("12. Multimeter: a list of rows loaded from multi.json");
    section.lines << QStringLiteral("The program: a MultiTester is made, loads the generated multi.json "
                                    "(useListFile: read, rows made and placed) and is shown, with the event loop "
                                    "run once so that its layout is done, as \"Мультиметр...\" opens it. The bare "
                                    "read parses the same file into row settings (MultiTester::rowsFromJson) and "
                                    "makes no widget. Per size one warm-up round, then %1 runs of each, in turns; "
                                    "medians. Bound: each doubling of the rows may take at most %2× as long "
                                    "(linear work takes 2×, work that lays out every row again for each row "
                                    "added 4×).")
                         .arg(repeats)
                         .arg(Bound, 0, 'f', 1)
                  << QString()
                  << QStringLiteral("| rows | program: open with the list | bare parse | program per row | growth from the size before (2× the rows) | within the bound |")
                  << QStringLiteral("|---|---|---|---|---|---|");

    const int sizes[3] = {750, 1500, 3000};
    double before = 0.0;
    QStringList growths;
    bool held = true;
    for (int n : sizes) {
        const QString path = writeList(n);
        QVector<double> program, bare;
        bool complete = true;
        for (int r = 0; r <= repeats; ++r) {
            double t = 0.0;
            complete = openWithList(path, &t) == n && complete;
            const double b = bareParse(path);
            if (r > 0) {
                program << t;
                bare << b;
            }
        }
        const double p = median(program);
        const double growth = before > 0 ? p / before : 0.0;
        const bool within = before <= 0 || growth <= Bound;
        held = held && within && complete;
        if (before > 0)
            growths << ratio(growth);
        section.lines << QStringLiteral("| %1%2 | %3 | %4 | %5 | %6 | %7 |")
                             .arg(n)
                             .arg(complete ? QString() : QStringLiteral(" (rows missing)"))
                             .arg(ms(p, 1), ms(median(bare), 2),
                                  QString::number(p * 1000.0 / n, 'f', 1) + QStringLiteral(" µs"),
                                  before > 0 ? ratio(growth) : QStringLiteral("—"),
                                  before > 0 ? (within ? QStringLiteral("yes") : QStringLiteral("NO")) : QStringLiteral("—"));
        before = p;
        QFile::remove(path);
    }
    section.summary = QStringLiteral("each doubling of the rows multiplies the time by %1 (bound %2×): %3")
                          .arg(growths.join(QStringLiteral(", ")))
                          .arg(Bound, 0, 'f', 1)
                          .arg(held ? QStringLiteral("within the bound") : QStringLiteral("BOUND EXCEEDED"));
    section.lines << QString() << QStringLiteral("Result: %1.").arg(section.summary);
    return section;
}

} // namespace bench
