/*
 * Turns one serial line into text answers: bytes read are cut at carriage returns, split into
 * noise and answer text, and passed on as signals. Commands leave through send, or through ask,
 * which also opens a waiting window; an answer does not close that window by itself, so the
 * receiver calls endWait or noAnswer still follows. The unfinished bytes, the skipping flag and
 * the timers are shared by the read path and the timeout path, which lets an answer still arriving
 * at the end of the window finish before noAnswer. The static helpers judge addresses, names,
 * checksums and configurations and keep no state of the line.
 */
#include "dconline.h"

#include <QComboBox>
#include <QDebug>
#include <QIntValidator>
#include <QRegularExpression>

#include "connectsettings.h"
#include "convert.h"
#include "serialports.h"

DconLine::DconLine(QObject *parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
{
    // Measures silence inside an unfinished answer and restarts with each read that leaves one;
    // m_waitTimer below measures the whole window given to ask.
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(answerTimeoutMs());
    connect(&m_answerTimer, &QTimer::timeout, this, &DconLine::onAnswerTimeout);
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, &DconLine::onWaitTimeout);
    connect(m_port, &QSerialPort::readyRead, this, &DconLine::onReadData);
    connect(m_port, &QSerialPort::errorOccurred, this, &DconLine::onError);
}

DconLine::~DconLine()
{
    // Cut before closing, so that nothing the port emits while it closes reaches the slots of an
    // object being destroyed.
    m_port->disconnect(this);
    if (m_port->isOpen())
        m_port->close();
}

void DconLine::fillPortsParameters(const PortGroup &group)
{
    static const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (int rate : rates)
        group.baudRate->addItem(QString::number(rate), rate);
    // Added without item data on purpose: an entry with no data is what the handler below and
    // baudRateOf recognise as a typed rate.
    group.baudRate->addItem(QStringLiteral("Custom"));
    group.baudRate->setInsertPolicy(QComboBox::NoInsert);
    // Under "Custom" a baud rate is typed.
    QComboBox *baud = group.baudRate;
    QObject::connect(baud, QOverload<int>::of(&QComboBox::currentIndexChanged), baud, [baud](int index) {
        const bool custom = index >= 0 && !baud->itemData(index).isValid();
        // Choosing the same kind of entry again must not reach clearEditText, which would erase a
        // rate already typed.
        if (custom == baud->isEditable())
            return;
        baud->setEditable(custom);
        if (custom) {
            // The default completer of an editable box would otherwise extend a typed 96 to the
            // listed 9600.
            baud->setCompleter(nullptr);
            baud->setValidator(new QIntValidator(1, 99999999, baud));
            baud->clearEditText();
        }
    });

    for (int bits = 5; bits <= 8; ++bits)
        group.dataBits->addItem(QString::number(bits), bits);
    // Positions 0 to 3 hold 5 to 8 bits, so this preselects 8.
    group.dataBits->setCurrentIndex(3);

    // The order of the parity and stop bit entries matters, because setPortSettings picks them by
    // position: 1 means Odd there, although the item's data is QSerialPort::OddParity, which is 3.
    // applyParameters uses the data, not the position.
    group.parity->addItem(QStringLiteral("None"), int(QSerialPort::NoParity));
    group.parity->addItem(QStringLiteral("Odd"), int(QSerialPort::OddParity));
    group.parity->addItem(QStringLiteral("Even"), int(QSerialPort::EvenParity));

    group.stopBits->addItem(QStringLiteral("нет"), int(QSerialPort::UnknownStopBits));
    group.stopBits->addItem(QStringLiteral("1"), int(QSerialPort::OneStop));
    group.stopBits->addItem(QStringLiteral("2"), int(QSerialPort::TwoStop));
    group.stopBits->addItem(QStringLiteral("1,5"), int(QSerialPort::OneAndHalfStop));
}

void DconLine::fillPortsInfo(const PortGroup &group)
{
    fillPortNameBox(group.portName, QStringLiteral("Custom"));
}

void DconLine::setPortSettings(const PortGroup &group, const ConnectSettings &settings)
{
    // A text that is not in the list leaves the present choice as it was: a saved rate of 14400
    // changes nothing here.
    const auto selectText = [](QComboBox *combo, const QString &text) {
        const int index = combo->findText(text);
        if (index >= 0)
            combo->setCurrentIndex(index);
    };
    const auto selectIndex = [](QComboBox *combo, const QVariant &value) {
        bool ok = false;
        const int index = value.toInt(&ok);
        if (ok && index >= 0 && index < combo->count())
            combo->setCurrentIndex(index);
    };
    selectText(group.portName, settings.NamePort);
    selectText(group.baudRate, settings.BaudRate.toString());
    selectText(group.dataBits, settings.DataBits.toString());
    selectIndex(group.parity, settings.Parity);
    selectIndex(group.stopBits, settings.Stop);
}

// Gives -1 for any rate that cannot be used: an empty text, letters, zero or a negative number. A
// listed entry answers from its data, a typed one from its trimmed text.
int DconLine::baudRateOf(const PortGroup &group)
{
    bool ok = false;
    const QVariant listed = group.baudRate->currentData();
    const int rate = listed.isValid() ? listed.toInt(&ok) : group.baudRate->currentText().trimmed().toInt(&ok);
    return ok && rate > 0 ? rate : -1;
}

void DconLine::setPortParam(const PortGroup &group)
{
    m_portName = group.portName->currentText();
    m_port->setPortName(m_portName);
    // A bad rate is not reported here: it stays in m_paramError, and the next open of the closed
    // port refuses with that text.
    applyParameters(group);
}

bool DconLine::applyParameters(const PortGroup &group)
{
    const int rate = baudRateOf(group);
    m_paramError = rate < 0 ? QStringLiteral("неверная скорость обмена \"%1\"").arg(group.baudRate->currentText())
                            : QString();
    bool ok = rate > 0 && m_port->setBaudRate(rate, QSerialPort::AllDirections);
    // The setter stands before "&& ok" so that it runs even when an earlier one failed; with the
    // order reversed, a bad rate would leave the remaining parameters unset.
    ok = m_port->setDataBits(QSerialPort::DataBits(group.dataBits->currentData().toInt())) && ok;
    ok = m_port->setParity(QSerialPort::Parity(group.parity->currentData().toInt())) && ok;
    ok = m_port->setStopBits(QSerialPort::StopBits(group.stopBits->currentData().toInt())) && ok;
    return ok;
}

void DconLine::followPortGroup(const PortGroup &group)
{
    // The group is captured by value, since this runs long after the caller's reference may have
    // ended; the boxes it points to must still exist then.
    const auto apply = [this, group] {
        if (!m_port->isOpen())
            return;   // taken at the next open
        const PortGroup g = group;
        if (applyParameters(g)) {
            emit settingsNote(QStringLiteral("Параметры порта: %1, %2, %3, %4")
                                  .arg(baudRateOf(g))
                                  .arg(g.dataBits->currentText(), g.parity->currentText(), g.stopBits->currentText()));
        } else {
            // An empty m_paramError means the rate itself was readable and the port refused a
            // parameter, so the reason comes from the port.
            if (m_paramError.isEmpty())
                qDebug() << "port parameters:" << m_port->errorString();
            emit settingsNote(QStringLiteral("Параметры порта не применены: ")
                              + (m_paramError.isEmpty() ? failureText(QStringLiteral("не принял их"))
                                                        : m_paramError));
        }
        emit settingsChanged();
    };
    const QList<QComboBox *> parameters{group.baudRate, group.dataBits, group.parity, group.stopBits};
    for (QComboBox *combo : parameters)
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, apply);
    // A typed baud rate applies once typed.
    connect(group.baudRate, &QComboBox::currentTextChanged, this, [this, group] {
        // Unusable text is passed over without calling applyParameters, so an open port keeps its
        // rate and m_paramError is not set while the user is still typing.
        if (m_port->isOpen() && !group.baudRate->currentData().isValid() && group.baudRate->isEditable()
            && baudRateOf(group) > 0)
            applyParameters(group);
    });
    connect(group.portName, &QComboBox::currentTextChanged, this, [this](const QString &name) {
        if (m_port->isOpen() && name != m_portName && !name.isEmpty())
            emit settingsNote(QStringLiteral("Открыт порт %1: порт %2 откроется после его закрытия").arg(m_portName, name));
    });
}

QString DconLine::portName() const
{
    return m_portName;
}

void DconLine::setPortName(const QString &name)
{
    m_portName = name;
    m_port->setPortName(name);
}

bool DconLine::open()
{
    // An open line is left entirely as it is, including a wait in progress and half an answer in
    // the buffer.
    if (m_port->isOpen())
        return true;
    // Remains of an earlier session would otherwise be joined to the front of the first new
    // answer.
    m_readBuffer.clear();
    m_skipping = false;
    m_answerTimer.stop();
    stopWaiting();
    m_openError.clear();
    if (!m_paramError.isEmpty()) {
        m_openError = m_paramError;
        return false;
    }
    if (m_portName.isEmpty()) {   // "Custom" with nothing typed
        m_openError = QStringLiteral("не указано имя порта");
        return false;
    }
    if (m_port->open(QIODevice::ReadWrite))
        return true;
    qDebug() << "open" << m_port->portName() << m_port->errorString();
    m_openError = failureText(QStringLiteral("не открывается"));
    return false;
}

// True only when the port was open. A wait in progress ends silently: noAnswer is not emitted for
// it.
bool DconLine::close()
{
    m_answerTimer.stop();
    m_readBuffer.clear();
    m_skipping = false;
    stopWaiting();
    if (!m_port->isOpen())
        return false;
    m_port->close();
    return true;
}

bool DconLine::isOpen() const
{
    return m_port->isOpen();
}

QString DconLine::failureText(const QString &otherwise) const
{
    return QStringLiteral("порт %1 ").arg(m_portName) + serialPortFailure(m_port->error(), otherwise);
}

// The reason kept by a failed open comes before the port's own text, because a missing name or a
// bad rate never reaches the port.
QString DconLine::errorString() const
{
    return m_openError.isEmpty() ? m_port->errorString() : m_openError;
}

bool DconLine::send(const QString &com)
{
    if (!m_port->isOpen())
        return false;
    // Remembered for onReadData, where a mark followed by this address is preferred as the start
    // of the answer. It is -1 for a command without a readable address, and then the first usable
    // mark is taken.
    m_asked = addressOf(com);
    return m_port->write(com.toUtf8() + '\r') >= 0;
}

// Only one wait exists at a time: a new command drops the earlier one without noAnswer. The window
// starts only after a successful send, so a false result never leads to noAnswer later.
bool DconLine::ask(const QString &com, int windowMs)
{
    stopWaiting();
    if (!send(com))
        return false;
    m_waiting = true;
    m_waitTimer.start(qMax(1, windowMs));
    return true;
}

void DconLine::endWait()
{
    stopWaiting();
}

void DconLine::stopWaiting()
{
    m_waiting = false;
    m_windowPassed = false;
    m_waitTimer.stop();
}

void DconLine::onWaitTimeout()
{
    if (!m_waiting)
        return;
    // Only noted here, because part of an answer may already be in the buffer. With a window of
    // 1000 ms and the first bytes at 990 ms, nothing is given up at 1000 ms; the end of that
    // answer, or its own timeout, decides.
    m_windowPassed = true;
    giveUpPassedWait();
}

void DconLine::giveUpPassedWait()
{
    if (!m_waiting || !m_windowPassed || !m_readBuffer.isEmpty())
        return;
    // Stopped before the signal, so that a handler may call ask at once without its new wait being
    // cancelled here.
    stopWaiting();
    emit noAnswer();
}

// One pass over what came, whatever its size (takeAnswers).
void DconLine::onReadData()
{
    const QByteArray bytes = m_port->readAll();
    // The callback returns false once a handler has closed the line, which ends the pass and drops
    // the remaining bytes. The address asked is passed by value, so a command sent by a handler
    // does not change how the rest of these bytes is judged.
    const bool open = takeAnswers(m_readBuffer, m_skipping, bytes, [this](const Answer &answer) {
        if (answer.overlong) {
            emit answerTimedOut(answer.text);
        } else {
            m_answerTimer.stop();
            if (!answer.noise.isEmpty())
                emit noiseReceived(answer.noise);
            // The noise handler may have closed the line, and its answer must not follow then.
            if (!m_port->isOpen())
                return false;
            if (!answer.text.isEmpty())
                emit answerReceived(answer.text);
        }
        if (!m_port->isOpen())
            return false;   // a handler closed the line
        // Comes after the answer's handler, which has had its chance to call endWait; a wait still
        // standing with its window passed ends here.
        giveUpPassedWait();
        return true;
    }, m_asked);
    if (!open)
        return;
    // Anything unfinished, an overlong answer's tail included, restarts the silence timer with
    // each read.
    if (m_readBuffer.isEmpty() && !m_skipping)
        m_answerTimer.stop();
    else
        m_answerTimer.start();
}

// The buffer and the skipping flag carry over between calls, so "!01" in one read and "7018" with
// its carriage return in the next give the single answer "!017018". On entry to each round the
// buffer is shorter than MaxAnswerBytes, which guarantees progress.
bool DconLine::takeAnswers(QByteArray &buffer, bool &skipping, const QByteArray &bytes,
                           const std::function<bool(const Answer &)> &take, int asked)
{
    int from = 0;
    Answer answer;
    while (from < bytes.size()) {
        if (skipping) {
            // The tail of an overlong answer is thrown away up to its carriage return, or up to
            // the silence timeout if none comes.
            const int cr = bytes.indexOf('\r', from);
            if (cr < 0)
                break;
            skipping = false;
            from = cr + 1;
            continue;
        }
        // Allows only as many bytes as the buffer can still hold. A carriage return found at or
        // beyond this point does not count, so the longest answer accepted has MaxAnswerBytes - 1
        // bytes before it.
        const int end = int(qMin(qint64(bytes.size()), qint64(from) + MaxAnswerBytes - buffer.size()));
        if (takeAnswer(buffer, bytes, from, end, &answer, asked)) {
            if (!take(answer))
                return false;
        } else if (buffer.size() >= MaxAnswerBytes) {
            skipping = true;
            Answer overlong;
            overlong.text = bufferText(buffer);
            overlong.overlong = true;
            buffer.clear();
            if (!take(overlong))
                return false;
        }
    }
    return true;
}

// The first character is not examined, so commands and answers are read alike: "$0AM" gives 10,
// while "!1" is too short and gives -1.
int DconLine::addressOf(const QString &text)
{
    const auto isHexDigit = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
               || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    };
    if (text.size() < 3 || !isHexDigit(text.at(1)) || !isHexDigit(text.at(2)))
        return -1;
    return int(hexToUInt(text.mid(1, 2)));
}

QString DconLine::noAnswerText(const QString &com)
{
    const int id = addressOf(com);
    if (id < 0)
        return QStringLiteral("Нет ответа на ") + com;
    return QStringLiteral("Модуль %1: нет ответа на %2").arg(toHex(quint32(id), 2), com);
}

bool DconLine::takeAnswer(QByteArray &buffer, const QByteArray &bytes, int &from, int end, Answer *answer,
                          int asked)
{
    const int cr = bytes.indexOf('\r', from);
    if (cr < 0 || cr >= end) {
        buffer.append(bytes.constData() + from, end - from);
        from = end;
        return false;
    }
    buffer.append(bytes.constData() + from, cr - from);
    from = cr + 1;
    *answer = splitLine(buffer, asked);
    // Emptied before any handler runs, since giveUpPassedWait takes a buffer with bytes in it for
    // an answer still arriving.
    buffer.clear();
    return true;
}

namespace {

bool isMark(char c)
{
    return c == '!' || c == '?' || c == '>';
}

bool isControl(char c)
{
    // Where char is signed, bytes from 0x80 up are negative; without the first test the parts of a
    // UTF-8 character would count as control characters.
    return (c >= 0 && c < 0x20) || c == 0x7F;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// Finds where the answer starts behind line noise. For "?5!017018" with address 1 asked, the "?"
// is only remembered as first, and the "!" at position 2 is returned because 01 follows it. With
// address 3 asked nothing matches and position 0 is returned; without any mark the result is -1.
int DconLine::answerMark(const QByteArray &line, int asked)
{
    int first = -1;
    for (int i = 0; i < line.size(); ++i) {
        if (!isMark(line.at(i)) || (i + 1 < line.size() && isMark(line.at(i + 1))))
            continue;   // no mark, or one that only comes before another
        if (asked < 0)
            return i;
        if (first < 0)
            first = i;
        if (i + 2 < line.size()) {
            const int high = hexDigit(line.at(i + 1));
            const int low = hexDigit(line.at(i + 2));
            if (high >= 0 && low >= 0 && high * 16 + low == asked)
                return i;
        }
    }
    return first;
}

DconLine::Answer DconLine::splitLine(const QByteArray &line, int asked)
{
    Answer answer;
    const int mark = answerMark(line, asked);
    if (mark < 0) {
        // The carriage return was cut off by takeAnswer and is put back, so the noise shows the
        // bytes as they came. The text stays empty, and onReadData then emits no answer.
        answer.noise = line + '\r';
        return answer;
    }
    answer.noise = line.left(mark);
    QByteArray text;
    text.reserve(line.size() - mark);
    // Control characters within the answer move to the noise, so that a stray zero byte spoils
    // neither the address nor the checksum.
    for (int i = mark; i < line.size(); ++i) {
        if (isControl(line.at(i)))
            answer.noise += line.at(i);
        else
            text += line.at(i);
    }
    answer.text = QString::fromUtf8(text);
    return answer;
}

QString DconLine::hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The low byte of the sum of the characters, in two hexadecimal digits: "!017018" adds up to 338,
// or 0x152, which gives "52".
QString DconLine::checksumOf(const QString &text)
{
    quint32 sum = 0;
    for (const char c : text.toUtf8())
        sum += quint8(c);
    return toHex(sum & 0xFF, 2);
}

// With a known plainSize, exactly two extra characters must be a checksum, so a mismatch is Bad:
// "!0199" for a plain size of 3 should end in 82. With a negative plainSize the last two
// characters may belong to the text, and a mismatch is only None. The text is shortened only for
// Good.
DconLine::Checksum DconLine::takeChecksum(QString &text, int plainSize)
{
    const int size = int(text.size());
    if (plainSize >= 0 && size != plainSize + 2)
        return Checksum::None;
    if (size < (plainSize < 0 ? 5 : 2))
        return Checksum::None;   // a name answer keeps its mark and address
    const QString body = text.left(size - 2);
    if (text.right(2) == checksumOf(body)) {
        text = body;
        return Checksum::Good;
    }
    return plainSize >= 0 ? Checksum::Bad : Checksum::None;
}

// "!01701852" gives WithChecksum and the name "7018". "!017018" gives Check, since 18 is not the
// checksum of "!0170" but could be a damaged one; the name is still filled in whole. "!01M-X" is
// Plain, as its end cannot be a checksum. For NotName the name is left untouched.
DconLine::NameAnswer DconLine::takeName(const QString &answer, QString *name)
{
    // "!AA" and at least one character of the name.
    if (!answer.startsWith(QLatin1Char('!')) || addressOf(answer) < 0)
        return NameAnswer::NotName;
    QString plain = answer;
    if (takeChecksum(plain) == Checksum::Good) {
        *name = plain.mid(3);
        return NameAnswer::WithChecksum;
    }
    *name = answer.mid(3);
    static const QRegularExpression hexPair(QStringLiteral("[0-9A-Fa-f]{2}$"));
    return answer.size() >= 5 && hexPair.match(answer).hasMatch() ? NameAnswer::Check : NameAnswer::Plain;
}

// True lets the caller list the name; the told text is set only for false. "400600" has flags 0x00
// and passes, "400640" has bit 6 set and does not.
bool DconLine::nameCheckTaken(int id, const QString &answer, const QString &config, bool withChecksum,
                              QString *told)
{
    // Bit 6 of the configuration's FF: the module works with checksums.
    const int checksumFlag = 0x40;
    bool ok = false;
    const int flags = config.right(2).toInt(&ok, 16);
    if (!isConfig(config) || !ok) {
        *told = nameNotTakenText(id, answer, QStringLiteral("конфигурация не распознана (%1)").arg(config));
        return false;
    }
    // A module using checksums would have ended its name answer with a right one, so the two
    // digits there are a damaged checksum. A configuration answer that carried a checksum itself
    // proves the same as the flag.
    if (withChecksum || (flags & checksumFlag)) {
        *told = QStringLiteral("Модуль %1: неверная контрольная сумма в ответе на имя (%2), не принят")
                    .arg(toHex(quint32(id), 2), answer);
        return false;
    }
    return true;
}

QString DconLine::nameNotTakenText(int id, const QString &answer, const QString &why)
{
    return QStringLiteral("Модуль %1: ответ на имя (%2) не принят: режим контрольной суммы не узнан, %3")
        .arg(toHex(quint32(id), 2), answer, why);
}

bool DconLine::isConfig(const QString &text)
{
    // Exactly six digits: a checksum must be taken off before this test, or eight digits fail it.
    static const QRegularExpression sixHex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    return sixHex.match(text).hasMatch();
}

void DconLine::onError(QSerialPort::SerialPortError error)
{
    // Other errors, such as a failed open, are left to the calls that caused them and do not close
    // the line.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    if (!m_port->isOpen())
        return;
    qDebug() << "port lost:" << m_port->errorString();
    // Built before close, so that it describes the error that has just come.
    const QString reason = failureText(QStringLiteral("неисправен"));
    close();
    // Sent last, when the line is closed and its wait is cleared, so a handler finds a settled
    // state and may open the port again.
    emit portLost(reason);
}

void DconLine::onAnswerTimeout()
{
    // The end of an answer given up as too long: it has been said.
    if (m_readBuffer.isEmpty() && m_skipping) {
        // Silence ends the tail as a carriage return would; the next byte begins a new answer.
        m_skipping = false;
        return;
    }
    const QString text = bufferText(m_readBuffer);
    // Cleared before the signal and before giveUpPassedWait, which would otherwise see an answer
    // still arriving and keep the wait forever.
    m_readBuffer.clear();
    emit answerTimedOut(text);
    giveUpPassedWait();
}

QString DconLine::bufferText(const QByteArray &bytes)
{
    // A copy, because replace works in place; zero bytes are dropped from the text, so 21 00 30
    // reads as "!0".
    QByteArray text = bytes;
    return QString::fromUtf8(text.replace('\0', QByteArray()));
}
