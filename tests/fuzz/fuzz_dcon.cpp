// libFuzzer target: the DCON answer framing.
#include "fuzzbodies.h"
#include "fuzztarget.h"

const fuzz::Target fuzz::target = {"dcon", nullptr, [](const QByteArray &input, const QString &) { return fuzz::checkDconAnswers(input); }};
