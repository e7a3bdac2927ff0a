#include "moduleorder.h"

#include <QModbusClient>
#include <QModbusReply>
#include <memory>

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
    if (server != 0 && (writesOut.value(server) > 0 || !held.value(server).isEmpty())) {
        held[server].append({ask, issued});
        return true;
    }
    QModbusReply *reply = issue(ask);
    if (!reply)
        return false;
    issued(reply);
    return true;
}

// Hands `ask` to the client; a write holds its module until it has ended.
QModbusReply *ModuleOrder::issue(const LineGate::Ask &ask)
{
    QModbusReply *reply = LineGate::issue(client, ask);
    if (!reply || !ask.write || ask.server == 0 || reply->isFinished())
        return reply;
    const int server = ask.server;
    ++writesOut[server];
    // Connected before the sender hears of the reply: the module is free
    // again before the sender handles the write's end. A reply finished
    // again (a connection closed while it is handled) counts once.
    auto link = std::make_shared<QMetaObject::Connection>();
    *link = connect(reply, &QModbusReply::finished, this, [this, link, server] {
        disconnect(*link);
        writeEnded(server);
    });
    return reply;
}

// The requests that waited for the write go, in order, up to the next
// write.
void ModuleOrder::writeEnded(int server)
{
    if (--writesOut[server] > 0)
        return;
    writesOut.remove(server);
    while (writesOut.value(server) == 0 && !held.value(server).isEmpty()) {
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
    writesOut.clear();
    for (const QList<Held> &queue : dropped) {
        for (const Held &waiting : queue)
            waiting.issued(nullptr);
    }
}
