#pragma once

#include <QMap>
#include <QModbusDataUnit>
#include <QModbusDevice>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QModbusClient;
class QModbusReply;
class QTimer;

// Walks a range of slave addresses and reads each module's name (holding
// registers 200..203) and, on request, its series code (0x2001). Sends on
// the client it is given, one request at a time: the timer runs only
// between a handled reply and the next request. Over TCP each read has
// the road's read deadline; over a serial line each goes through the
// line's gate (LineGate::send) without retries.
class ScanerModulName : public QObject
{
    Q_OBJECT

public:
    // Lowest and highest slave address a scan asks; 0 is the broadcast
    // address and 248..255 are reserved.
    static constexpr int MinAddress = 1;
    static constexpr int MaxAddress = 247;

    ScanerModulName(QModbusClient *client, QObject *parent = nullptr);

    // Builds the requests of the addresses start .. start + count - 1 that
    // lie within MinAddress..MaxAddress; returns the number of requests.
    int setRange(int start, int count, int intervalMs, bool alt);
    QStringList getFoundList() const;
    // True when the last scan has sent every request of its range and
    // handled every reply; false while it runs or after onStopScaner.
    bool isComplete() const;
    // True when the last scan was cut short because the client refused a
    // request or the connection went while a request was in flight.
    bool isLinkLost() const;

public slots:
    void onStartScaner();
    void onStopScaner();

private slots:
    void onTimeOut();
    void onReopenState(QModbusDevice::State state);

signals:
    void sendStatus(QString state);
    void readDataUnit(QModbusDataUnit unit);
    void setCurrentModul(int modul);
    void startScaner();
    void nextAddress();
    void stopScaner(int count);

private:
    void handleReply(QModbusReply *reply);
    void issued(QModbusReply *reply);
    void refused();
    void stepNext();
    void endOnLinkLost();
    void onReadStalled(QModbusReply *reply);

    int altOffset = 1000;
    QPointer<QModbusClient> client;
    // The reply the scan waits for.
    QPointer<QModbusReply> inFlight;
    QTimer *timer = nullptr;
    int index = 0;
    bool stopped = false;
    bool linkLost = false;
    // A stalled TCP read: the connection is being closed and opened again.
    bool reopening = false;
    bool reconnectSent = false;
    int currentId = 0;
    QMap<int, QModbusDataUnit> requests;
    QList<int> keys;
    QStringList foundList;
};
