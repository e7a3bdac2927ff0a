/*
 * Turns a JSON profile into units of simulated Modbus memory with faults to inject, and changes
 * those units later through one-line text commands. Loading and commands share the number and
 * fault parsers, so both accept the same spellings and limits. A refusal goes through one helper
 * that stores the message and returns false, which callers pass straight up. Holding registers
 * inside a unit's object range have a second copy as pairs of words, and that copy must be seeded
 * again whenever loading or a command changes the registers. The request-side methods at the end
 * decide whether an address range hits a fault or covers such objects.
 */
#include "simprofile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// One entry for each 16-bit address, so any address in 0..65535 is a valid index into all four
// tables of a unit.
const int BankSize = 65536;
const int NameAddress = 200;
// Two characters to a register, so a name fills registers 200..203 and holds at most 8 characters.
const int NameRegisters = 4;

// "512", "0x200" -> number; -1 when it is neither.
long parseNumber(const QString &text)
{
    // A sign is accepted by toLong, so "-5" comes back as -5 and not as an error. Callers
    // therefore have to refuse every negative result, not just -1.
    bool ok = false;
    long value;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toLong(&ok, 16);
    else
        value = text.toLong(&ok, 10);
    return ok ? value : -1;
}

// Always returns false, so a caller can store the message and leave in one statement. A null error
// pointer just drops the text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// One register value: -32768..65535, negative numbers as two's complement.
bool toRegister(const QJsonValue &v, uint16_t *out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The round trip through qint64 refuses fractions: 1.5 becomes 1 and no longer compares equal.
    // The mask then maps -1 to 0xffff and -32768 to 0x8000.
    if (d != double(qint64(d)) || d < -32768 || d > 65535)
        return false;
    *out = uint16_t(qint64(d) & 0xffff);
    return true;
}

// Takes true, false, 0 or 1, and leaves the output untouched for anything else, strings included.
bool toBit(const QJsonValue &v, uint8_t *out)
{
    if (v.isBool()) {
        *out = v.toBool() ? 1 : 0;
        return true;
    }
    if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1)) {
        *out = v.toDouble() == 1 ? 1 : 0;
        return true;
    }
    return false;
}

// Fills one bank from {"address": value-or-array, ...}.
template<typename T, typename Convert>
bool fillBank(const QJsonValue &bankValue, T *bank, Convert convert,
              const QString &where, QString *error)
{
    // Values are written as they are read, so an error halfway leaves the earlier ones in the
    // bank. In load that does not matter, because the unit is dropped when it fails.
    if (!bankValue.isObject())
        return fail(error, where + QStringLiteral(": expected an object of address: value"));
    const QJsonObject bank_ = bankValue.toObject();
    for (auto it = bank_.begin(); it != bank_.end(); ++it) {
        const long start = parseNumber(it.key());
        if (start < 0 || start >= BankSize)
            return fail(error, where + QStringLiteral(": bad address \"%1\"").arg(it.key()));
        // A single value is wrapped as an array of one, so both forms share the loop below: "10":
        // 7 sets address 10, and "10": [7, 8] sets 10 and 11.
        const QJsonArray values = it.value().isArray() ? it.value().toArray()
                                                       : QJsonArray{it.value()};
        // Reaching BankSize exactly is allowed: one value at 65535 gives 65536 and fits, two give
        // 65537 and are refused.
        if (start + values.size() > BankSize)
            return fail(error, where + QStringLiteral(": values at %1 run past the end").arg(start));
        for (int i = 0; i < values.size(); ++i) {
            if (!convert(values.at(i), &bank[start + i]))
                return fail(error, where + QStringLiteral(": bad value at %1").arg(start + i));
        }
    }
    return true;
}

// A number given as JSON: 512, "512" or "0x200"; -1 when it is none.
long jsonNumber(const QJsonValue &v)
{
    if (v.isString())
        return parseNumber(v.toString());
    if (v.isDouble() && v.toDouble() == double(qint64(v.toDouble())) && v.toDouble() >= 0)
        return long(v.toDouble());
    return -1;
}

// {"first": address, "last": address}: the range of two-word objects.
bool readObjects(const QJsonValue &value, SimUnit *unit, const QString &where, QString *error)
{
    const QJsonObject o = value.toObject();
    // The size test together with the two names refuses extra keys as well as missing ones.
    if (!value.isObject() || o.size() != 2 || !o.contains(QLatin1String("first")) || !o.contains(QLatin1String("last")))
        return fail(error, where + QStringLiteral(": expected {\"first\": address, \"last\": address}"));
    const long first = jsonNumber(o.value(QLatin1String("first")));
    const long last = jsonNumber(o.value(QLatin1String("last")));
    // Each object takes the next register's address as well when seeded.
    if (first < 0 || last < first || last >= BankSize - 1)
        return fail(error, where + QStringLiteral(": bad range, first..last must lie in 0..%1").arg(BankSize - 2));
    unit->objectFirst = int(first);
    unit->objectLast = int(last);
    // Two words for each address in the range, so 100..102 gets 6 words. They start as 0 and get
    // their contents from seedObjects, which load calls once the registers are filled.
    unit->objectWords.assign(size_t(2 * (last - first + 1)), 0);
    return true;
}

// Sets only the fields whose keys are present; the others keep what the SimFault was created with.
// Both the profile's "faults" array and the fault command come through here.
bool readFault(const QJsonValue &value, SimFault *fault, const QString &where, QString *error)
{
    if (!value.isObject())
        return fail(error, where + QStringLiteral(": a fault must be an object"));
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        // Worked out for every key, even those holding a bool, where it is -1 and goes unused.
        const long number = jsonNumber(v);
        if (key == QLatin1String("address")) {
            if (number < 0 || number >= BankSize)
                return fail(error, where + QStringLiteral(": bad fault address"));
            fault->address = int(number);
        } else if (key == QLatin1String("function")) {
            // Zero is refused because findFault takes function 0 to mean that the fault applies to
            // every function.
            if (number < 1 || number > 127)
                return fail(error, where + QStringLiteral(": bad fault function"));
            fault->function = int(number);
        } else if (key == QLatin1String("exception")) {
            if (number < 1 || number >= MODBUS_EXCEPTION_MAX)
                return fail(error, where + QStringLiteral(": exception code must be 1..%1")
                                       .arg(MODBUS_EXCEPTION_MAX - 1));
            fault->exception = int(number);
        } else if (key == QLatin1String("take")) {
            if (!v.isBool())
                return fail(error, where + QStringLiteral(": \"take\" must be true or false"));
            fault->take = v.toBool();
        } else if (key == QLatin1String("silent")) {
            if (!v.isBool())
                return fail(error, where + QStringLiteral(": \"silent\" must be true or false"));
            fault->silent = v.toBool();
        } else if (key == QLatin1String("delay_ms")) {
            if (number < 0 || number > 60000)
                return fail(error, where + QStringLiteral(": delay_ms must be 0..60000"));
            fault->delayMs = int(number);
        } else if (key == QLatin1String("times")) {
            // Zero is refused because findFault only treats a positive count as a limit, so 0
            // would mean unlimited use.
            if (number < 1)
                return fail(error, where + QStringLiteral(": times must be 1 or more"));
            fault->times = int(number);
        } else {
            return fail(error, where + QStringLiteral(": unknown key \"%1\"").arg(key));
        }
    }
    if (!o.contains(QLatin1String("address"))) {
        // Function can only be 0 here if the key was absent. With neither key the fault would
        // match every request, so it is refused.
        if (fault->function == 0)
            return fail(error, where + QStringLiteral(": a fault needs an address or a function"));
        fault->anyAddress = true;
    }
    return true;
}

} // namespace

// The mapping is allocated with all entries zero, and the pointer is null when that fails. A
// constructor cannot report this by a return value, so load tests map before using it.
SimUnit::SimUnit()
    : map(modbus_mapping_new(BankSize, BankSize, BankSize, BankSize))
{
}

SimUnit::~SimUnit()
{
    modbus_mapping_free(map);
}

bool SimProfile::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, path + QStringLiteral(": ") + file.errorString());
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (doc.isNull())
        return fail(error, path + QStringLiteral(": ") + parseError.errorString());
    if (!doc.isObject())
        return fail(error, path + QStringLiteral(": the profile must be a JSON object"));
    const QJsonObject root = doc.object();

    // Old units go before the new content is checked, so a load that fails from here on does not
    // bring them back, and pointers obtained from unit() are dead.
    m_units.clear();
    m_silentUnknown = false;
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() == QLatin1String("unknown_unit")) {
            // A value that is not a string turns into an empty string here and is refused with the
            // other bad modes.
            const QString mode = it.value().toString();
            if (mode != QLatin1String("exception") && mode != QLatin1String("silent"))
                return fail(error, QStringLiteral("unknown_unit must be \"exception\" or \"silent\""));
            m_silentUnknown = mode == QLatin1String("silent");
        } else if (it.key() != QLatin1String("units")) {
            return fail(error, QStringLiteral("unknown key \"%1\"").arg(it.key()));
        }
    }

    const QJsonValue unitsValue = root.value(QLatin1String("units"));
    // A profile without "units" is valid and gives no units; only a value of the wrong type is an
    // error.
    if (!unitsValue.isUndefined() && !unitsValue.isObject())
        return fail(error, QStringLiteral("\"units\" must be an object"));
    const QJsonObject units = unitsValue.toObject();
    for (auto it = units.begin(); it != units.end(); ++it) {
        const long id = parseNumber(it.key());
        const QString where = QStringLiteral("unit %1").arg(it.key());
        if (id < 0 || id > 255)
            return fail(error, where + QStringLiteral(": unit id must be 0..255"));
        // Distinct keys can name the same unit, such as "1" and "0x1", so the parsed id is
        // compared and not the text.
        if (m_units.count(int(id)))
            return fail(error, where + QStringLiteral(": unit given twice"));
        if (!it.value().isObject())
            return fail(error, where + QStringLiteral(": must be an object"));
        auto unit = std::make_unique<SimUnit>();
        if (!unit->map)
            return fail(error, QStringLiteral("out of memory"));
        unit->id = int(id);
        const QJsonObject u = it.value().toObject();

        // The name first, so that "holding" may still overwrite it.
        const QJsonValue name = u.value(QLatin1String("name"));
        if (!name.isUndefined()) {
            if (!name.isString())
                return fail(error, where + QStringLiteral(": name must be a string"));
            // Longer names are cut to 8 bytes and shorter ones padded with zeros, the first
            // character in the high byte. "AB1" gives 0x4142, 0x3100, 0, 0.
            const QByteArray ascii = name.toString().toLatin1().left(NameRegisters * 2);
            for (int i = 0; i < NameRegisters; ++i) {
                const uint8_t hi = 2 * i < ascii.size() ? uint8_t(ascii.at(2 * i)) : 0;
                const uint8_t lo = 2 * i + 1 < ascii.size() ? uint8_t(ascii.at(2 * i + 1)) : 0;
                unit->map->tab_registers[NameAddress + i] = uint16_t(hi << 8 | lo);
            }
        }
        for (auto field = u.begin(); field != u.end(); ++field) {
            const QString key = field.key();
            const QString here = where + QStringLiteral(" ") + key;
            bool ok = true;
            if (key == QLatin1String("name")) {
                continue;
            } else if (key == QLatin1String("holding")) {
                ok = fillBank(field.value(), unit->map->tab_registers, toRegister, here, error);
            } else if (key == QLatin1String("input")) {
                ok = fillBank(field.value(), unit->map->tab_input_registers, toRegister, here, error);
            } else if (key == QLatin1String("coils")) {
                ok = fillBank(field.value(), unit->map->tab_bits, toBit, here, error);
            } else if (key == QLatin1String("discrete")) {
                ok = fillBank(field.value(), unit->map->tab_input_bits, toBit, here, error);
            } else if (key == QLatin1String("double_words")) {
                ok = readObjects(field.value(), unit.get(), here, error);
            } else if (key == QLatin1String("faults")) {
                if (!field.value().isArray())
                    return fail(error, here + QStringLiteral(": must be an array"));
                for (const QJsonValue &f : field.value().toArray()) {
                    SimFault fault;
                    if (!readFault(f, &fault, here, error))
                        return false;
                    unit->faults.push_back(fault);
                }
            } else {
                return fail(error, where + QStringLiteral(": unknown key \"%1\"").arg(key));
            }
            if (!ok)
                return false;
        }
        // Must come after the whole loop: "double_words" sorts before "holding", so seeding as
        // soon as the range is read would copy registers that are not filled yet.
        unit->seedObjects(0, BankSize - 1);
        // The unit joins the profile only once all its fields have been accepted.
        m_units[int(id)] = std::move(unit);
    }
    return true;
}

bool SimProfile::applyCommand(const QString &line, QString *error)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty() && (words.at(0) == QLatin1String("fault") || words.at(0) == QLatin1String("nofaults"))) {
        // The id stays -1 when the word is missing, which leads to the "no unit" error. That
        // message uses value(1), which gives an empty string where at(1) would be out of range.
        const long id = words.size() >= 2 ? parseNumber(words.at(1)) : -1;
        SimUnit *target = id >= 0 && id <= 255 ? unit(int(id)) : nullptr;
        if (!target)
            return fail(error, QStringLiteral("no unit %1 in the profile").arg(words.value(1)));
        if (words.at(0) == QLatin1String("nofaults")) {
            if (words.size() != 2)
                return fail(error, QStringLiteral("expected: nofaults <unit>"));
            target->faults.clear();
            return true;
        }
        // The fault is the rest of the line, a JSON object as in a profile.
        const QString json = line.simplified().section(QLatin1Char(' '), 2);
        QJsonParseError parsed;
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parsed);
        // Built apart from the unit and appended only after readFault accepts it, so a refused
        // command leaves the fault list as it was.
        SimFault fault;
        if (parsed.error != QJsonParseError::NoError || !doc.isObject())
            return fail(error, QStringLiteral("expected: fault <unit> <JSON object>"));
        if (!readFault(doc.object(), &fault, QStringLiteral("fault"), error))
            return false;
        target->faults.push_back(fault);
        return true;
    }
    if (words.isEmpty() || words.at(0) != QLatin1String("set"))
        return fail(error, QStringLiteral("unknown command"));
    // The values must be one word, since splitting is done at spaces: "1,2" is fine, but "1, 2"
    // makes six words and is refused.
    if (words.size() != 5)
        return fail(error, QStringLiteral("expected: set <unit> <bank> <address> <v1,v2,...>"));

    const long id = parseNumber(words.at(1));
    SimUnit *target = id >= 0 && id <= 255 ? unit(int(id)) : nullptr;
    if (!target)
        return fail(error, QStringLiteral("no unit %1 in the profile").arg(words.at(1)));

    const QString bankName = words.at(2);
    const bool bits = bankName == QLatin1String("coils") || bankName == QLatin1String("discrete");
    if (!bits && bankName != QLatin1String("holding") && bankName != QLatin1String("input"))
        return fail(error, QStringLiteral("unknown bank \"%1\"").arg(bankName));

    const long start = parseNumber(words.at(3));
    if (start < 0 || start >= BankSize)
        return fail(error, QStringLiteral("bad address \"%1\"").arg(words.at(3)));

    // Every value is checked before any is stored.
    const QStringList texts = words.at(4).split(QLatin1Char(','));
    if (start + texts.size() > BankSize)
        return fail(error, QStringLiteral("values at %1 run past the end").arg(start));
    std::vector<uint16_t> values;
    for (const QString &text : texts) {
        const bool negative = text.startsWith(QLatin1Char('-'));
        // The sign is taken off first so that negative hex works: "-0x10" gives magnitude 16, then
        // -16, stored as 0xfff0. A second sign, as in "--5", leaves a negative magnitude, which
        // the check below refuses. So does an empty piece, as in "1,,2".
        const long magnitude = parseNumber(negative ? text.mid(1) : text);
        const long v = negative ? -magnitude : magnitude;
        const bool ok = magnitude >= 0 && (bits ? (v == 0 || v == 1) : (v >= -32768 && v <= 65535));
        if (!ok)
            return fail(error, QStringLiteral("bad value \"%1\"").arg(text));
        values.push_back(uint16_t(v & 0xffff));
    }

    for (size_t i = 0; i < values.size(); ++i) {
        const int at = int(start) + int(i);
        if (bankName == QLatin1String("holding"))
            target->map->tab_registers[at] = values[i];
        else if (bankName == QLatin1String("input"))
            target->map->tab_input_registers[at] = values[i];
        else if (bankName == QLatin1String("coils"))
            target->map->tab_bits[at] = uint8_t(values[i]);
        else
            target->map->tab_input_bits[at] = uint8_t(values[i]);
    }
    // Objects keep their own copy of the words, so without this a set would show in the plain
    // registers but not in the objects.
    if (bankName == QLatin1String("holding"))
        target->seedObjects(int(start), int(start) + int(values.size()) - 1);
    return true;
}

// The profile keeps ownership. The pointer is null for an unknown id and otherwise lasts until the
// next load clears the units.
SimUnit *SimProfile::unit(int id) const
{
    const auto it = m_units.find(id);
    return it == m_units.end() ? nullptr : it->second.get();
}

// Returns the first fault that fits and counts a hit on it, so this is not a plain lookup: call it
// once per request, or a limited fault runs out early. The pointer leads into the fault list and
// must not be used after a nofaults command clears it.
const SimFault *SimUnit::findFault(int function, int address, int count)
{
    // Whole two-word objects cover one address each.
    const int last = wholeObjects(function, address, count) ? address + count / 2 - 1
                                                            : address + (count > 0 ? count : 1) - 1;
    for (SimFault &f : faults) {
        if (f.function != 0 && f.function != function)
            continue;
        // A used-up fault is passed over and stays in the list, so a later one can take its place:
        // with times 2 on the first of two matching faults, the third request gets the second
        // fault.
        if (f.times > 0 && f.hits >= f.times)
            continue;
        // The request matches if the fault's address lies anywhere in it. Four registers from 100
        // cover 100..103, but as whole objects only 100..101. A count of 0 is treated as one
        // address.
        if (f.anyAddress || (f.address >= address && f.address <= last)) {
            ++f.hits;
            return &f;
        }
    }
    return nullptr;
}

// True for any overlap, even a partial one. With objects at 100..102, two registers from 98 end at
// 99 and miss, while three end at 100 and reach them.
bool SimUnit::reachesObjects(int address, int count) const
{
    const int last = address + (count > 0 ? count : 1) - 1;
    return hasObjects() && address <= objectLast && last >= objectFirst;
}

// Stricter than reachesObjects: only function 3 (read holding registers) or 16 (write multiple
// registers), an even count, and a range entirely inside the objects. The count is in words, two
// to an address: with objects 100..102, a count of 4 from 101 ends at 102 and fits, while 6 would
// end at 103 and does not.
bool SimUnit::wholeObjects(int function, int address, int count) const
{
    return hasObjects() && (function == 3 || function == 16) && address >= objectFirst && count >= 2
           && count % 2 == 0 && address + count / 2 - 1 <= objectLast;
}

void SimUnit::seedObjects(int from, int to)
{
    // Starts one address early because an object also takes its second word from the next
    // register. If only register 103 changes, object 102 needs refreshing as well as 103. The
    // limits keep the loop inside the object range.
    for (int a = std::max(objectFirst, from - 1); hasObjects() && a <= std::min(objectLast, to); ++a) {
        // Neighbouring objects share a register when seeded: with 1, 2, 3 in registers 100..102,
        // object 100 becomes 1, 2 and object 101 becomes 2, 3. After that each has its own two
        // words, at index 2 for object 101 when the range starts at 100.
        const size_t at = size_t(2 * (a - objectFirst));
        objectWords[at] = map->tab_registers[a];
        objectWords[at + 1] = map->tab_registers[a + 1];
    }
}
