#pragma once

#include <QModbusDataUnit>
#include <QModbusDevice>
#include <QString>

#include <functional>

#include "linegate.h"
#include "rtuclient.h"

class QModbusClient;

// A serial Modbus client with its gate, as the program makes one, on the
// port `name` (9600 8N1). `watch`, when given, is handed the client before
// the gate is attached, so that what it connects to the client's signals
// hears each of them before the gate does.
class GatedLine
{
public:
    explicit GatedLine(const QString &name, int timeoutMs = 1000, int retries = 0,
                       const std::function<void(RtuClient &)> &watch = {});
    // Connects and waits for the port to open.
    bool open();

    RtuClient client;
    LineGate gate;
};

// Sends a read (or a write) of `unit` to `server` on `client` as the
// program does (through its gate over a serial line) and waits for its end:
// the reply's error, or ConnectionError when nothing was sent. `result`
// gets what the reply holds.
// `heard`: whether the module answered anything for it.
QModbusDevice::Error askAndWait(QModbusClient *client, const QModbusDataUnit &unit, int server, bool write = false,
                                QModbusDataUnit *result = nullptr, int waitMs = 20000, bool *heard = nullptr);
