// libFuzzer target: the register multimeter's list ("multi.json").
#include "fuzzbodies.h"
#include "fuzztarget.h"

const fuzz::Target fuzz::target = {"multi", nullptr, [](const QByteArray &input, const QString &) { return fuzz::checkMultiRows(input); }};
