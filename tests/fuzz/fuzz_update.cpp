// libFuzzer target: the update description ("update.json").
#include <QTemporaryDir>

#include <cstdint>

#include "fuzzbodies.h"

namespace {

QTemporaryDir *workDir = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(fuzz::quietMessages);
    workDir = new QTemporaryDir;
    if (!workDir->isValid())
        return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    fuzz::stopOnFault("update", fuzz::checkUpdateFile(input, workDir->path()));
    return 0;
}
