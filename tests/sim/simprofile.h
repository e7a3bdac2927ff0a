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
struct SimUnit
{
    SimUnit();
    ~SimUnit();
    SimUnit(const SimUnit &) = delete;
    SimUnit &operator=(const SimUnit &) = delete;

    int id = 0;
    modbus_mapping_t *map = nullptr;
    std::vector<SimFault> faults;

    // The first fault that matches a request and has not run out (counted
    // as hit), or null.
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
    // Changes nothing and says why when the line is malformed.
    bool applyCommand(const QString &line, QString *error);
    bool silentForUnknownUnits() const { return m_silentUnknown; }

private:
    std::map<int, std::unique_ptr<SimUnit>> m_units;
    bool m_silentUnknown = false;
};
