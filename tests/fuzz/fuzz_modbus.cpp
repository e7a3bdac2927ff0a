// libFuzzer target: Modbus replies as the client decodes them, and the write echo check.
#include "fuzzbodies.h"
#include "fuzztarget.h"

const fuzz::Target fuzz::target = {"modbus", nullptr, [](const QByteArray &input, const QString &) { return fuzz::checkModbusReply(input); }};
