// Bus scan of 247 addresses: every address answering its name, and none
// answering (exception 0x0B), against the floor that the scan's own 10 ms
// stepper sets: 10 ms plus one loopback round trip per address.
#include "benchutil.h"

#include <QJsonArray>
#include <QModbusTcpClient>
#include <QPushButton>

#include <memory>

#include "findmoduldialog.h"
#include "scanermodulname.h"
#include "simprocess.h"

namespace bench {

namespace {

// The highest unit address that Modbus leaves for single devices; 248 to 255 are reserved. The
// same number sizes the simulated bus, the scan range and the round-trip list, which keeps the
// per-address figures comparable.
const int Addresses = 247;
// Used twice on purpose: it is the interval given to the dialog and the fixed part of the floor,
// so the two cannot drift apart.
const int StepMs = 10;

// Time of one scan of addresses 1..247 with the scan dialog, in ms.
double scanOnce(QModbusTcpClient *client)
{
    // A new dialog for each scan, so no run starts with results left over from the one before. It
    // is built and shown before the timer starts and is not part of the measured time.
    FindModulDialog dialog(client);
    dialog.setInterval(StepMs);
    dialog.setRange(1, Addresses);
    dialog.show();
    bool ended = false;
    // Connected before the button is clicked, so that the end of the scan cannot be missed; the
    // flag is what the wait below looks at while events are handled.
    QObject::connect(dialog.getScaner(), &ScanerModulName::stopScaner, [&ended](int) { ended = true; });
    QElapsedTimer timer;
    timer.start();
    dialog.findChild<QPushButton *>(QStringLiteral("btStart"))->click();
    waitUntil([&ended] { return ended; }, 120000);
    return msSince(timer);
}

// Lists, for each address, the start register 200 and the count 4, nested as (id, (start, count)):
// the first entry is (1, (200, 4)) and the last (247, (200, 4)).
QVector<QPair<int, QPair<int, int>>> nameReads()
{
    QVector<QPair<int, QPair<int, int>>> reads;
    for (int id = 1; id <= Addresses; ++id)
        reads.append(qMakePair(id, qMakePair(200, 4)));
    return reads;
}

} // namespace

Section busScan(int repeats)
{
    Section section;
    section.title = QStringLiteral("1. Bus scan, 247 addresses over loopback TCP");

    QJsonObject units;
    for (int id = 1; id <= Addresses; ++id)
        units.insert(QString::number(id), QJsonObject{{"name", "KX-8AI"}});
    const QString all = SimProcess::writeProfile(workDir(), QJsonObject{{"units", units}});
    // The unit list is empty here, so each address falls under the rule for unknown units and is
    // answered with an exception. An answer still comes, so this case does not measure timeouts.
    const QString none = SimProcess::writeProfile(
        workDir(), QJsonObject{{"unknown_unit", "exception"}, {"units", QJsonObject{}}});

    struct Case
    {
        QString name;
        QString profile;
        // The case owns its simulator through this pointer, while the client below is a plain
        // pointer that the case does not delete.
        std::unique_ptr<SimProcess> sim;
        QModbusTcpClient *client = nullptr;
        QVector<double> scans;
        QVector<double> trips;
    };
    Case cases[2];
    cases[0].name = QStringLiteral("every address answers");
    cases[0].profile = all;
    cases[1].name = QStringLiteral("no address answers (0x0B)");
    cases[1].profile = none;

    // Declared after the cases and so destroyed before them: clients that hang on it go while
    // their simulators are still running.
    QObject owner;
    for (Case &c : cases) {
        c.sim.reset(new SimProcess);
        // The order matters: the port is asked for only once the simulator has started, and a null
        // client counts as the same failure.
        if (!c.sim->startTcp(c.profile) || !(c.client = connectClient(c.sim->port(), &owner))) {
            section.summary = QStringLiteral("simulator did not start");
            return section;
        }
    }
    // Side by side: the cases take turns, each run measures its round trip
    // and then scans.
    for (int r = 0; r < repeats; ++r) {
        for (Case &c : cases) {
            // The round trip is measured right before the scan it is compared with, on the same
            // client, so both see the machine in much the same state.
            c.trips.append(sequentialReads(c.client, nameReads()));
            c.scans.append(scanOnce(c.client));
            c.sim->clearLog();
        }
    }

    section.lines << QStringLiteral("The scan dialog (FindModulDialog with its ScanerModulName) asks addresses "
                                    "1 to 247 for their name (holding registers 200..203) with the 10 ms step "
                                    "that the main window sets; a scan is timed from the start button to the "
                                    "scanner's end. The round trip is the mean of 247 back-to-back reads of the "
                                    "same registers on the same client. %1 runs of each case, in turns.").arg(repeats)
                  << QString();
    section.lines << QStringLiteral("| case | scan (median of %1) | per address | loopback round trip | floor: 10 ms + round trip | ratio to floor |").arg(repeats)
                  << QStringLiteral("|---|---|---|---|---|---|");
    QStringList summary;
    for (Case &c : cases) {
        // For example, a scan of 2964 ms is 2964 / 247 = 12 ms per address; with a round trip of
        // 0.5 ms the floor is 10.5 ms and the ratio about 1.14.
        const double scan = median(c.scans);
        const double perAddress = scan / Addresses;
        const double trip = median(c.trips);
        const double floor = StepMs + trip;
        section.lines << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |")
                             .arg(c.name, ms(scan, 0), ms(perAddress), ms(trip), ms(floor),
                                  ratio(perAddress / floor));
        summary << QStringLiteral("%1: %2 per address, %3 of the floor").arg(c.name, ms(perAddress), ratio(perAddress / floor));
    }
    section.summary = summary.join(QStringLiteral("; "));
    return section;
}

} // namespace bench
