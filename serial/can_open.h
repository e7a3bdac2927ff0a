#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

// The serial link to a USB-CAN adapter (115200 baud, 8N1). The program
// writes 13-byte frames to it:
//
//   AE  COB-ID high  COB-ID low  DLC  data 0..7  AE
//
// and the adapter sends the CAN messages it receives back in the same
// layout. The link hands on only whole frames: bytes before a start marker,
// and a start whose thirteenth byte is no end marker, are skipped up to the
// next 0xAE; a frame split over several reads is handed on once, whole, and
// several frames in one read one by one. Bytes that have not made a frame
// within pieceTimeoutMs() are given up with pieceDropped(). Nothing blocks:
// writes go to the port's queue.
class CAN_Open : public QObject
{
    Q_OBJECT
public:
    explicit CAN_Open(QObject *parent = nullptr);
    ~CAN_Open() override;

    static constexpr int FrameSize = 13;
    static constexpr char Marker = char(0xAE);
    static int pieceTimeoutMs() { return 500; }

    // Opens the port with the adapter's fixed line parameters; false when
    // it does not open: openFailure() says why in Russian, errorString()
    // in the system's words.
    bool openPort(const QString &portName);
    void closePort();
    bool isOpen() const;
    QString portName() const;
    QString errorString() const;
    // Why the last opening failed: "порт занят другой программой или нет
    // прав доступа к нему", "порт не найден".
    QString openFailure() const;

    // Queues the bytes for the port; false when the port is not open.
    bool writePacket(const QByteArray &packet);

    // The text of the SDO abort code in data bytes 4..7 of `frame` (least
    // significant byte first; missing bytes read as 0).
    static QString getErrorStr(const QByteArray &frame);
    // Every abort code of the SDO protocol in Russian; any other as
    // "Неизвестный код ошибки 0x0BADC0DE".
    static QString errorText(quint32 code);

    // Takes the first whole frame off the front of `buffer` into `frame`,
    // with the bytes skipped before it. False when no whole frame is left:
    // `buffer` then holds only an unfinished frame from its start marker,
    // or nothing.
    static bool takeFrame(QByteArray &buffer, QByteArray *frame);

signals:
    void frameReceived(const QByteArray &frame);
    // Bytes that never made a whole frame.
    void pieceDropped(const QByteArray &bytes);
    // The open port failed (adapter pulled, line gone) and has been closed;
    // `reason` is the system's text.
    void portLost(const QString &reason);

private:
    void readData();
    void onError(QSerialPort::SerialPortError error);
    void onPieceTimeout();

    QSerialPort *port;
    QByteArray buffer;
    QTimer pieceTimer;
};
