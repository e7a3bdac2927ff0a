// libFuzzer target: the update check's HTTP reply (redirect target and body).
#include "fuzzbodies.h"
#include "fuzztarget.h"

const fuzz::Target fuzz::target = {"updatereply", nullptr, [](const QByteArray &input, const QString &) { return fuzz::checkUpdateReply(input); }};
