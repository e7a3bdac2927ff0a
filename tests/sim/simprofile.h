#pragma once

#include <QString>

#include <map>
#include <memory>
#include <vector>

#include <modbus.h>

// A fault of one unit: a request whose range covers `address` (and whose
// function is `function`, when that is not 0) gets an exception, no answer,
// or its answer after a delay; only the first `times` such requests, when
// that is not 0. A write with `take` changes the registers before its
// exception goes (a gateway that heard no answer from a module that did).
// A fault of a function with no address (`anyAddress`) applies to every
// request of that function.
struct SimFault
{
    int function = 0;
    int address = 0;
    bool anyAddress = false;
    int exception = 0;
    bool take = false;
    bool silent = false;
    int delayMs = 0;
    int times = 0;
    int hits = 0;
};

// One simulated module: its four register banks and its faults.
//
// A module may keep a range of holding register addresses as objects of two
// words each (a 32-bit value at each address, "double_words" in the
// profile): address a of the range is one object, a + 1 the next, and a
// read or write of two registers at a touches object a alone. A read of 2N
// registers at an address of the range gives the N objects from there, a
// write of 2N registers (function 16) sets them; any other request that
// reaches into the range (an odd count, function 6 or 23, objects past the
// range's end, a range that starts before it) gets exception 2 (illegal
// data address), as a module refuses a part of an object. Until written,
// object a holds what the flat registers a and a + 1 were given (in the
// profile or by a "set" command): a fresh module reads as a flat one would.
struct SimUnit
{
    SimUnit();
    ~SimUnit();
    SimUnit(const SimUnit &) = delete;
    SimUnit &operator=(const SimUnit &) = delete;

    int id = 0;
    modbus_mapping_t *map = nullptr;
    std::vector<SimFault> faults;

    // The range of two-word objects; none while objectFirst is -1.
    int objectFirst = -1;
    int objectLast = -1;
    // Two words an object, the range's first object first.
    std::vector<uint16_t> objectWords;

    bool hasObjects() const { return objectFirst >= 0; }
    // Whether a holding register request of `count` registers at `address`
    // reaches into the objects.
    bool reachesObjects(int address, int count) const;
    // Whether such a request of `function` is whole objects of the range
    // (a read or a function 16 write of 2N registers).
    bool wholeObjects(int function, int address, int count) const;
    // Gives the objects that flat registers `from`..`to` seed their values
    // again.
    void seedObjects(int from, int to);

    // The first fault that matches a request and has not run out (counted
    // as hit), or null. A request of whole two-word objects covers the
    // addresses of its objects.
    const SimFault *findFault(int function, int address, int count);
};

// The simulator's profile: the units it answers for, read from JSON.
class SimProfile
{
public:
    bool load(const QString &path, QString *error);

    SimUnit *unit(int id) const;

    // Carries out one command line of the simulator's standard input:
    //   set <unit> <bank> <address> <v1,v2,...>
    // bank: holding, input, coils or discrete; unit, address and values in
    // decimal or as 0x...; register values -32768..65535, bit values 0 or 1.
    // A set of holding registers seeds the two-word objects they cover
    // again (SimUnit).
    // Changes nothing and says why when the line is malformed.
    bool applyCommand(const QString &line, QString *error);
    bool silentForUnknownUnits() const { return m_silentUnknown; }

private:
    std::map<int, std::unique_ptr<SimUnit>> m_units;
    bool m_silentUnknown = false;
};
