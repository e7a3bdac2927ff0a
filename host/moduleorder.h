#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

#include "linegate.h"

class QModbusClient;
class QModbusReply;

// Keeps the order of the requests to one module on a link that matches
// answers to requests itself (Modbus TCP). There the client sends every
// request at once, a server may answer them in any order, and the client
// repeats a try that timed out by itself: a read in flight beside a write
// to its module could bring what the module held before the write, and
// be shown after it. So at most one request to a module is in flight at
// a time, as on a serial line: every sender on the client (the main
// window's requests, the tabs and dialogs lent the client, the bus scan)
// goes through the one keeper of that client; a request to a module goes
// at once when nothing to that module is in flight or waits, and
// otherwise waits; the waiting ones go one at a time in the order they
// came, each once the one before has ended (answered, refused, or given
// up after its last try). A broadcast (address 0) holds nobody and waits
// for nobody: no module answers it.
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

    // Requests to module `server` waiting for their turn.
    int waiting(int server) const { return held.value(server).size(); }

private:
    struct Held
    {
        LineGate::Ask ask;
        Issued issued;
    };

    explicit ModuleOrder(QModbusClient *client);
    QModbusReply *issue(const LineGate::Ask &ask);
    void ended(int server, QObject *reply);
    void sendNext(int server);
    void dropHeld();

    QModbusClient *client;
    QHash<int, QObject *> inFlight;     // module -> its request under way
    QHash<int, QList<Held>> held;       // module -> requests in their turn
};
