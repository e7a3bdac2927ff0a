#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

#include "linegate.h"

class QModbusClient;
class QModbusReply;

// Keeps the order of the requests to one module on a link that matches
// answers to requests itself (Modbus TCP). There the client sends a
// request at once and repeats a try that timed out by itself, so a read
// sent while a write to its module is still being tried could bring what
// the module held before the write. Every sender on the client (the main
// window's requests, the tabs and dialogs lent the client) goes through
// the one keeper of that client: a request to a module goes at once
// unless a write to that module handed over before it has not ended
// (answered, refused, or given up after its last try), or a request to it
// waits already; then it waits, and the waiting ones go in the order they
// came once the write has ended, up to the next write. A broadcast
// (address 0) holds nobody: no module answers it.
class ModuleOrder : public QObject
{
    Q_OBJECT

public:
    // Hears of the request once it is handed to the client: its reply
    // (perhaps finished already), or null when the client took nothing.
    using Issued = std::function<void(QModbusReply *)>;

    // The keeper of `client`, made on first use; it lives as long as the
    // client.
    static ModuleOrder *of(QModbusClient *client);

    // Sends `ask` now, or in its turn. False when the client took nothing
    // now (it is not connected, for one; `issued` not called then).
    // Requests still waiting when the connection closes hear null.
    bool send(const LineGate::Ask &ask, const Issued &issued);

    // Requests waiting for a write to module `server` to end.
    int waiting(int server) const { return held.value(server).size(); }

private:
    struct Held
    {
        LineGate::Ask ask;
        Issued issued;
    };

    explicit ModuleOrder(QModbusClient *client);
    QModbusReply *issue(const LineGate::Ask &ask);
    void writeEnded(int server);
    void dropHeld();

    QModbusClient *client;
    QHash<int, int> writesOut;          // module -> writes handed over, not ended
    QHash<int, QList<Held>> held;       // module -> requests in their turn
};
