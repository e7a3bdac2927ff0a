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
//
// The deadline is counted as the client counts its tries: one step per
// try, each begun when the one before has run out, then the margin. A
// thread held up (a loaded machine, a long build of a window) holds up
// the client's tries and these steps alike, so the deadline never runs
// out before the client has had its tries, or before the event loop has
// taken in an answer that arrived while it was held up.

// The deadline of one read on `client` in ms, or -1 when the client needs
// none (no client, or not a TCP client).
int readDeadline(const QModbusClient *client);

// Calls `stalled` once the deadline of `reply` has passed while the reply
// is still unfinished. The watch ends with the reply or with `context`.
// False when the client needs no deadline (nothing is watched).
bool watchReadDeadline(QModbusReply *reply, const QModbusClient *client, QObject *context,
                       std::function<void()> stalled);
