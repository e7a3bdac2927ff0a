#include "moduleorder.h"

#include <QModbusClient>
#include <QModbusReply>

ModuleOrder *ModuleOrder::of(QModbusClient *client)
{
    if (!client)
        return nullptr;
    if (auto *keeper = client->findChild<ModuleOrder *>(QString(), Qt::FindDirectChildrenOnly))
        return keeper;
    return new ModuleOrder(client);
}

ModuleOrder::ModuleOrder(QModbusClient *modbusClient)
    : QObject(modbusClient)
    , client(modbusClient)
{
    connect(client, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) {
        if (state == QModbusDevice::UnconnectedState || state == QModbusDevice::ClosingState)
            dropHeld();
    });
}

bool ModuleOrder::send(const LineGate::Ask &ask, const Issued &issued)
{
    const int server = ask.server;
    if (server != 0 && (inFlight.contains(server) || held.contains(server))) {
        held[server].append({ask, issued});
        return true;
    }
    QModbusReply *reply = issue(ask);
    if (!reply)
        return false;
    issued(reply);
    return true;
}

// Hands `ask` to the client; the request holds its module until it has
// ended.
QModbusReply *ModuleOrder::issue(const LineGate::Ask &ask)
{
    QModbusReply *reply = LineGate::issue(client, ask);
    if (!reply || ask.server == 0 || reply->isFinished())
        return reply;
    const int server = ask.server;
    inFlight.insert(server, reply);
    // Connected before the sender hears of the reply: the next request
    // goes before the sender handles this one's end. A reply finished
    // again (a connection closed while it is handled), or deleted
    // unfinished, ends once.
    connect(reply, &QModbusReply::finished, this, [this, server, reply] { ended(server, reply); });
    connect(reply, &QObject::destroyed, this, [this, server, reply] { ended(server, reply); });
    return reply;
}

void ModuleOrder::ended(int server, QObject *reply)
{
    disconnect(reply, nullptr, this, nullptr);
    if (inFlight.value(server) != reply)
        return;
    inFlight.remove(server);
    sendNext(server);
}

// The requests waiting for module `server` go, in order, one at a time.
void ModuleOrder::sendNext(int server)
{
    while (!inFlight.contains(server) && held.contains(server)) {
        QList<Held> &queue = held[server];
        const Held next = queue.takeFirst();
        if (queue.isEmpty())
            held.remove(server);
        next.issued(issue(next.ask));
    }
}

// The connection closed: what waited was never sent.
void ModuleOrder::dropHeld()
{
    const QHash<int, QList<Held>> dropped = held;
    held.clear();
    for (const QList<Held> &queue : dropped) {
        for (const Held &waiting : queue)
            waiting.issued(nullptr);
    }
}
