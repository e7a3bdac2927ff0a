// libFuzzer target: the terminal's byte-to-text decoding.
#include "fuzzbodies.h"
#include "fuzztarget.h"

// Starts an application on a config folder inside the work directory, then hands inputs to the
// terminal text check.
const fuzz::Target fuzz::target = {
    "terminal",
    [](const QString &workDir) { fuzz::startApplication("fuzz_terminal", workDir + QStringLiteral("/config")); },
    [](const QByteArray &input, const QString &) { return fuzz::checkTerminalText(input); }};
