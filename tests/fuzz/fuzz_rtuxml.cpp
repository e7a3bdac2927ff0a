// libFuzzer target: the XML register map reader (RTUXML).
#include "fuzzbodies.h"
#include "fuzztarget.h"

const fuzz::Target fuzz::target = {"rtuxml", nullptr, [](const QByteArray &input, const QString &workDir) { return fuzz::checkRtuXml(input, workDir); }};
