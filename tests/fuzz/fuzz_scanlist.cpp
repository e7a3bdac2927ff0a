// libFuzzer target: the scan-list loader of the main window.
#include "fuzzbodies.h"
#include "fuzztarget.h"
#include "kxresources.h"

namespace {

// One main window for the whole run. It is never destroyed, so it leaves
// no run log behind.
MainWindow *window = nullptr;

} // namespace

const fuzz::Target fuzz::target = {
    "scan list",
    [](const QString &workDir) {
        fuzz::startApplication("fuzz_scanlist", workDir + QStringLiteral("/config"));
        kxInitResources();
        window = new MainWindow;
    },
    [](const QByteArray &input, const QString &workDir) { return fuzz::checkScanList(window, input, workDir); }};
