// libFuzzer target: the CANopen object dictionary reader of the CAN configurator.
#include "fuzzbodies.h"
#include "fuzztarget.h"

namespace {

// One configurator for the whole run; its port stays closed.
CAN_Win *window = nullptr;

} // namespace

const fuzz::Target fuzz::target = {
    "candict",
    [](const QString &workDir) {
        fuzz::startApplication("fuzz_candict", workDir + QStringLiteral("/config"));
        window = new CAN_Win(QString());
    },
    [](const QByteArray &input, const QString &workDir) { return fuzz::checkCanDictionary(window, input, workDir); }};
