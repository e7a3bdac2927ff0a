// libFuzzer target: the XML register map reader (RTUXML).
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzzbodies.h"

namespace {

QTemporaryDir *workDir = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(fuzz::quietMessages);
    workDir = new QTemporaryDir;
    return workDir->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QString error = fuzz::checkRtuXml(input, workDir->path());
    if (!error.isEmpty()) {
        std::fprintf(stderr, "register map: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}
