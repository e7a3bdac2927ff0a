/*
 * Tests SerialPeer over a PtyPair: the peer holds one end and a plain QSerialPort the other.
 * init() builds this chain anew for each test and cleanup() takes it down. The tests send lines
 * ended by CR, then check what the peer recorded or what readUntil() collects of its answers.
 */
#include <QSerialPort>
#include <QtTest>

#include "ptypair.h"
#include "serialpeer.h"

// The scripted serial peer, seen from a plain serial port on the other end.
class tst_serialpeer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void recordsLinesAndBytes();
    void answersByScriptInOrder();
    void writesOnDemand();

private:
    QByteArray readUntil(const QByteArray &expected);

    PtyPair *pty = nullptr;
    SerialPeer *peer = nullptr;
    QSerialPort *port = nullptr;
};

void tst_serialpeer::init()
{
    // The pair comes first, because the peer and the port each open one of its ends.
    pty = new PtyPair;
    QVERIFY2(pty->open(), qPrintable(pty->errorString()));
    peer = new SerialPeer;
    QVERIFY2(peer->open(pty->simEnd()), qPrintable(peer->errorString()));
    port = new QSerialPort(pty->programEnd());
    QVERIFY2(port->open(QIODevice::ReadWrite), qPrintable(port->errorString()));
}

void tst_serialpeer::cleanup()
{
    // Taken down in the reverse order of init(). A member that init() did not reach is still null,
    // and deleting it does nothing.
    delete port;
    port = nullptr;
    delete peer;
    peer = nullptr;
    delete pty;
    pty = nullptr;
}

QByteArray tst_serialpeer::readUntil(const QByteArray &expected)
{
    QByteArray got;
    QDeadlineTimer deadline(10000);
    // Stops on the number of bytes, not their content, so a wrong answer comes back for QCOMPARE
    // to show. After 10 s it returns what has come so far.
    while (got.size() < expected.size() && !deadline.hasExpired()) {
        if (port->waitForReadyRead(100))
            got += port->readAll();
    }
    return got;
}

void tst_serialpeer::recordsLinesAndBytes()
{
    port->write("$01M\r^02");
    port->write("M\r\r");
    // The second line arrives in two writes, and the last CR, with nothing before it, gives an
    // empty line.
    QTRY_COMPARE(peer->lines(), (QList<QByteArray>{"$01M", "^02M", ""}));
    QCOMPARE(peer->received(), QByteArray("$01M\r^02M\r\r"));
    const QList<SerialPeer::Byte> bytes = peer->receivedBytes();
    QCOMPARE(bytes.size(), 11);
    for (int i = 1; i < bytes.size(); ++i)
        QVERIFY(bytes.at(i).msecs >= bytes.at(i - 1).msecs);

    peer->clear();
    QVERIFY(peer->lines().isEmpty());
    QVERIFY(peer->received().isEmpty());
}

void tst_serialpeer::answersByScriptInOrder()
{
    peer->answer("^01M", {{0, "!01"}, {40, "7017"}, {40, "\r"}});
    peer->answer("$012", {{0, "!01400600\r"}});
    port->write("^01M\r$012\r$099\r");
    QCOMPARE(readUntil("!017017\r!01400600\r"), QByteArray("!017017\r!01400600\r"));
    QTRY_COMPARE(peer->lines().size(), 3);   // the unscripted line is only recorded

    // Cleared, a line is no longer answered: only the later one is.
    peer->clearAnswers();
    peer->answer("$01M", {{0, "!01M\r"}});
    port->write("^01M\r$01M\r");
    QCOMPARE(readUntil("!01M\r"), QByteArray("!01M\r"));
    // No retry is needed: the answer just read belongs to the fifth line, so all five are
    // recorded.
    QCOMPARE(peer->lines().size(), 5);
}

void tst_serialpeer::writesOnDemand()
{
    peer->answer("^01M", {{100, "!017017\r"}});
    port->write("^01M\r");
    // Waits until the request has arrived, so that its answer is already pending when write() is
    // called.
    QTRY_COMPARE(peer->lines().size(), 1);
    peer->write("?01\r");   // queued after the answer still pending
    QCOMPARE(readUntil("!017017\r?01\r"), QByteArray("!017017\r?01\r"));
}

QTEST_MAIN(tst_serialpeer)
#include "tst_serialpeer.moc"
