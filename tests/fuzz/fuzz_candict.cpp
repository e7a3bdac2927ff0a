// libFuzzer target: the CANopen object dictionary reader of the CAN configurator.
#include <QTemporaryDir>

#include <cstdint>

#include "fuzzbodies.h"

namespace {

QTemporaryDir *workDir = nullptr;
CAN_Win *window = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(fuzz::quietMessages);
    workDir = new QTemporaryDir;
    if (!workDir->isValid())
        return 1;
    fuzz::startApplication("fuzz_candict", workDir->filePath(QStringLiteral("config")));
    // One configurator for the whole run; its port stays closed.
    window = new CAN_Win(QString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    fuzz::stopOnFault("candict", fuzz::checkCanDictionary(window, input, workDir->path()));
    return 0;
}
