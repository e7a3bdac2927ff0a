#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

class QComboBox;
struct ConnectSettings;

// The serial line of a DCON console: its port, the framing of a command
// (the text and one CR) and the collection of answers (one line ended by
// CR). Nothing blocks: a command is handed to the port's write queue, and
// answers arrive through the event loop.
//
// The answer buffer holds only the bytes of the answer being received: it is
// emptied when a command is sent and after each answer. Bytes that do not
// end in CR are given up, with answerTimedOut(), once no byte has come for
// answerTimeoutMs(), or as soon as they are MaxAnswerBytes long (a device
// that never ends its answer and is never quiet).
//
// The port group of a console's form (port, baud rate, data bits, parity,
// stop bits) is filled, preselected and applied through the helpers of
// PortGroup.
class DconLine : public QObject
{
    Q_OBJECT
public:
    // The five lists of a console's port group.
    struct PortGroup
    {
        QComboBox *portName = nullptr;
        QComboBox *baudRate = nullptr;
        QComboBox *dataBits = nullptr;
        QComboBox *parity = nullptr;
        QComboBox *stopBits = nullptr;
    };

    explicit DconLine(QObject *parent = nullptr);
    ~DconLine() override;

    // Fills the baud, data-bit, parity and stop-bit lists ("8" data bits
    // selected); every item carries the value handed to the port.
    static void fillPortsParameters(const PortGroup &group);
    // Fills the port list with serialPortNames(), then "Custom".
    static void fillPortsInfo(const PortGroup &group);
    // Selects the items of the group that the connection settings name; a
    // value without an item leaves its list as it is.
    static void setPortSettings(const PortGroup &group, const ConnectSettings &settings);

    // Applies the group to the port (taken at the next open).
    void setPortParam(const PortGroup &group);
    QString portName() const;

    // Opens the port for reading and writing; false with errorString().
    bool open();
    // Closes the port when it is open; false when it was not.
    bool close();
    bool isOpen() const;
    QString errorString() const;

    // Queues com and one CR for the port and empties the answer buffer.
    // False, with nothing sent, when the port is not open or refuses it.
    bool send(const QString &com);

    static int answerTimeoutMs() { return 500; }
    // Moves `bytes` into the answer `buffer` up to the first CR. When there
    // is one, the answer (without its CR, up to a zero byte) goes to
    // `answer`, the buffer is emptied and `bytes` keeps what came after the
    // CR; else every byte is in the buffer and false is returned.
    static bool takeAnswer(QByteArray &buffer, QByteArray &bytes, QString *answer);
    // Far longer than any answer of a DCON module.
    static constexpr int MaxAnswerBytes = 1024;
    QSerialPort *port() const { return m_port; }

signals:
    // One answer, without its CR, up to a zero byte if it holds one.
    void answerReceived(const QString &text);
    // Bytes that no CR ended within answerTimeoutMs(); they are dropped.
    void answerTimedOut(const QString &text);
    // The open port failed (adapter pulled, peer gone) and has been closed.
    void portLost(const QString &reason);

private:
    void onReadData();
    void onError(QSerialPort::SerialPortError error);
    void onAnswerTimeout();
    static QString bufferText(const QByteArray &bytes);

    QSerialPort *m_port;
    QTimer m_answerTimer;
    QByteArray m_readBuffer;
    QString m_portName;
};
