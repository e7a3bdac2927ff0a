#pragma once

#include <functional>

class QModbusClient;
class QModbusReply;
class QObject;

// Qt's TCP client stops a request's time-out as soon as the header of its
// reply has arrived, so a reply whose body never follows would stay pending
// for good. Every TCP read therefore gets a deadline of its own: the
// client's time-out for each try, plus a second. Everything that sends
// reads on a TCP client watches them with this one helper.

// The deadline of one read on `client` in ms, or -1 when the client needs
// none (no client, or not a TCP client).
int readDeadline(const QModbusClient *client);

// Calls `stalled` once the deadline of `reply` has passed while the reply
// is still unfinished. The watch ends with the reply or with `context`.
// False when the client needs no deadline (nothing is watched).
bool watchReadDeadline(QModbusReply *reply, const QModbusClient *client, QObject *context,
                       std::function<void()> stalled);
