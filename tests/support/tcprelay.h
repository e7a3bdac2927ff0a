#pragma once

#include <QList>
#include <QTcpServer>

class QTcpSocket;

// A Modbus TCP relay on loopback between the program and a peer (kxsim):
// every request goes on to the peer at once and every answer comes back
// at once, except an answer the test holds back, which comes later than
// the answers to the requests after it. So it is a server that answers
// out of order, as Modbus TCP allows (the transaction id pairs each
// answer with its request), which kxsim, answering in turn, never is.
//
//   TcpRelay relay(sim.port());
//   QVERIFY(relay.listen(QHostAddress::LocalHost));
//   relay.holdNext(3, 3, 0x0000, 350);   // the next read of holding 0 of unit 3
//   writeTcpStore(relay.serverPort(), ...);
class TcpRelay : public QTcpServer
{
public:
    explicit TcpRelay(quint16 peerPort, QObject *parent = nullptr);

    // The answer to the next request of `function` at `address` to `unit`
    // comes back `ms` after the peer gave it.
    void holdNext(int unit, int function, int address, int ms);
    // Answers held back so far.
    int held() const { return heldCount; }

private:
    struct Hold
    {
        int unit, function, address, ms;
    };
    void relay(QTcpSocket *program);

    quint16 peerPort;
    QList<Hold> holds;
    int heldCount = 0;
};
