// The libFuzzer entry points of every target: a work folder for the run,
// the target's set-up, and each input through its check. A fault ends the
// run, so that libFuzzer keeps the input.
#include <QTemporaryDir>

#include <cstdint>

#include "fuzzbodies.h"
#include "fuzztarget.h"

namespace {

QTemporaryDir *workDir = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(fuzz::quietMessages);
    workDir = new QTemporaryDir;
    if (!workDir->isValid())
        return 1;
    if (fuzz::target.setUp)
        fuzz::target.setUp(workDir->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    fuzz::stopOnFault(fuzz::target.name, fuzz::target.check(input, workDir->path()));
    return 0;
}
