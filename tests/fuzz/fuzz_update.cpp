// libFuzzer target: the update description ("update.json").
#include "fuzzbodies.h"
#include "fuzztarget.h"

const fuzz::Target fuzz::target = {"update", nullptr, [](const QByteArray &input, const QString &workDir) { return fuzz::checkUpdateFile(input, workDir); }};
