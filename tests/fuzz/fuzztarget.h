#pragma once
// What one libFuzzer target of this folder is. fuzzmain.cpp holds the entry
// points that libFuzzer calls; each fuzz_<name>.cpp defines `fuzz::target`.
#include <QByteArray>
#include <QString>

namespace fuzz {

struct Target
{
    // Named in the message of a fault.
    const char *name;
    // Called once before the first input, with a folder that lasts for the
    // run (a target that needs widgets starts the application here); may
    // be null.
    void (*setUp)(const QString &workDir);
    // Empty, or what went wrong with this input.
    QString (*check)(const QByteArray &input, const QString &workDir);
};

extern const Target target;

} // namespace fuzz
