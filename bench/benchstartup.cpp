// Start-up: time from process start to the main window shown, and peak
// resident memory, against a minimal Qt Widgets program with one empty
// QMainWindow built with the same flags. Both run on the offscreen
// platform, in turns.
#include "benchutil.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

namespace bench {

namespace {

struct Probe
{
    double ms = -1.0;
    double peakMb = -1.0;
};

Probe runProbe(const QString &program)
{
    const QString home = workDir() + QStringLiteral("/startup-home");
    QDir().mkpath(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    process.setProcessChannelMode(QProcess::SeparateChannels);

    Probe probe;
    QElapsedTimer timer;
    timer.start();
    process.start(program, QStringList(), QIODevice::ReadOnly);
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return probe;
    }
    const double shown = msSince(timer);
    const QList<QByteArray> words = process.readLine().trimmed().split(' ');
    process.waitForFinished(30000);
    if (words.size() == 2 && words.at(0) == "SHOWN") {
        probe.ms = shown;
        probe.peakMb = words.at(1).toDouble() / 1024.0;
    }
    return probe;
}

} // namespace

Section startUp(int repeats)
{
    Section section;
    section.title = QStringLiteral("3. Start-up to the main window shown, and peak resident memory");

    QVector<double> kxMs, kxMb, minMs, minMb;
    for (int r = 0; r < repeats; ++r) {
        const Probe kx = runProbe(QStringLiteral(STARTUP_KX_PATH));
        const Probe min = runProbe(QStringLiteral(STARTUP_MIN_PATH));
        if (kx.ms < 0 || min.ms < 0) {
            section.summary = QStringLiteral("a start-up probe failed");
            return section;
        }
        kxMs << kx.ms;
        kxMb << kx.peakMb;
        minMs << min.ms;
        minMb << min.peakMb;
    }
    const auto mb = [](double v) { return QString::number(v, 'f', 1) + QStringLiteral(" MB"); };
    section.lines << QStringLiteral("Each probe is started as a process and timed until it prints that its "
                                    "window has been exposed and painted; it then reports its peak resident set "
                                    "(VmHWM) and quits. The KXConfig probe starts as app/main.cpp does "
                                    "(QApplication, resources, MainWindow, show, showMaximized); the other shows "
                                    "an empty QMainWindow. Same build flags, offscreen platform, fresh settings. "
                                    "%1 starts of each, in turns; medians.").arg(repeats)
                  << QString()
                  << QStringLiteral("| program | start to window shown | peak resident memory |")
                  << QStringLiteral("|---|---|---|")
                  << QStringLiteral("| KXConfig main window | %1 | %2 |").arg(ms(median(kxMs), 1), mb(median(kxMb)))
                  << QStringLiteral("| empty QMainWindow | %1 | %2 |").arg(ms(median(minMs), 1), mb(median(minMb)))
                  << QStringLiteral("| ratio | %1 | %2 |").arg(ratio(median(kxMs) / median(minMs)),
                                                            ratio(median(kxMb) / median(minMb)));
    section.summary = QStringLiteral("start %1 vs %2 (%3), peak memory %4 vs %5 (%6)")
                          .arg(ms(median(kxMs), 1), ms(median(minMs), 1), ratio(median(kxMs) / median(minMs)),
                               mb(median(kxMb)), mb(median(minMb)), ratio(median(kxMb) / median(minMb)));
    return section;
}

} // namespace bench
