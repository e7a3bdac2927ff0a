#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <modbus.h>

class SimProfile;

// Serves the units of a profile over Modbus TCP or RTU. libmodbus builds the
// answers; the server routes each request to its unit, logs it and applies
// the unit's faults. Between requests it takes command lines from its
// standard input (SimProfile::applyCommand) and answers each on stdout with
// "OK" or "ERR <reason>".
class SimServer
{
public:
    SimServer(SimProfile &profile, FILE *log);

    // Both run until the process is stopped; they return an exit code only
    // when the line cannot be opened.
    int runTcp(int port);
    int runRtu(const char *device, int baud, char parity);

private:
    void handle(modbus_t *ctx, const uint8_t *req, int length, bool rtu);
    int readRtuFrame(int fd, uint8_t *frame, int capacity);
    // Reads what has come on stdin and carries out its whole lines.
    void readCommands();
    int commandFd() const { return m_commandsOpen ? 0 : -1; }

    SimProfile &m_profile;
    bool m_commandsOpen = true;
    std::string m_commandBuffer;
    FILE *m_log;
};
