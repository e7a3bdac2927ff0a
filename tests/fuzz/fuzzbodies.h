#pragma once

// The work of the fuzz targets, shared by the libFuzzer entry points
// (fuzz_*.cpp, built by `make fuzz`) and by the Qt test that replays the
// kept regression inputs in `make test`. Each body feeds one input to the
// program's own reader and checks what it made of it; it returns an empty
// text when all is well, else what went wrong.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

#include "corvdataunit.h"
#include "mainwindow.h"
#include "rtuxml.h"

namespace fuzz {

// The readers trace every file on the debug stream; the fuzz targets keep
// only real trouble.
inline void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// What must survive a write and a new read of a register record.
inline QString recordText(const CorvDataUnit &u)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(int(u.registerType))
        .arg(u.startAddress)
        .arg(u.valueCount)
        .arg(u.values.size())
        .arg(u.access)
        .arg(u.name, u.dataType);
}

// The XML register map reader: any input either loads or is refused, a
// loaded map answers every lookup within its records, and a loaded map
// written back reads back as the same map.
inline QString checkRtuXml(const QByteArray &data, const QString &workDir)
{
    const QString path = workDir + QStringLiteral("/input.xml");
    const QString copy = workDir + QStringLiteral("/written.xml");
    if (!writeFile(path, data))
        return QStringLiteral("cannot write the input file");

    RTUXML reader;
    if (!reader.openXmlFile(path))
        return reader.isLoaded() ? QStringLiteral("refused input marked as loaded") : QString();
    if (!reader.isLoaded())
        return QStringLiteral("loaded input not marked as loaded");

    const QMap<QString, QList<CorvDataUnit>> map = reader.getMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        reader.setModul(it.key());
        const QList<CorvDataUnit> all = reader.getRegisters(QModbusDataUnit::Invalid);
        if (all.size() != it.value().size())
            return QStringLiteral("getRegisters(0) differs from the map for ") + it.key();
        for (const CorvDataUnit &u : all) {
            if (u.values.size() != int(u.valueCount) || u.valueCount > 0xFFFF)
                return QStringLiteral("value count %1 with %2 values").arg(u.valueCount).arg(u.values.size());
            if (u.startAddress < 0 || u.startAddress > 0xFFFF)
                return QStringLiteral("start address %1").arg(u.startAddress);
            if (u.valid)
                return QStringLiteral("a record read from a file is marked valid");
            const QModbusDataUnit unit = reader.unitByRtu(u.startAddress, int(u.registerType));
            if (unit.startAddress() != u.startAddress)
                return QStringLiteral("unitByRtu misses address %1").arg(u.startAddress);
            if (reader.unitByFunc(u.name).name != u.name)
                return QStringLiteral("unitByFunc misses ") + u.name;
        }
        for (const CorvDataUnit &u : reader.getCommonRegs()) {
            if (!std::any_of(all.cbegin(), all.cend(), [&](const CorvDataUnit &a) {
                    return recordText(a) == recordText(u);
                }))
                return QStringLiteral("getCommonRegs returns a record not in the module");
        }
    }

    if (!reader.saveToFile(copy, map))
        return QStringLiteral("cannot write the map back");
    RTUXML again;
    if (!again.openXmlFile(copy))
        return QStringLiteral("the written map does not read back");
    const QMap<QString, QList<CorvDataUnit>> reread = again.getMap();
    if (reread.keys() != map.keys())
        return QStringLiteral("module names change on writing");
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QList<CorvDataUnit> &before = it.value();
        const QList<CorvDataUnit> after = reread.value(it.key());
        if (after.size() != before.size())
            return QStringLiteral("register count of %1 changes on writing").arg(it.key());
        for (int i = 0; i < before.size(); ++i) {
            if (recordText(before.at(i)) != recordText(after.at(i)))
                return QStringLiteral("record changes on writing: %1 -> %2")
                    .arg(recordText(before.at(i)), recordText(after.at(i)));
        }
    }
    return QString();
}

// The scan-list loader: every line of the file becomes one item of the
// module list, in order, as a plain text stream reads it; a file that is
// no list (too big, a NUL, an overlong line) is refused and changes nothing.
inline QString checkScanList(MainWindow *window, const QByteArray &data, const QString &workDir)
{
    const QString path = workDir + QStringLiteral("/list.txt");
    if (!writeFile(path, data))
        return QStringLiteral("cannot write the input file");
    auto *list = window->findChild<QListWidget *>(QStringLiteral("modulList"));
    if (!list)
        return QStringLiteral("no module list");
    const QStringList before = window->scanList();
    const bool loaded = window->onLoadFileList(path);

    QStringList expected;
    bool isList = data.size() <= 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("cannot read the input file");
    QTextStream in(&file);
    while (!in.atEnd()) {
        expected << in.readLine();
        if (expected.last().size() > 256 || expected.last().contains(QChar(0)))
            isList = false;
    }

    if (loaded != isList)
        return isList ? QStringLiteral("a scan list was refused") : QStringLiteral("no scan list was loaded");
    if (!isList)
        return window->scanList() == before ? QString() : QStringLiteral("a refused file changed the list");
    if (list->count() != expected.size())
        return QStringLiteral("%1 lines loaded as %2 items").arg(expected.size()).arg(list->count());
    for (int i = 0; i < expected.size(); ++i) {
        if (list->item(i)->text() != expected.at(i))
            return QStringLiteral("line %1 loaded as \"%2\"").arg(i).arg(list->item(i)->text());
    }
    if (window->scanList() != expected)
        return QStringLiteral("the scan list differs from the lines of the file");
    // Every name in the address map is the first word of a line.
    QSet<QString> firstWords;
    for (const QString &line : qAsConst(expected))
        firstWords.insert(line.section(QLatin1Char(' '), 0, 0));
    const QMap<int, QString> &names = window->modulNameMap();
    if (names.isEmpty() != expected.isEmpty())
        return QStringLiteral("%1 names for %2 lines").arg(names.size()).arg(expected.size());
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (!firstWords.contains(it.value()))
            return QStringLiteral("name \"%1\" under %2 is no first word of a line").arg(it.value()).arg(it.key());
    }
    return QString();
}

} // namespace fuzz
