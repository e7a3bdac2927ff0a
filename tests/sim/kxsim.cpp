// kxsim: a Modbus TCP/RTU slave for the tests and for trying the program
// without modules.
//
//   kxsim --tcp <port|0> --profile p.json [--log log.txt]
//   kxsim --rtu <device> [--baud 9600] [--parity N|E|O] --profile p.json [--log log.txt]
//
// Prints "LISTENING <port>" or "LISTENING rtu" on stdout once it serves.
// While it runs it reads lines from stdin that change registers,
//   set <unit> <bank> <address> <v1,v2,...>
// (bank: holding, input, coils or discrete; numbers decimal or 0x...), and
// and lines that change its faults,
//   fault <unit> <a fault as a JSON object, as in the profile>
//   nofaults <unit>
// (the first adds a fault after those the unit has, the second drops them
// all), and answers each with "OK" or "ERR <reason>" on stdout.
//
// A unit of the profile with "double_words": {"first": a, "last": b} keeps
// holding registers a..b as objects of two words each, one an address
// (simprofile.h tells how they are read, written and set).

#include "simprofile.h"
#include "simserver.h"

#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

int usage(const char *error)
{
    if (error)
        std::fprintf(stderr, "kxsim: %s\n", error);
    std::fprintf(stderr,
                 "usage: kxsim --tcp <port|0> --profile <file.json> [--log <file>]\n"
                 "       kxsim --rtu <device> [--baud <rate>] [--parity N|E|O] "
                 "--profile <file.json> [--log <file>]\n");
    return 2;
}

bool toInt(const char *text, long min, long max, int *out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || end == text || v < min || v > max)
        return false;
    *out = int(v);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef __linux__
    // Do not outlive a test process that died without stopping us.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
    std::signal(SIGPIPE, SIG_IGN);
    // Started in the background of a shell, reading the terminal fails
    // instead of stopping us; the commands are then simply off.
    std::signal(SIGTTIN, SIG_IGN);

    const char *device = nullptr;
    const char *profilePath = nullptr;
    const char *logPath = nullptr;
    int port = -1;
    int baud = 9600;
    char parity = 'N';
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))
            return usage(nullptr);
        if (!value)
            return usage("missing value");
        ++i;
        if (!std::strcmp(arg, "--tcp")) {
            if (!toInt(value, 0, 65535, &port))
                return usage("bad port");
        } else if (!std::strcmp(arg, "--rtu")) {
            device = value;
        } else if (!std::strcmp(arg, "--baud")) {
            if (!toInt(value, 50, 4000000, &baud))
                return usage("bad baud rate");
        } else if (!std::strcmp(arg, "--parity")) {
            if (std::strlen(value) != 1 || !std::strchr("NEO", value[0]))
                return usage("parity must be N, E or O");
            parity = value[0];
        } else if (!std::strcmp(arg, "--profile")) {
            profilePath = value;
        } else if (!std::strcmp(arg, "--log")) {
            logPath = value;
        } else {
            return usage("unknown option");
        }
    }
    if ((port < 0) == (device == nullptr))
        return usage("give either --tcp or --rtu");
    if (!profilePath)
        return usage("no --profile");

    SimProfile profile;
    QString error;
    if (!profile.load(QString::fromLocal8Bit(profilePath), &error)) {
        std::fprintf(stderr, "kxsim: %s\n", error.toLocal8Bit().constData());
        return 2;
    }

    FILE *log = stdout;
    if (logPath && std::strcmp(logPath, "-") != 0) {
        log = std::fopen(logPath, "a");
        if (!log) {
            std::fprintf(stderr, "kxsim: cannot open the log %s: %s\n", logPath, std::strerror(errno));
            return 1;
        }
    }

    SimServer server(profile, log);
    return device ? server.runRtu(device, baud, parity) : server.runTcp(port);
}
