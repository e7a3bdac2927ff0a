// libFuzzer target: the scan-list loader of the main window.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
    // One main window for the whole run, with settings of its own, off any
    // screen. It is never destroyed, so it leaves no run log behind.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, workDir->filePath(QStringLiteral("config")));
    static int argc = 1;
    static char name[] = "fuzz_scanlist";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    kxInitResources();
    window = new MainWindow;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QString error = fuzz::checkScanList(window, input, workDir->path());
    if (!error.isEmpty()) {
        std::fprintf(stderr, "scan list: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}
