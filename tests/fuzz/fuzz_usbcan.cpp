// libFuzzer target: the USB-CAN frame accumulator.
#include "fuzzbodies.h"
#include "fuzztarget.h"

const fuzz::Target fuzz::target = {"usbcan", nullptr, [](const QByteArray &input, const QString &) { return fuzz::checkUsbCanFrames(input); }};
