#include "simserver.h"

#include "simprofile.h"

#include <QString>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <chrono>
#include <unistd.h>
#include <vector>

namespace {

// A request as far as the log and the faults care.
struct Request
{
    int unit = 0;
    int function = 0;
    int address = 0;
    int count = 0;
    std::vector<int> values;
    // Function 23's write range.
    int writeAddress = 0;
    int writeCount = 0;
};

int word(const uint8_t *pdu, int pduLength, int at)
{
    return at + 1 < pduLength ? (pdu[at] << 8 | pdu[at + 1]) : 0;
}

// `pdu` starts at the function code. Reads only what arrived.
Request parse(int unit, const uint8_t *pdu, int pduLength)
{
    Request r;
    r.unit = unit;
    r.function = pduLength > 0 ? pdu[0] : 0;
    switch (r.function) {
    case 1: case 2: case 3: case 4:
        r.address = word(pdu, pduLength, 1);
        r.count = word(pdu, pduLength, 3);
        break;
    case 5: {
        r.address = word(pdu, pduLength, 1);
        r.count = 1;
        const int v = word(pdu, pduLength, 3);
        r.values.push_back(v == 0xff00 ? 1 : v);
        break;
    }
    case 6:
        r.address = word(pdu, pduLength, 1);
        r.count = 1;
        r.values.push_back(word(pdu, pduLength, 3));
        break;
    case 15:
        r.address = word(pdu, pduLength, 1);
        r.count = word(pdu, pduLength, 3);
        for (int i = 0; i < r.count && 6 + i / 8 < pduLength; ++i)
            r.values.push_back((pdu[6 + i / 8] >> (i % 8)) & 1);
        break;
    case 16:
        r.address = word(pdu, pduLength, 1);
        r.count = word(pdu, pduLength, 3);
        for (int i = 0; i < r.count && 6 + 2 * i + 1 < pduLength; ++i)
            r.values.push_back(word(pdu, pduLength, 6 + 2 * i));
        break;
    case 8: // diagnostics: the subfunction as the address, its data as the value
        r.address = word(pdu, pduLength, 1);
        r.count = 1;
        r.values.push_back(word(pdu, pduLength, 3));
        break;
    case 23: // read/write multiple registers: the read range, the written values
        r.address = word(pdu, pduLength, 1);
        r.count = word(pdu, pduLength, 3);
        r.writeAddress = word(pdu, pduLength, 5);
        r.writeCount = word(pdu, pduLength, 7);
        for (int i = 0; i < word(pdu, pduLength, 7) && 10 + 2 * i + 1 < pduLength; ++i)
            r.values.push_back(word(pdu, pduLength, 10 + 2 * i));
        break;
    default:
        break;
    }
    return r;
}

uint16_t crc16(const uint8_t *data, int length)
{
    uint16_t crc = 0xffff;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xa001) : uint16_t(crc >> 1);
    }
    return crc;
}

// Length of the RTU request frame whose first `have` bytes are in `frame`:
// 0 = not known yet, -1 = unknown function (framed by silence instead).
int rtuFrameLength(const uint8_t *frame, int have)
{
    if (have < 2)
        return 0;
    switch (frame[1]) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8:
        return 8;
    case 7: case 11: case 12: case 17:
        return 4;
    case 15: case 16:
        return have < 7 ? 0 : 9 + frame[6];
    case 22:
        return 10;
    case 23:
        return have < 11 ? 0 : 13 + frame[10];
    default:
        return -1;
    }
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// Whether `r` asks for holding registers that reach into the unit's
// two-word objects.
bool reachesObjects(const SimUnit &unit, const Request &r)
{
    switch (r.function) {
    case 3: case 6: case 16:
        return unit.reachesObjects(r.address, r.count);
    case 23:
        return unit.reachesObjects(r.address, r.count) || unit.reachesObjects(r.writeAddress, r.writeCount);
    default:
        return false;
    }
}

// Answers a request of whole objects (SimUnit::wholeObjects): libmodbus
// builds the answer from a bank of just those registers, and a write's
// values go back into the objects (none when libmodbus refused it).
void replyObjects(modbus_t *ctx, const uint8_t *req, int length, SimUnit &unit, const Request &r)
{
    modbus_mapping_t *bank = modbus_mapping_new_start_address(0, 0, 0, 0, unsigned(r.address), unsigned(r.count), 0, 0);
    if (!bank) {
        modbus_reply_exception(ctx, req, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        return;
    }
    const size_t from = size_t(2 * (r.address - unit.objectFirst));
    std::copy_n(unit.objectWords.begin() + long(from), r.count, bank->tab_registers);
    modbus_reply(ctx, req, length, bank);
    if (r.function == 16)
        std::copy_n(bank->tab_registers, r.count, unit.objectWords.begin() + long(from));
    modbus_mapping_free(bank);
}

// Writes the values of a write request (functions 5, 6, 15, 16) into
// `unit`'s banks, as far as they reach, or into its objects.
void takeWrite(SimUnit &unit, const Request &r)
{
    modbus_mapping_t *map = unit.map;
    const bool bits = r.function == 5 || r.function == 15;
    if (!bits && r.function != 6 && r.function != 16)
        return;
    if (!bits && reachesObjects(unit, r)) {
        if (!unit.wholeObjects(r.function, r.address, r.count) || int(r.values.size()) != r.count)
            return;
        std::copy(r.values.begin(), r.values.end(), unit.objectWords.begin() + long(2 * (r.address - unit.objectFirst)));
        return;
    }
    for (size_t i = 0; i < r.values.size(); ++i) {
        const int at = r.address + int(i);
        if (bits && at < map->nb_bits)
            map->tab_bits[at] = r.values[i] ? 1 : 0;
        else if (!bits && at < map->nb_registers)
            map->tab_registers[at] = uint16_t(r.values[i]);
    }
}

} // namespace

SimServer::SimServer(SimProfile &profile, FILE *log)
    : m_profile(profile)
    , m_log(log)
{
}

void SimServer::readCommands()
{
    char chunk[4096];
    const ssize_t n = read(0, chunk, sizeof chunk);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // Nobody will send more: stop watching stdin, keep serving.
        m_commandsOpen = false;
        return;
    }
    m_commandBuffer.append(chunk, size_t(n));
    size_t end;
    while ((end = m_commandBuffer.find('\n')) != std::string::npos) {
        const QString line = QString::fromUtf8(m_commandBuffer.data(), int(end)).trimmed();
        m_commandBuffer.erase(0, end + 1);
        if (line.isEmpty())
            continue;
        QString error;
        if (m_profile.applyCommand(line, &error)) {
            std::fprintf(m_log, "CMD %s\n", line.toUtf8().constData());
            std::printf("OK\n");
        } else {
            std::printf("ERR %s\n", error.toUtf8().constData());
        }
        std::fflush(m_log);
        std::fflush(stdout);
    }
    // A line without an end that grows past any sensible command is junk.
    if (m_commandBuffer.size() > 1 << 20)
        m_commandBuffer.clear();
}

void SimServer::handle(modbus_t *ctx, const uint8_t *req, int length, bool rtu)
{
    const int offset = modbus_get_header_length(ctx);
    if (length <= offset)
        return;
    const int unitId = req[offset - 1];
    // RTU frames still carry their CRC here.
    const int pduLength = length - offset - (rtu ? 2 : 0);
    const Request r = parse(unitId, req + offset, pduLength);

    SimUnit *unit = m_profile.unit(unitId);
    bool silent = false;
    int exception = 0;
    int delayMs = 0;
    bool take = false;
    if (!unit) {
        // An RTU line has no one to answer for a unit that is not there.
        silent = rtu || m_profile.silentForUnknownUnits();
        if (!silent)
            exception = MODBUS_EXCEPTION_GATEWAY_TARGET;
    } else if (rtu && unitId == 0) {
        silent = true;
    } else if (const SimFault *fault = unit->findFault(r.function, r.address, r.count)) {
        delayMs = fault->delayMs;
        silent = fault->silent;
        exception = silent ? 0 : fault->exception;
        take = exception && fault->take;
    }
    // A request of a part of a two-word object, or of flat registers
    // where objects are, is refused (a fault's answer comes first).
    const bool objects = unit && !silent && !exception && reachesObjects(*unit, r);
    if (objects && !unit->wholeObjects(r.function, r.address, r.count))
        exception = MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;

    // Log before answering: a client that has its answer finds its request
    // in the log.
    std::string line = "REQ unit=" + std::to_string(r.unit) + " fn=" + std::to_string(r.function)
                       + " addr=" + std::to_string(r.address) + " count=" + std::to_string(r.count);
    if (!r.values.empty()) {
        line += " values=";
        for (size_t i = 0; i < r.values.size(); ++i)
            line += (i ? "," : "") + std::to_string(r.values[i]);
    }
    // Over TCP the transaction id: a client that tries again after a
    // time-out sends its try's id again, a new request has its own.
    if (!rtu)
        line += " tid=" + std::to_string(req[0] << 8 | req[1]);
    std::string outcome;
    if (delayMs > 0)
        outcome = "delay:" + std::to_string(delayMs);
    if (silent || exception) {
        if (!outcome.empty())
            outcome += ",";
        outcome += silent ? std::string("silent") : "exception:" + std::to_string(exception);
        if (take)
            outcome += ",taken";
    }
    if (!outcome.empty())
        line += " -> " + outcome;
    std::fprintf(m_log, "%s\n", line.c_str());
    std::fflush(m_log);

    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    if (silent)
        return;
    if (exception) {
        if (take)
            takeWrite(*unit, r);
        modbus_reply_exception(ctx, req, unsigned(exception));
        return;
    }
    if (r.function == 8) {
        // libmodbus serves no diagnostics: "return query data" (0) is the
        // request itself, header and CRC included; any other subfunction
        // is refused.
        if (r.address != 0) {
            modbus_reply_exception(ctx, req, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
            return;
        }
        const ssize_t written = ::write(modbus_get_socket(ctx), req, size_t(length));
        (void)written;
        return;
    }
    if (objects) {
        replyObjects(ctx, req, length, *unit, r);
        return;
    }
    modbus_reply(ctx, req, length, unit->map);
}

int SimServer::runTcp(int port)
{
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx) {
        std::fprintf(stderr, "kxsim: %s\n", modbus_strerror(errno));
        return 1;
    }
    const int server = modbus_tcp_listen(ctx, 16);
    if (server < 0) {
        std::fprintf(stderr, "kxsim: cannot listen on 127.0.0.1:%d: %s\n", port, modbus_strerror(errno));
        modbus_free(ctx);
        return 1;
    }
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    if (getsockname(server, reinterpret_cast<sockaddr *>(&bound), &boundLength) != 0) {
        std::fprintf(stderr, "kxsim: getsockname: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("LISTENING %d\n", ntohs(bound.sin_port));
    std::fflush(stdout);

    std::vector<int> clients;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(server, &readable);
        int maxFd = server;
        if (commandFd() >= 0)
            FD_SET(commandFd(), &readable);
        for (int fd : clients) {
            FD_SET(fd, &readable);
            maxFd = std::max(maxFd, fd);
        }
        if (select(maxFd + 1, &readable, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "kxsim: select: %s\n", std::strerror(errno));
            return 1;
        }
        if (commandFd() >= 0 && FD_ISSET(commandFd(), &readable))
            readCommands();
        if (FD_ISSET(server, &readable)) {
            const int fd = accept(server, nullptr, nullptr);
            if (fd >= 0) {
                if (fd < FD_SETSIZE) {
                    clients.push_back(fd);
                    std::fprintf(m_log, "CONNECT\n");
                    std::fflush(m_log);
                } else {
                    close(fd);
                }
            }
        }
        for (auto it = clients.begin(); it != clients.end();) {
            if (!FD_ISSET(*it, &readable)) {
                ++it;
                continue;
            }
            modbus_set_socket(ctx, *it);
            const int rc = modbus_receive(ctx, query);
            if (rc > 0) {
                handle(ctx, query, rc, false);
                ++it;
            } else if (rc == 0) {
                ++it;
            } else {
                close(*it);
                it = clients.erase(it);
                std::fprintf(m_log, "DISCONNECT\n");
                std::fflush(m_log);
            }
        }
    }
}

int SimServer::readRtuFrame(int fd, uint8_t *frame, int capacity)
{
    // Wait for the first byte as long as it takes, then take the rest of
    // the frame with a byte time-out; a frame that stops short is dropped.
    const int byteTimeoutMs = 500;
    const int silenceMs = 20;
    // Commands on stdin are carried out while the line is quiet.
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {commandFd(), POLLIN, 0}};
        const int rc = poll(p, commandFd() >= 0 ? 2 : 1, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return -1;
        if (commandFd() >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)))
            readCommands();
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR))
            break;
    }
    int have = 0;
    for (;;) {
        const int want = rtuFrameLength(frame, have);
        if (want > 0 && have >= want)
            return want;
        if (have >= capacity)
            return have;   // too long for a request: its CRC will not match
        if (!waitReadable(fd, want < 0 ? silenceMs : byteTimeoutMs))
            return want < 0 ? have : 0;
        const int chunk = want > 0 ? std::min(want, capacity) - have : 1;
        const ssize_t n = read(fd, frame + have, size_t(chunk));
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return -1;
        have += int(n);
    }
}

int SimServer::runRtu(const char *device, int baud, char parity)
{
    modbus_t *ctx = modbus_new_rtu(device, baud, parity, 8, 1);
    if (!ctx) {
        std::fprintf(stderr, "kxsim: %s\n", modbus_strerror(errno));
        return 1;
    }
    if (modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "kxsim: cannot open %s: %s\n", device, modbus_strerror(errno));
        modbus_free(ctx);
        return 1;
    }
    const int fd = modbus_get_socket(ctx);
    std::printf("LISTENING rtu\n");
    std::fflush(stdout);

    // libmodbus's own RTU receiver drops every frame not addressed to its
    // one slave id, so the frames are read here and only answered through
    // libmodbus, with the slave id of the request.
    uint8_t frame[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        const int length = readRtuFrame(fd, frame, int(sizeof frame));
        if (length < 0) {
            // The other end went away (a closed pty reads as an error):
            // wait a little and listen again.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (length < 4)
            continue;
        const uint16_t crc = uint16_t(frame[length - 2] | frame[length - 1] << 8);
        if (crc16(frame, length - 2) != crc) {
            std::fprintf(m_log, "BADCRC length=%d\n", length);
            std::fflush(m_log);
            tcflush(fd, TCIFLUSH);
            continue;
        }
        modbus_set_slave(ctx, frame[0]);
        handle(ctx, frame, length, true);
    }
}
