#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A Modbus TCP peer on loopback that answers reads of holding registers,
// correctly or in one of several broken ways, for the faults kxsim cannot
// make (it speaks the protocol correctly). Correct answers give register a
// the value 0x4B58 + a - 200 ("KX" at 200, then other letters).
class FaultPeer : public QTcpServer
{
public:
    // MoreValues: a consistent frame that carries three registers more
    // than asked for.
    enum Mode { Good, FewerValues, CutFrame, WrongByteCount, WrongFunction, OtherTransaction,
                Garbage, Hangup, MoreValues };

    // How every unit is answered, unless `unitModes` names its own way.
    Mode mode = Good;
    QHash<int, Mode> unitModes;
    // Requests read so far.
    int requests = 0;
    // Each request as "fnN address" (four hex digits), a write followed by
    // "=value" for each register it carries: "fn3 0100 x1", "fn6 0101=0005".
    // Writes (functions 6 and 16) are answered as written, in every mode,
    // unless `writeEcho` says otherwise.
    QStringList received;
    // How writes are echoed: as written, or naming another value (6) or
    // count (16), or another register (both), as a peer out of step does.
    enum WriteEcho { AsWritten, OtherValue, OtherRegister };
    WriteEcho writeEcho = AsWritten;

    FaultPeer();

    static QByteArray goodPdu(quint16 address, quint16 count);

private:
    void serve(QTcpSocket *socket);
    void reply(QTcpSocket *socket, quint16 transaction, quint8 unit, quint16 address, quint16 count);

    QHash<QTcpSocket *, QByteArray> pending;
};
