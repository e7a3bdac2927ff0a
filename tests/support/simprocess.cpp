/*
 * Runs the simulator as a child process and talks to it over three channels: its standard output
 * tells when it is ready and answers commands, its standard input takes the commands, and a log
 * file holds the requests it got. Both public start functions go through start(), which ends a
 * previous run first. The request functions parse the log file anew on each call, from m_logOffset
 * on, and do not need the process to be running. The waits here block without the test's event
 * loop.
 */
#include "simprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtDebug>

namespace {
// How long the simulator may take to start and say it is ready: a profile
// of many units takes a while to load on a loaded machine; the wait ends
// as soon as it is ready.
const int StartTimeoutMs = 60000;
}

SimProcess::SimProcess(QObject *parent)
    : QObject(parent)
{
    // Each start uses this same path, which is why start() removes the file first.
    m_logPath = m_logDir.filePath(QStringLiteral("kxsim.log"));
}

SimProcess::~SimProcess()
{
    // The process has to end before the members go, as m_logDir removes the folder with the log in
    // it.
    stop();
}

QString SimProcess::executablePath()
{
    return QStringLiteral(KXSIM_PATH);
}

bool SimProcess::startTcp(const QString &profilePath)
{
    // Port 0 lets the system choose. The empty second argument tells start() to expect a port
    // number in the ready line instead of a fixed word.
    return start({QStringLiteral("--tcp"), QStringLiteral("0"),
                  QStringLiteral("--profile"), profilePath},
                 QString());
}

bool SimProcess::startRtu(const QString &profilePath, const QString &device, int baud, char parity)
{
    return start({QStringLiteral("--rtu"), device,
                  QStringLiteral("--baud"), QString::number(baud),
                  QStringLiteral("--parity"), QString(QLatin1Char(parity)),
                  QStringLiteral("--profile"), profilePath},
                 QStringLiteral("rtu"));
}

// Gives true only once the simulator has reported ready. On failure the process is stopped, the
// reason is in m_error, and it is also printed as a warning.
bool SimProcess::start(const QStringList &arguments, const QString &expectedReady)
{
    stop();
    m_error.clear();
    m_port = 0;
    // The new log begins at its first byte; an offset kept from an earlier clearLog() would hide
    // the first requests.
    m_logOffset = 0;
    if (!m_logDir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the log");
        return false;
    }
    QFile::remove(m_logPath);

    m_process = new QProcess(this);
    m_process->setProgram(executablePath());
    m_process->setArguments(QStringList(arguments) << QStringLiteral("--log") << m_logPath);
    // Keeps error output out of standard output, where it could be taken for the ready line or an
    // answer, and lets it be read by itself for m_error.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QIODevice::ReadWrite);
    if (!m_process->waitForStarted(StartTimeoutMs)) {
        m_error = QStringLiteral("kxsim did not start: ") + m_process->errorString();
        // The error text is taken before stop(), which deletes m_process.
        stop();
        qWarning().noquote() << m_error;
        return false;
    }

    // The first line on stdout is "LISTENING <port>" or "LISTENING rtu".
    QDeadlineTimer deadline(StartTimeoutMs);
    QByteArray line;
    // Waiting in slices of 100 ms lets the loop notice early that the process has ended, without
    // sitting out the whole deadline.
    while (!m_process->canReadLine()) {
        if (m_process->state() != QProcess::Running || deadline.hasExpired()) {
            // Gives a process that is just ending up to a second to finish, so that its last error
            // output can go into the message.
            m_process->waitForFinished(1000);
            m_error = QStringLiteral("kxsim did not get ready: ")
                      + QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
            stop();
            qWarning().noquote() << m_error;
            return false;
        }
        m_process->waitForReadyRead(100);
    }
    line = m_process->readLine().trimmed();
    const QList<QByteArray> words = line.split(' ');
    bool ok = words.size() == 2 && words.at(0) == "LISTENING";
    if (ok) {
        if (expectedReady.isEmpty()) {
            const uint port = words.at(1).toUInt(&ok);
            // Port 0 and numbers over 65535 are refused, so "LISTENING 70000" fails the start and
            // m_port stays 0.
            ok = ok && port > 0 && port <= 0xffff;
            m_port = ok ? quint16(port) : 0;
        } else {
            ok = QString::fromLatin1(words.at(1)) == expectedReady;
        }
    }
    if (!ok) {
        m_error = QStringLiteral("kxsim said: ") + QString::fromLocal8Bit(line);
        stop();
        qWarning().noquote() << m_error;
        return false;
    }
    return true;
}

bool SimProcess::setRegisters(int unit, const QString &bank, int address, const QVector<int> &values)
{
    QStringList texts;
    for (int v : values)
        texts << QString::number(v);
    // For unit 3, bank "holding", address 512 and values 5 and 0 this makes "set 3 holding 512
    // 5,0".
    const QString line = QStringLiteral("set %1 %2 %3 %4")
                             .arg(unit).arg(bank).arg(address).arg(texts.join(QLatin1Char(',')));
    const QString answer = command(line);
    if (answer == QLatin1String("OK"))
        return true;
    // An empty answer means that command() failed and has already set m_error, so its reason is
    // kept.
    if (!answer.isEmpty())
        m_error = QStringLiteral("kxsim refused \"%1\": %2").arg(line, answer);
    return false;
}

// Takes the next line on standard output as the answer, so `line` must be a single command that
// gets a single line back. Blocks until that line is there, the process ends or the deadline
// passes.
QString SimProcess::command(const QString &line)
{
    if (!isRunning()) {
        m_error = QStringLiteral("kxsim is not running");
        return QString();
    }
    m_process->write(line.toUtf8() + '\n');
    QDeadlineTimer deadline(StartTimeoutMs);
    while (!m_process->canReadLine()) {
        if (m_process->state() != QProcess::Running || deadline.hasExpired()) {
            m_error = QStringLiteral("kxsim did not answer: ") + line;
            return QString();
        }
        // Also writes what is still buffered.
        m_process->waitForReadyRead(100);
    }
    return QString::fromUtf8(m_process->readLine()).trimmed();
}

quint16 SimProcess::port() const
{
    return m_port;
}

bool SimProcess::isRunning() const
{
    // m_process is null before the first start and after stop().
    return m_process && m_process->state() == QProcess::Running;
}

QString SimProcess::errorString() const
{
    return m_error;
}

QStringList SimProcess::logLines() const
{
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (!file.seek(m_logOffset))
        return {};
    QStringList lines;
    // Only whole lines: the simulator might be half way through one.
    const QByteArray data = file.readAll();
    // Cutting before the last newline also keeps split() from adding an empty line at the end:
    // "A\nB\nC" gives "A" and "B", and C waits for a later call.
    const int end = data.lastIndexOf('\n');
    if (end < 0)
        return {};
    for (const QByteArray &l : data.left(end).split('\n'))
        lines << QString::fromUtf8(l);
    return lines;
}

QList<SimRequest> SimProcess::requests() const
{
    // REQ unit=3 fn=16 addr=512 count=2 values=5,0 [tid=9] [-> outcome]
    static const QRegularExpression re(QStringLiteral(
        "^REQ unit=(\\d+) fn=(\\d+) addr=(\\d+) count=(\\d+)(?: values=([0-9,]*))?(?: tid=(\\d+))?(?: -> (\\S+))?$"));
    QList<SimRequest> result;
    for (const QString &line : logLines()) {
        const QRegularExpressionMatch m = re.match(line);
        // Log lines of another form are skipped, not treated as errors.
        if (!m.hasMatch())
            continue;
        SimRequest r;
        r.unit = m.captured(1).toInt();
        r.function = m.captured(2).toInt();
        r.address = m.captured(3).toInt();
        r.count = m.captured(4).toInt();
        const QString values = m.captured(5);
        // Splitting an empty string would give one empty part, which would turn up as a written
        // value of 0.
        if (!values.isEmpty()) {
            for (const QString &v : values.split(QLatin1Char(',')))
                r.values << quint16(v.toUInt());
        }
        if (!m.captured(6).isEmpty())
            r.transaction = m.captured(6).toInt();
        // Empty when the line has no "->" part, which stands for a normal answer.
        r.outcome = m.captured(7);
        result << r;
    }
    return result;
}

QList<SimRequest> SimProcess::requests(const QList<int> &functions) const
{
    QList<SimRequest> found;
    for (const SimRequest &r : requests()) {
        if (functions.contains(r.function))
            found << r;
    }
    return found;
}

void SimProcess::clearLog()
{
    // Up to the end of the last whole line: a line the simulator has only
    // half written still counts as new.
    QFile file(m_logPath);
    // The offset counts from the start of the file, which is itself left untouched. "A\nB" gives
    // 2, the start of B; with no newline yet, -1 + 1 gives 0.
    m_logOffset = file.open(QIODevice::ReadOnly) ? file.readAll().lastIndexOf('\n') + 1 : 0;
}

// Asks the process to end, and kills it if it has not done so within 5 seconds. Does nothing when
// there is no process, so it can be called repeatedly. The log file stays, so requests() still
// works afterwards.
void SimProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    delete m_process;
    m_process = nullptr;
}

QString SimProcess::writeProfile(const QString &dir, const QJsonObject &profile)
{
    QDir().mkpath(dir);
    // The XXXXXX is replaced by a unique part. Without setAutoRemove(false) the file would vanish
    // when this function returns, before a simulator could load it.
    QTemporaryFile file(QDir(dir).filePath(QStringLiteral("profile-XXXXXX.json")));
    file.setAutoRemove(false);
    if (!file.open()) {
        qWarning() << "cannot write a simulator profile into" << dir;
        return QString();
    }
    file.write(QJsonDocument(profile).toJson());
    file.close();
    return file.fileName();
}
