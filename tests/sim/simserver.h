#pragma once

#include <cstdint>
#include <cstdio>

#include <modbus.h>

class SimProfile;

// Serves the units of a profile over Modbus TCP or RTU. libmodbus builds the
// answers; the server routes each request to its unit, logs it and applies
// the unit's faults.
class SimServer
{
public:
    SimServer(const SimProfile &profile, FILE *log);

    // Both run until the process is stopped; they return an exit code only
    // when the line cannot be opened.
    int runTcp(int port);
    int runRtu(const char *device, int baud, char parity);

private:
    void handle(modbus_t *ctx, const uint8_t *req, int length, bool rtu);
    int readRtuFrame(int fd, uint8_t *frame, int capacity);

    const SimProfile &m_profile;
    FILE *m_log;
};
