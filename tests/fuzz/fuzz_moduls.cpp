// libFuzzer target: the module catalogue ("moduls.json").
#include "fuzzbodies.h"
#include "fuzztarget.h"

const fuzz::Target fuzz::target = {"moduls", nullptr, [](const QByteArray &input, const QString &) { return fuzz::checkModulCatalog(input); }};
