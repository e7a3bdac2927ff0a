#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <functional>

class QComboBox;
struct ConnectSettings;

// The serial line of a DCON console: its port, the framing of a command
// (the text and one CR) and the collection of answers (one line ended by
// CR). Nothing blocks: a command is handed to the port's write queue, and
// answers arrive through the event loop.
//
// An answer starts at a mark, "!", "?" or ">", of its line (answerMark()):
// the one followed by the address of the last command sent, else the
// first. A mark followed by another mark starts nothing (a stray byte at
// the line's turn-around is common on RS-485, and it may be one of the
// three). The bytes before the answer and the control bytes of the line
// (zero bytes included) are noise, told apart with noiseReceived(); a line
// with none of the three is noise as a whole, its CR included. The
// console, the scanner and the calibrator all take answers this way.
//
// The answer buffer holds only the bytes of the answer being received: it is
// emptied after each answer. An answer under way when the next command is
// sent (its first bytes came, its CR has not) is kept and ends as any
// other. Bytes that do not end in CR are given up, with answerTimedOut(),
// once no byte has come for answerTimeoutMs(), or as soon as they are
// MaxAnswerBytes long (a device that never ends its answer and is never
// quiet): then once, with the first MaxAnswerBytes, and the rest of that
// answer, up to its CR or a quiet time, is dropped without a word. What
// arrives is read in one pass, in time linear in its size.
//
// A command sent with ask() waits for its answer: the owner, which knows
// what the answer looks like, ends the wait with endWait(); noAnswer()
// comes when the window has passed without that.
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
    // Fills the port list with serialPortNames(), then "Custom", under
    // which a port name is typed (fillPortNameBox()).
    static void fillPortsInfo(const PortGroup &group);
    // Selects the items of the group that the connection settings name; a
    // value without an item leaves its list as it is.
    static void setPortSettings(const PortGroup &group, const ConnectSettings &settings);

    // Applies the group to the port (taken at the next open). A baud rate
    // that is no number (typed under "Custom") makes the next open fail,
    // with errorString() saying why.
    void setPortParam(const PortGroup &group);
    // Keeps the open port on the group: a baud rate, data bits, parity or
    // stop bits chosen while it is open apply at once, and a port name
    // chosen then waits for the next open; each says so with
    // settingsNote().
    void followPortGroup(const PortGroup &group);
    // The baud rate the group shows (listed or typed); -1 when none.
    static int baudRateOf(const PortGroup &group);
    QString portName() const;
    // The port the next open() opens, as its texts name it.
    void setPortName(const QString &name);

    // Opens the port for reading and writing; false with errorString(),
    // which says in Russian why ("порт <name> не найден", ...).
    bool open();
    // Closes the port when it is open; false when it was not.
    bool close();
    bool isOpen() const;
    QString errorString() const;
    // "порт <name> " and what became of it by its last error, in Russian
    // (serialPortFailure()); `otherwise` for an error without words.
    QString failureText(const QString &otherwise) const;

    // Queues com and one CR for the port. False, with nothing sent, when
    // the port is not open or refuses it.
    bool send(const QString &com);
    // Sends com as send() does and waits up to windowMs for its answer.
    // noAnswer() comes once the window has passed before endWait(); when
    // an answer is under way by then, only after that answer has ended
    // (at its CR, after answerReceived()) or timed out.
    bool ask(const QString &com, int windowMs);
    // The answer waited for has come.
    void endWait();
    bool isWaiting() const { return m_waiting; }

    // One line as the line takes it apart.
    struct Answer
    {
        // From the answer's mark (answerMark()) up to the CR (left out),
        // without control bytes; empty when the line holds no mark.
        QString text;
        // The bytes before it and its control bytes; the whole line with
        // its CR when it holds no answer.
        QByteArray noise;
        // The first MaxAnswerBytes of a line that never ended (text only).
        bool overlong = false;
    };

    static int answerTimeoutMs() { return 500; }
    // The module address of a command or an answer ("$AA2", "!AA...",
    // "?AA"): its second and third characters as a hexadecimal number; -1
    // when they are none.
    static int addressOf(const QString &text);
    // The log line of a command sent with ask() that got no answer, with
    // the address it went to.
    static QString noAnswerText(const QString &com);
    // Where the answer of `line` (its CR left out) starts: at the first
    // mark that no other mark follows and that is followed by the two
    // hexadecimal digits of `asked`; when none is, or `asked` is below 0,
    // at the first mark that no other mark follows. -1 for a line with no
    // mark.
    static int answerMark(const QByteArray &line, int asked = -1);
    // Takes the line `line` (its CR left out) apart, its answer from
    // answerMark(line, asked).
    static Answer splitLine(const QByteArray &line, int asked = -1);
    // Moves the bytes of `bytes` from `from` to `end` into the answer
    // `buffer`, up to the first CR. When there is one, the line taken
    // apart goes to `answer`, the buffer is emptied and `from` is past the
    // CR; else every byte up to `end` is in the buffer, `from` is `end`
    // and false is returned.
    static bool takeAnswer(QByteArray &buffer, const QByteArray &bytes, int &from, int end, Answer *answer,
                           int asked = -1);
    // One pass over `bytes`, as they came after what the answer `buffer`
    // holds: each line ended by CR goes to `take`; a line that reaches
    // MaxAnswerBytes goes to it once, with its first MaxAnswerBytes
    // (overlong), and `skipping` is set while the rest of it, up to its
    // CR, is dropped. The pass stops when `take` returns false; it returns
    // whether it went to the end. Lines are taken apart for the address
    // `asked` (splitLine()).
    static bool takeAnswers(QByteArray &buffer, bool &skipping, const QByteArray &bytes,
                            const std::function<bool(const Answer &answer)> &take, int asked = -1);
    // Noise bytes as the logs show them: "13 FE 00".
    static QString hexBytes(const QByteArray &bytes);

    // The DCON checksum of `text`: the sum of its bytes, mod 0x100, as two
    // upper-case hexadecimal digits.
    static QString checksumOf(const QString &text);
    enum class Checksum { None, Good, Bad };
    // Takes the checksum off the answer `text`, which is `plainSize`
    // characters long without one: two characters more are a checksum,
    // Good (and taken off) when it is the sum of what comes before it,
    // else Bad (and `text` is left as it came); None for any other size.
    // With a `plainSize` below 0 (an answer of any size, a name) the last
    // two characters are a checksum only when they are that sum.
    static Checksum takeChecksum(QString &text, int plainSize = -1);

    // A name answer "!AA<name>" as every DCON tool takes it. One that ends
    // in its checksum is WithChecksum, `name` without it. One that ends in two
    // other hexadecimal digits is Check: it may be a name or a name whose
    // checksum was damaged, and is taken (`name` whole) only once the
    // module's configuration ("$AA2") says the module works without
    // checksums (nameCheckTaken()). Any other is Plain, `name` as it came.
    // NotName for an answer that is no name answer (no "!" and address).
    enum class NameAnswer { NotName, Plain, WithChecksum, Check };
    static NameAnswer takeName(const QString &answer, QString *name);
    // The configuration "TTCCFF" (its checksum taken off; `withChecksum`
    // when it carried one) of the module whose name answer `answer` is
    // checked, from the address `id`: true when the name is taken (the
    // module works without checksums); else false, with what the status
    // line says in `told`.
    static bool nameCheckTaken(int id, const QString &answer, const QString &config, bool withChecksum,
                               QString *told);
    // The status line's text for the name answer `answer` of `id` not
    // taken because its module's checksum mode could not be learned, for
    // `why`.
    static QString nameNotTakenText(int id, const QString &answer, const QString &why);
    // Six hexadecimal digits: a configuration "TTCCFF".
    static bool isConfig(const QString &text);
    // Far longer than any answer of a DCON module.
    static constexpr int MaxAnswerBytes = 1024;
    QSerialPort *port() const { return m_port; }

signals:
    // One answer, without its CR and the noise around it (Answer::text).
    void answerReceived(const QString &text);
    // Bytes of a line that are no part of its answer (Answer::noise); it
    // comes before the line's answer, if the line has one.
    void noiseReceived(const QByteArray &bytes);
    // Bytes that no CR ended within answerTimeoutMs(), or the first
    // MaxAnswerBytes of an answer that long, zero bytes left out; they are
    // dropped.
    void answerTimedOut(const QString &text);
    // The command sent with ask() got no answer the owner took.
    void noAnswer();
    // The open port failed (adapter pulled, peer gone) and has been closed.
    void portLost(const QString &reason);
    // What became of a port setting chosen while the port is open
    // (followPortGroup()).
    void settingsNote(const QString &text);
    // The open port's parameters have changed.
    void settingsChanged();

private:
    void onReadData();
    void onWaitTimeout();
    // Ends a wait whose window has passed, once no answer is under way.
    void giveUpPassedWait();
    void stopWaiting();
    void onError(QSerialPort::SerialPortError error);
    void onAnswerTimeout();
    bool applyParameters(const PortGroup &group);
    static QString bufferText(const QByteArray &bytes);

    QSerialPort *m_port;
    QTimer m_answerTimer;
    QTimer m_waitTimer;
    bool m_waiting = false;
    bool m_windowPassed = false;
    // The rest of an answer given up as too long is being dropped.
    bool m_skipping = false;
    QByteArray m_readBuffer;
    QString m_portName;
    // The address of the last command sent, -1 for none or one without.
    int m_asked = -1;
    QString m_paramError;   // why the group cannot be applied
    QString m_openError;    // why the last open failed, where Russian says it better
};
