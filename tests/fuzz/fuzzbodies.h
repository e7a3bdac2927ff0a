#pragma once

// The work of the fuzz targets, shared by the libFuzzer entry points
// (fuzz_*.cpp, built by `make fuzz`) and by the Qt test that replays the
// kept regression inputs in `make test`. Each body feeds one input to the
// program's own reader and checks what it made of it; it returns an empty
// text when all is well, else what went wrong.

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextStream>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QDomDocument>
#include <QLabel>
#include <QModbusClient>
#include <QModbusReply>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include "basemodul.h"
#include "can_open.h"
#include "can_win.h"
#include "console.h"
#include "corvdataunit.h"
#include "dconline.h"
#include "jsonobjectitem.h"
#include "jsonobjectlist.h"
#include "mainwindow.h"
#include "modbuserrors.h"
#include "modulcatalog.h"
#include "multitester.h"
#include "rtuframe.h"
#include "rtuframer.h"
#include "rtuxml.h"
#include "testregister.h"
#include "updatechecks.h"
#include "updatedialog.h"
#include "updatelocation.h"

namespace fuzz {

// The readers trace every file on the debug stream; the fuzz targets keep
// only real trouble.
inline void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// For the targets that need widgets: an application off any screen, with
// settings of its own under `configDir`. It lasts for the whole run.
inline void startApplication(const char *name, const QString &configDir)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir);
    static int argc = 1;
    static QByteArray program(name);
    static char *argv[] = {program.data(), nullptr};
    new QApplication(argc, argv);
}

// A target's entry point ends the run on a fault, so that libFuzzer keeps
// the input.
inline void stopOnFault(const char *target, const QString &error)
{
    if (error.isEmpty())
        return;
    std::fprintf(stderr, "%s: %s\n", target, qPrintable(error));
    std::abort();
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The byte-stream targets take their input as one byte that chooses how
// the stream is cut into reads, then the stream itself. The reads are 1 to
// 16 bytes long, as a serial port hands them over.
inline QByteArray streamOf(const QByteArray &input)
{
    return input.mid(1);
}

inline QList<QByteArray> readsOf(const QByteArray &input)
{
    QList<QByteArray> reads;
    const QByteArray stream = streamOf(input);
    quint32 state = input.isEmpty() ? 1u : quint8(input.at(0)) + 1u;
    for (int at = 0; at < stream.size();) {
        state = state * 1103515245u + 12345u;
        const int size = 1 + int((state >> 16) % 16);
        reads << stream.mid(at, size);
        at += size;
    }
    return reads;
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

// Saves `map` with `reader` to `path` (see checkRtuXml): empty when it was
// written and reads back as `map`, or was refused as it may be (a file that
// did not read cleanly, `refusable`), with a reason and no file left.
inline QString savedAs(RTUXML &reader, const QString &path, const QMap<QString, QList<CorvDataUnit>> &map,
                       const QMap<QString, QString> &renamed, bool refusable)
{
    QString refusal;
    QFile::remove(path);
    if (!reader.saveToFile(path, map, renamed, &refusal)) {
        if (!refusable)
            return QStringLiteral("cannot write the map: ") + refusal;
        if (refusal.isEmpty() || QFileInfo::exists(path))
            return QStringLiteral("a refused save gives no reason or leaves a file");
        return QString();
    }
    RTUXML again;
    if (!again.openXmlFile(path))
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

// The XML register map readers: any input either loads or is refused, a
// loaded map answers every lookup within its records and lists the
// registers of each module, and a loaded map written back reads back as
// the same map.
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

    // The module framework lists a module's registers from the same file.
    const QString header = QStringLiteral("Список RTU команд модуля ");
    const QStringList names = QStringList(map.keys()) << QStringLiteral("no such module");
    for (const QString &name : names) {
        const QStringList lines = rtuListLines(path, name);
        if (!lines.isEmpty() && lines.first() != header + name)
            return QStringLiteral("the register list of %1 starts with \"%2\"").arg(name, lines.first());
        if (map.contains(name) && !map.value(name).isEmpty() && lines.isEmpty())
            return QStringLiteral("no register list for ") + name;
    }

    // A file that does not read cleanly in its encoding is written back
    // from its own bytes or not at all: a refusal leaves no file.
    // A save that adds no module writes no module element more than the
    // file had.
    const bool unclean = !reader.unreadableText().isEmpty();
    const auto addsModules = [&] { return readFile(copy).count("<Modul") > data.count("<Modul"); };
    QString error = savedAs(reader, copy, map, {}, unclean);
    if (!error.isEmpty() || !QFileInfo::exists(copy))
        return error;
    if (addsModules())
        return QStringLiteral("a module is written twice");
    if (unclean && readFile(copy) != data)
        return QStringLiteral("a file that does not read cleanly changes on writing it unchanged");

    // An edit: the first register of a module renamed (in Cyrillic, which
    // not every encoding holds) and moved, and its module renamed. The file
    // written reads as the edited map; one that does not read cleanly
    // keeps its own bytes for the rest, with no replacement character
    // added, or is not written.
    auto module = std::find_if(map.cbegin(), map.cend(), [](const QList<CorvDataUnit> &units) { return !units.isEmpty(); });
    const QString newName = QStringLiteral("Правка модуля");
    if (module == map.cend() || map.contains(newName))
        return QString();
    QMap<QString, QList<CorvDataUnit>> edited = map;
    QList<CorvDataUnit> units = edited.take(module.key());
    units.first().name = QStringLiteral("Правка");
    units.first().startAddress = (units.first().startAddress + 1) % 0x10000;
    edited.insert(newName, units);
    error = savedAs(reader, copy, edited, {{newName, module.key()}}, unclean);
    if (!error.isEmpty() || !QFileInfo::exists(copy))
        return error;
    if (addsModules())
        return QStringLiteral("a renamed module is written twice");
    const QByteArray written = readFile(copy);
    for (const char *replacement : {"\xEF\xBF\xBD", "&#65533;", "&#xFFFD;", "&#xfffd;"}) {
        if (written.count(replacement) > data.count(replacement))
            return QStringLiteral("an edited save writes replacement characters");
    }
    return QString();
}

// The scan-list loader: every line of the file becomes one item of the
// module list, in order, as a plain text stream reads the file closed by a
// line feed (bytes of a sequence left unfinished at its end are a line's
// unread bytes, not dropped; carriage returns or a byte-order mark alone
// are no line); a file that is no list (too big, a NUL, an overlong line)
// is refused and changes nothing. A list in the system's encoding (no
// UTF-16 or UTF-32 mark) saves as it reads: the saved file loads as the
// same list, with no replacement character that the file did not hold.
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

    QTextCodec *system = QTextCodec::codecForLocale();
    QTextCodec *codec = QTextCodec::codecForUtfText(data, system);
    const bool wide = codec != system && codec->mibEnum() != 106;
    QByteArray closed = data;
    QByteArray text = QByteArray(data).replace('\r', QByteArray());
    if (!wide && text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    if (!wide && !text.isEmpty() && !text.endsWith('\n'))
        closed += '\n';
    QStringList expected;
    bool isList = data.size() <= 1024 * 1024;
    QBuffer buffer(&closed);
    if (!buffer.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("cannot read the input");
    QTextStream in(&buffer);
    while (!in.atEnd()) {
        expected << in.readLine();
        if (expected.last().size() > 256 || expected.last().contains(QChar(0)))
            isList = false;
    }
    if (!wide && expected == QStringList{QString()} && !closed.contains('\n'))
        expected.clear();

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
    if (wide)
        return QString();

    const QString savedPath = workDir + QStringLiteral("/saved.txt");
    if (!window->saveListTo(savedPath))
        return QStringLiteral("the list was not saved");
    QFile saved(savedPath);
    if (!saved.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the saved list");
    if (saved.readAll().count("\xEF\xBF\xBD") > data.count("\xEF\xBF\xBD"))
        return QStringLiteral("a save writes replacement characters");
    if (!window->onLoadFileList(savedPath) || window->scanList() != expected)
        return QStringLiteral("the saved list reads otherwise");
    return QString();
}

// The USB-CAN frame accumulator: the frames taken from a stream do not
// depend on how it was cut into reads; each is 13 bytes between two start
// markers, found where a simple scan of the whole stream finds it, and what
// is left over is an unfinished frame from its marker.
inline QString checkUsbCanFrames(const QByteArray &input)
{
    const QByteArray stream = streamOf(input);
    const char marker = CAN_Open::Marker;
    const int size = CAN_Open::FrameSize;

    QList<QByteArray> expected;
    QByteArray expectedRest;
    for (int at = 0;;) {
        const int start = stream.indexOf(marker, at);
        if (start < 0)
            break;
        if (stream.size() - start < size) {
            expectedRest = stream.mid(start);
            break;
        }
        if (stream.at(start + size - 1) == marker) {
            expected << stream.mid(start, size);
            at = start + size;
        } else {
            at = start + 1;
        }
    }

    QByteArray buffer;
    QByteArray frame;
    QList<QByteArray> frames;
    for (const QByteArray &read : readsOf(input)) {
        buffer.append(read);
        while (CAN_Open::takeFrame(buffer, &frame)) {
            if (frame.size() != size || frame.front() != marker || frame.back() != marker)
                return QStringLiteral("frame %1 is no frame").arg(QString::fromLatin1(frame.toHex()));
            frames << frame;
        }
        if (buffer.size() >= size || (!buffer.isEmpty() && buffer.front() != marker))
            return QStringLiteral("left over: %1").arg(QString::fromLatin1(buffer.toHex()));
    }
    if (frames != expected)
        return QStringLiteral("%1 frames taken where the stream holds %2").arg(frames.size()).arg(expected.size());
    if (buffer != expectedRest)
        return QStringLiteral("left over %1, not %2")
            .arg(QString::fromLatin1(buffer.toHex()), QString::fromLatin1(expectedRest.toHex()));
    return QString();
}

// The DCON answer framing: one line per CR, its answer taken from the
// first "!", "?" or ">" that no other of them follows, without control
// bytes, decoded as UTF-8, the bytes before it and the control bytes its
// noise (the whole line with its CR when
// it holds none of the three); a line of DconLine::MaxAnswerBytes or more
// is given up once with its first MaxAnswerBytes, zero bytes left out, and
// the rest of it dropped; the same however the stream was cut into reads.
// The bytes after the last CR wait in the buffer, or are dropped after an
// overlong start.
inline QString checkDconAnswers(const QByteArray &input)
{
    const int most = DconLine::MaxAnswerBytes;
    const auto withoutZeros = [](QByteArray bytes) { return bytes.replace('\0', QByteArray()); };
    const auto isMark = [](char c) { return c == '!' || c == '?' || c == '>'; };
    const auto described = [&](const QByteArray &line) {
        int mark = 0;
        while (mark < line.size() && !(isMark(line.at(mark)) && (mark + 1 == line.size() || !isMark(line.at(mark + 1)))))
            ++mark;
        if (mark == line.size())
            return QStringLiteral("noise %1").arg(QString::fromLatin1((line + '\r').toHex()));
        QByteArray noise = line.left(mark);
        QByteArray text;
        for (const char c : line.mid(mark))
            ((c >= 0 && c < 0x20) || c == 0x7F ? noise : text) += c;
        return QStringLiteral("noise %1, ").arg(QString::fromLatin1(noise.toHex())) + QString::fromUtf8(text);
    };
    const QList<QByteArray> lines = streamOf(input).split('\r');
    QStringList expected;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.size() >= most)
            expected << QStringLiteral("overlong: ") + QString::fromUtf8(withoutZeros(line.left(most)));
        else if (i + 1 < lines.size())
            expected << described(line);
    }
    const QByteArray expectedRest = lines.last().size() >= most ? QByteArray() : lines.last();

    QByteArray buffer;
    bool skipping = false;
    QStringList answers;
    QString fault;
    for (const QByteArray &read : readsOf(input)) {
        DconLine::takeAnswers(buffer, skipping, read, [&](const DconLine::Answer &answer) {
            if (!buffer.isEmpty())
                fault = QStringLiteral("the buffer keeps bytes after an answer");
            if (answer.overlong)
                answers << QStringLiteral("overlong: ") + answer.text;
            else if (answer.text.isEmpty())
                answers << QStringLiteral("noise %1").arg(QString::fromLatin1(answer.noise.toHex()));
            else
                answers << QStringLiteral("noise %1, ").arg(QString::fromLatin1(answer.noise.toHex())) + answer.text;
            return true;
        });
        if (!fault.isEmpty())
            return fault;
    }
    if (answers != expected)
        return QStringLiteral("%1 answers where the stream holds %2").arg(answers.size()).arg(expected.size());
    if (buffer != expectedRest || skipping != (lines.last().size() >= most))
        return QStringLiteral("the unfinished answer is not in the buffer");
    return QString();
}

// The terminal's byte-to-text decoding: the lines shown do not depend on
// how the bytes were cut into reads, hold no zero character and no more
// than Console::MaxLineChars characters, and printable ASCII shows as it
// came, broken into lines of that many characters (the breaks taken out,
// the text is what came).
inline QString checkTerminalText(const QByteArray &input)
{
    const QByteArray stream = streamOf(input);
    Console::Received whole;
    const QString text = Console::receivedText(whole, stream);
    // The text view ends a line at CR LF, CR and LF alike, within what is
    // inserted at once.
    const auto lines = [](QString t) {
        return t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    };
    Console::Received pieces;
    QString pieceLines;
    for (const QByteArray &read : readsOf(input))
        pieceLines += lines(Console::receivedText(pieces, read));

    if (pieceLines != lines(text))
        return QStringLiteral("the text depends on how the bytes were read");
    if (pieces.partial != whole.partial || pieces.afterCr != whole.afterCr)
        return QStringLiteral("what is carried over depends on how the bytes were read");
    if (whole.partial.size() > 3)
        return QStringLiteral("%1 bytes of an unfinished character").arg(whole.partial.size());
    if (text.contains(QChar(0)))
        return QStringLiteral("a zero character is shown");
    // A line is broken after MaxLineChars characters, but never within a
    // surrogate pair: its low half may end it.
    for (const QString &line : lines(text).split(QLatin1Char('\n'))) {
        if (line.size() > Console::MaxLineChars
            && (line.size() > Console::MaxLineChars + 1 || !line.at(line.size() - 1).isLowSurrogate()))
            return QStringLiteral("a line of %1 characters").arg(line.size());
    }
    const bool ascii = std::all_of(stream.cbegin(), stream.cend(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (ascii) {
        QString broken;
        for (int at = 0; at < stream.size(); at += Console::MaxLineChars)
            broken += (at > 0 ? QStringLiteral("\n") : QString()) + QString::fromLatin1(stream.mid(at, Console::MaxLineChars));
        if (text != broken)
            return QStringLiteral("ASCII shown as \"%1\"").arg(text);
    }
    return QString();
}

// The module catalogue ("moduls.json"): a text is either taken whole or
// refused and changes nothing; a catalogue taken writes back as a text that
// reads as the same catalogue, and sorts by name. (Reading and saving the
// file around this, with the copy of a refused file, are tested in
// tst_modulcatalog.)
inline QString checkModulCatalog(const QByteArray &data)
{
    ModulCatalog catalog;
    if (!catalog.fromJson(R"([{"modul_name": "KX-8AI", "modul_seria": 1, "main_pins": 8}])"))
        return QStringLiteral("the starting catalogue is refused");
    const QByteArray before = catalog.toJson();
    if (!catalog.fromJson(data))
        return catalog.toJson() == before ? QString() : QStringLiteral("a refused text changed the catalogue");

    const QByteArray written = catalog.toJson();
    for (int i = 0; i < catalog.count(); ++i) {
        if (catalog.find(catalog.at(i)->name) == nullptr)
            return QStringLiteral("record %1 is not found by its name").arg(i);
    }
    ModulCatalog again;
    if (!again.fromJson(written))
        return QStringLiteral("a written catalogue does not read back");
    if (again.toJson() != written || again.count() != catalog.count())
        return QStringLiteral("the catalogue changes on writing");
    catalog.fillList(nullptr);
    if (catalog.count() != again.count())
        return QStringLiteral("sorting changes the count");
    for (int i = 1; i < catalog.count(); ++i) {
        if (catalog.at(i)->name.toLower() < catalog.at(i - 1)->name.toLower())
            return QStringLiteral("records %1 and %2 out of order").arg(i - 1).arg(i);
    }
    return QString();
}

// What an update description offers must be safe to fetch and install: a
// plain file name below the update folder, a SHA-256 to check it with, a
// later version than the one running, and an address that stays on the
// update server.
inline QString checkOffer(const JsonObjectList &list, const QString &program, const QString &running)
{
    const UpDateDialog::Offer offer = UpDateDialog::offerFor(list, program, running);
    const JsonObjectItem *named = nullptr;
    for (const JsonObjectItem *item : list.items()) {
        if (item->objectName() == program)
            named = item;
    }
    if (offer.status.isEmpty() != (named == nullptr))
        return QStringLiteral("status \"%1\" for program \"%2\"").arg(offer.status, program);
    if (!offer.offered)
        return offer.file.isEmpty() && offer.sha256.isEmpty() ? QString() : QStringLiteral("a file without an offer");
    if (!isBareFileName(offer.file) || offer.file.contains(QLatin1Char('/')))
        return QStringLiteral("offered file name \"%1\"").arg(offer.file);
    if (!isSha256Text(offer.sha256))
        return QStringLiteral("offered without a checksum");
    if (!isNewerVersion(named->value(QStringLiteral("version")).toString(), running))
        return QStringLiteral("an older version offered");
    const QUrl base(updateBaseUrl());
    const QUrl address = QUrl::fromEncoded((updateBaseUrl() + offer.file).toLocal8Bit(), QUrl::TolerantMode);
    if (!updateAddressRefusal(address).isEmpty() || address.host() != base.host())
        return QStringLiteral("the offered file is fetched from %1").arg(address.toString());
    return QString();
}

// The update description ("update.json"): items in ascending name order,
// written back they read back the same, and what it offers each program
// it names is safe.
inline QString checkUpdateFile(const QByteArray &data, const QString &workDir)
{
    const QString path = workDir + QStringLiteral("/update.json");
    const QString copy = workDir + QStringLiteral("/written.json");
    if (!writeFile(path, data))
        return QStringLiteral("cannot write the input file");
    JsonObjectList list;
    list.loadFile(path);
    const QList<JsonObjectItem *> items = list.items();
    for (int i = 1; i < items.size(); ++i) {
        if (!(items.at(i - 1)->objectName() < items.at(i)->objectName()))
            return QStringLiteral("items %1 and %2 out of order").arg(i - 1).arg(i);
    }
    list.saveFile(copy);
    JsonObjectList again;
    again.loadFile(copy);
    if (again.toString() != list.toString())
        return QStringLiteral("the description changes on writing: %1 -> %2").arg(list.toString(), again.toString());
    for (int i = 0; i < items.size() && i < 8; ++i) {
        const QString error = checkOffer(list, items.at(i)->objectName(), QStringLiteral("2.3.1.2"));
        if (!error.isEmpty())
            return error;
    }
    return checkOffer(list, QStringLiteral("KXConfig"), QStringLiteral("2.3.1.2"));
}

// The update check's HTTP reply, as the server sends it: status line and
// headers, an empty line, the body. The network stack splits it (here a
// plain split stands in for it); the program reads a redirect's target,
// which must stay on https, and the body, the
// update description, whose offer must be safe.
inline QString checkUpdateReply(const QByteArray &reply)
{
    const int split = reply.indexOf("\r\n\r\n");
    const QByteArray head = split < 0 ? reply : reply.left(split);
    const QByteArray body = split < 0 ? QByteArray() : reply.mid(split + 4);
    const QUrl request(updateBaseUrl() + QStringLiteral("update.json"));
    for (const QByteArray &line : head.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "location")
            continue;
        const QUrl target = request.resolved(QUrl::fromEncoded(line.mid(colon + 1).trimmed()));
        if (!updateAddressRefusal(target, true).isEmpty())
            continue;
        if (target.host().isEmpty() || target.scheme().toLower() != QLatin1String("https"))
            return QStringLiteral("a redirect to %1 is followed").arg(target.toString());
    }
    JsonObjectList list;
    list.loadData(body);
    const QList<JsonObjectItem *> items = list.items();
    for (int i = 0; i < items.size() && i < 8; ++i) {
        const JsonObjectItem *item = items.at(i);
        for (const char *running : {"2.3.1.2", "0", "99999999999999999999"}) {
            const QString error = checkOffer(list, item->objectName(), QLatin1String(running));
            if (!error.isEmpty())
                return error;
        }
    }
    return QString();
}

// The CANopen object dictionary reader of the CAN configurator: a file that
// is no XML is named on the status line and leaves the tree as it was; one
// that is shows one top entry per module, and every entry can be chosen.
inline QString checkCanDictionary(CAN_Win *window, const QByteArray &data, const QString &workDir)
{
    const QString path = workDir + QStringLiteral("/dictionary.xml");
    if (!writeFile(path, data))
        return QStringLiteral("cannot write the input file");
    auto *tree = window->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    auto *status = window->findChild<QLabel *>(QStringLiteral("lbStatus"));
    auto *read = window->findChild<QPushButton *>(QStringLiteral("btRead"));
    auto *write = window->findChild<QPushButton *>(QStringLiteral("btWrite"));
    if (!tree || !status || !read || !write)
        return QStringLiteral("the configurator has no dictionary tree");
    const int before = tree->topLevelItemCount();
    window->onOpenFileXML(path);

    QDomDocument doc;
    if (!doc.setContent(data)) {
        if (!status->text().startsWith(QStringLiteral("Ошибка файла словаря: ")))
            return QStringLiteral("a file that is no XML gives status \"%1\"").arg(status->text());
        return tree->topLevelItemCount() == before ? QString() : QStringLiteral("a file that is no XML changed the tree");
    }
    const int moduls = doc.documentElement().elementsByTagName(QStringLiteral("Modul")).count();
    if (tree->topLevelItemCount() != moduls)
        return QStringLiteral("%1 modules shown of %2").arg(tree->topLevelItemCount()).arg(moduls);

    int chosen = 0;
    for (QTreeWidgetItemIterator it(tree); *it && chosen < 200; ++it, ++chosen) {
        QTreeWidgetItem *item = *it;
        emit tree->itemClicked(item, 0);
        if (!item->parent())
            continue;
        const QStringList parts = item->data(0, Qt::UserRole).toStringList();
        if (parts.size() != 5)
            return QStringLiteral("an entry with %1 values").arg(parts.size());
        const QString access = parts.at(2);
        const bool readable = access == QLatin1String("RW") || access == QLatin1String("RO");
        const bool writable = access == QLatin1String("RW") || access == QLatin1String("WO");
        if (read->isEnabled() != readable || write->isEnabled() != writable)
            return QStringLiteral("access \"%1\" allows read %2, write %3")
                .arg(access).arg(read->isEnabled()).arg(write->isEnabled());
    }
    return QString();
}

// The register multimeter's list ("multi.json"): bytes that are no list
// leave the rows untouched; a list gives one row per element, each within
// the bounds of its fields, and a row written as an entry reads back the
// same.
inline QString checkMultiRows(const QByteArray &data)
{
    const TestRegister::Settings sentinel{200, 1, 2, QStringLiteral("sentinel"), 2, 5.0, false};
    QList<TestRegister::Settings> rows{sentinel};
    const bool isList = MultiTester::rowsFromJson(data, &rows);
    if (MultiTester::rowsFromJson(data, nullptr) != isList)
        return QStringLiteral("the check alone and the read disagree");
    if (!isList) {
        const bool untouched = rows.size() == 1 && rows.first().addr == sentinel.addr && rows.first().id == sentinel.id;
        return untouched ? QString() : QStringLiteral("bytes that are no list changed the rows");
    }
    const int elements = QJsonDocument::fromJson(data).object().value(QLatin1String("Tests")).toArray().size();
    if (rows.size() != elements)
        return QStringLiteral("%1 rows of %2 entries").arg(rows.size()).arg(elements);
    for (const TestRegister::Settings &row : qAsConst(rows)) {
        if (row.id < 1 || row.id > 247 || row.len < 1 || row.len > 2 || !std::isfinite(row.max) || row.max < -500
            || row.max > 2500)
            return QStringLiteral("row out of bounds: id %1, count %2, full scale %3").arg(row.id).arg(row.len).arg(row.max);
        const QJsonObject entry{{QStringLiteral("ID"), row.id},     {QStringLiteral("Reg"), row.reg},
                                {QStringLiteral("Unit"), row.unit}, {QStringLiteral("Addr"), row.addr},
                                {QStringLiteral("Len"), row.len},   {QStringLiteral("Max"), row.max},
                                {QStringLiteral("Enb"), row.enabled}};
        const TestRegister::Settings again = TestRegister::settingsFromJson(entry);
        if (again.id != row.id || again.reg != row.reg || again.unit != row.unit || again.addr != row.addr
            || again.len != row.len || again.max != row.max || again.enabled != row.enabled)
            return QStringLiteral("a row changes when written back");
    }
    return QString();
}

// Qt's decoding of a Modbus response, as its serial and TCP clients call
// it for every reply that comes.
class ResponseDecoder : public QModbusClient
{
public:
    using QModbusClient::processResponse;

protected:
    bool open() override { return false; }
    void close() override {}
};

// A Modbus reply, as the client makes it of what a module sent (reads and
// writes of every register type, decoded under the sanitizers), and what
// the program reads of it: a write is confirmed only by its own echo, a
// failed reply's text names its exception code. The input: the request
// (its kind, start address and count: four bytes), then the reply's
// function code and data.
inline QString checkModbusReply(const QByteArray &input)
{
    if (input.size() < 5)
        return QString();
    const int kind = quint8(input.at(0)) % 8;
    const quint16 start = quint16(quint8(input.at(1)) << 8 | quint8(input.at(2)));
    const bool write = kind >= 4;
    const int count = 1 + quint8(input.at(3)) % 123;
    // A write of one register or coil goes out as function 6 or 5.
    const bool single = count == 1;
    static const QModbusDataUnit::RegisterType readTypes[] = {QModbusDataUnit::Coils, QModbusDataUnit::DiscreteInputs,
                                                              QModbusDataUnit::InputRegisters,
                                                              QModbusDataUnit::HoldingRegisters};
    const QModbusDataUnit::RegisterType type =
        !write ? readTypes[kind] : (kind % 2 ? QModbusDataUnit::Coils : QModbusDataUnit::HoldingRegisters);
    const bool coils = type == QModbusDataUnit::Coils;
    QVector<quint16> values(count);
    for (int i = 0; write && i < count; ++i)
        values[i] = coils ? quint16((start + i) % 3 != 0) : quint16(start * 31 + i * 0x1F3 + quint8(input.at(3)));
    const QModbusDataUnit request(type, start, values);
    const QModbusResponse response(QModbusPdu::FunctionCode(quint8(input.at(4))), input.mid(5));

    // What the client does with a response (QModbusClient's queue).
    QModbusReply reply(QModbusReply::Common, 1);
    reply.setRawResult(response);
    QModbusDataUnit unit = request;
    ResponseDecoder decoder;
    if (response.isException())
        reply.setError(QModbusDevice::ProtocolError, QStringLiteral("Modbus Exception Response."));
    else if (!decoder.processResponse(response, &unit))
        reply.setError(QModbusDevice::UnknownError, QStringLiteral("An invalid response has been received."));
    else
        reply.setResult(unit);

    const QString error = modbusErrorText(&reply);
    if (reply.error() == QModbusDevice::ProtocolError) {
        const int code = response.dataSize() > 0 ? quint8(response.data().at(0)) : 0xff;
        if (!error.endsWith(QStringLiteral("0x%1)").arg(code, 0, 16)))
            return QStringLiteral("exception %1 told as \"%2\"").arg(code).arg(error);
    }
    if (reply.error() != QModbusDevice::NoError || !write)
        return QString();

    // The echo a write of this unit gets: its function, start address, and
    // value (one) or count (several); a coil's value is FF00 or 0.
    const QModbusPdu::FunctionCode function =
        coils ? (single ? QModbusPdu::WriteSingleCoil : QModbusPdu::WriteMultipleCoils)
              : (single ? QModbusPdu::WriteSingleRegister : QModbusPdu::WriteMultipleRegisters);
    const quint16 second = !single ? quint16(count) : coils ? quint16(values.at(0) ? 0xFF00 : 0) : values.at(0);
    QByteArray echo;
    for (quint16 word : {start, second})
        echo.append(char(word >> 8)).append(char(word & 0xFF));
    const bool confirms = response.functionCode() == function && response.data() == echo;
    const QString mismatch = writeEchoMismatch(&reply, request);
    if (mismatch.isEmpty() != confirms)
        return confirms ? QStringLiteral("its own echo does not confirm the write: ") + mismatch
                        : QStringLiteral("the echo %1 confirms the write").arg(QString::fromLatin1(response.data().toHex()));
    return QString();
}

// The RTU framer (RtuFramer, as the serial client feeds it): any bytes, cut
// into reads anywhere, then the silence that ends a frame, then a whole
// answer in two reads and the silence again. Every frame found, or told
// as hidden in a broken answer's data, is a whole answer with a right CRC,
// of the length its function gives, taken from the bytes as they came; the
// frames found and those hidden (with the address of the broken answer
// that hid them, one of those asked) do not depend on how the bytes were
// cut; no more than one frame's bytes wait; after a silence nothing waits;
// and the answer after the silence is handed on once, whatever came before
// it, and only once its last byte has come, and nothing is hidden then. The
// framer is told of the requests whose answers may come, so that their
// broken frames' data is passed over.
inline QString checkRtuFramer(const QByteArray &input)
{
    const QByteArray stream = streamOf(input);
    const auto wrongFrame = [&stream](const QList<QByteArray> &frames) -> QString {
        for (const QByteArray &frame : frames) {
            if (frame.size() < 4 || quint8(frame.at(0)) < 1 || quint8(frame.at(0)) > RtuFramer::MaxServer
                || rtuAnswerLength(frame) != frame.size() || !rtuFrameIntact(frame, frame.size()))
                return QStringLiteral("no whole answer: ") + QString::fromLatin1(frame.toHex(' '));
            if (!stream.contains(frame))
                return QStringLiteral("not among the bytes that came: ") + QString::fromLatin1(frame.toHex(' '));
        }
        return QString();
    };

    // The program asked for the answer that comes last: a read of
    // registers, of a unit and a count the input's first byte chooses,
    // its values the stream's first bytes. And, where the stream starts
    // as a read answer, for the answer that header gives.
    const quint8 seed = input.isEmpty() ? 0 : quint8(input.at(0));
    const int count = 1 + seed % 8;
    const int unit = 1 + seed % 247;
    QList<QPair<int, QModbusRequest>> asked{
        {unit, QModbusRequest(QModbusPdu::ReadHoldingRegisters, quint16(0), quint16(count))}};
    if (stream.size() >= 3 && quint8(stream.at(1)) >= 1 && quint8(stream.at(1)) <= 4) {
        const quint8 function = quint8(stream.at(1));
        const quint8 bytes = quint8(stream.at(2));
        asked.append({quint8(stream.at(0)), QModbusRequest(QModbusPdu::FunctionCode(function), quint16(0),
                                                           quint16(function <= 2 ? bytes * 8 : bytes / 2))});
    }
    RtuFramer whole;
    RtuFramer framer;
    for (const auto &request : asked) {
        whole.expectAnswerTo(request.first, request.second);
        framer.expectAnswerTo(request.first, request.second);
    }

    // What a take or an endFrame hid, as "under: frame", and the frames.
    const auto hiddenBy = [](const RtuFramer &f, QStringList *under, QList<QByteArray> *hiddenFrames) {
        for (const RtuFramer::Hidden &h : f.hidden()) {
            *under << QStringLiteral("%1: %2").arg(h.under).arg(QString::fromLatin1(h.frame.toHex(' ')));
            *hiddenFrames << h.frame;
        }
    };
    QStringList expectedHidden;
    QList<QByteArray> hiddenFrames;
    QList<QByteArray> expected = whole.take(stream);
    hiddenBy(whole, &expectedHidden, &hiddenFrames);
    const int waiting = whole.size();
    expected += whole.endFrame();
    hiddenBy(whole, &expectedHidden, &hiddenFrames);

    QList<QByteArray> frames;
    QStringList hidden;
    QList<QByteArray> unused;
    for (const QByteArray &read : readsOf(input)) {
        frames += framer.take(read);
        hiddenBy(framer, &hidden, &unused);
        if (framer.size() > RtuFramer::MaxFrame)
            return QStringLiteral("%1 bytes wait").arg(framer.size());
    }
    if (framer.size() != waiting)
        return QStringLiteral("%1 bytes wait, not %2, as cut into reads").arg(framer.size()).arg(waiting);
    frames += framer.endFrame();
    hiddenBy(framer, &hidden, &unused);
    if (!framer.isEmpty())
        return QStringLiteral("bytes wait after the silence");
    if (frames != expected)
        return QStringLiteral("%1 frames as cut into reads, %2 from the bytes at once").arg(frames.size()).arg(expected.size());
    if (hidden != expectedHidden)
        return QStringLiteral("hidden as cut into reads: %1; from the bytes at once: %2")
            .arg(hidden.join(QLatin1String(", ")), expectedHidden.join(QLatin1String(", ")));
    QString wrong = wrongFrame(frames + hiddenFrames);
    if (!wrong.isEmpty())
        return wrong;
    for (const QString &h : qAsConst(hidden)) {
        const int under = h.section(QLatin1Char(':'), 0, 0).toInt();
        if (std::none_of(asked.cbegin(), asked.cend(), [under](const QPair<int, QModbusRequest> &a) { return a.first == under; }))
            return QStringLiteral("hidden under an answer nothing asked: ") + h;
    }

    QByteArray answer(1, char(unit));
    answer += char(QModbusPdu::ReadHoldingRegisters);
    answer += char(2 * count);
    for (int i = 0; i < 2 * count; ++i)
        answer += i < stream.size() ? stream.at(i) : char(i);
    const quint16 crc = rtuCrc(answer.constData(), answer.size());
    answer += char(crc & 0xFF);
    answer += char(crc >> 8);
    const int cut = 1 + seed % (answer.size() - 1);
    if (!framer.take(answer.left(cut)).isEmpty())
        return QStringLiteral("a frame before the answer's last byte came");
    bool hiddenInAnswer = !framer.hidden().isEmpty();
    QList<QByteArray> got = framer.take(answer.mid(cut));
    hiddenInAnswer = hiddenInAnswer || !framer.hidden().isEmpty();
    got += framer.endFrame();
    if (hiddenInAnswer || !framer.hidden().isEmpty())
        return QStringLiteral("a frame hidden in the answer after the silence");
    if (got != QList<QByteArray>{answer})
        return QStringLiteral("the answer after the silence came out %1 times").arg(got.count(answer));
    return QString();
}

} // namespace fuzz
