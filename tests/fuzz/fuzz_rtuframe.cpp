// libFuzzer target: the RTU framer, bytes cut into reads anywhere, then a whole answer after a silence.
#include "fuzzbodies.h"
#include "fuzztarget.h"

const fuzz::Target fuzz::target = {"rtuframe", nullptr, [](const QByteArray &input, const QString &) { return fuzz::checkRtuFramer(input); }};
