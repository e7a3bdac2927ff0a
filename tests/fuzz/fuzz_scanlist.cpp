// libFuzzer target: the scan-list loader of the main window.
#include <QTemporaryDir>

#include <cstdint>

#include "fuzzbodies.h"
#include "kxresources.h"

namespace {

QTemporaryDir *workDir = nullptr;
MainWindow *window = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(fuzz::quietMessages);
    workDir = new QTemporaryDir;
    if (!workDir->isValid())
        return 1;
    // One main window for the whole run. It is never destroyed, so it
    // leaves no run log behind.
    fuzz::startApplication("fuzz_scanlist", workDir->filePath(QStringLiteral("config")));
    kxInitResources();
    window = new MainWindow;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    fuzz::stopOnFault("scan list", fuzz::checkScanList(window, input, workDir->path()));
    return 0;
}
