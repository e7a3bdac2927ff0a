#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

// One request as the simulator logged it. For reads `values` is empty; for
// writes it holds the written registers (or coils as 0/1).
struct SimRequest
{
    int unit = -1;
    int function = -1;
    int address = -1;
    int count = 0;
    QVector<quint16> values;
    QString outcome;   // "" = normal answer, else "exception:N", "silent", "unknown-unit"
    int transaction = -1;   // over TCP the transaction id, which a retry repeats
};

// A register bank of a profile, {"address": [values]}, from address -> values.
inline QJsonObject simBank(const QMap<int, QList<int>> &registers)
{
    QJsonObject bank;
    for (auto it = registers.constBegin(); it != registers.constEnd(); ++it) {
        QJsonArray values;
        for (int v : it.value())
            values << v;
        bank.insert(QString::number(it.key()), values);
    }
    return bank;
}

// Runs the module simulator kxsim as a child process for one test.
//
// Profile JSON (see README.md):
//   {"unknown_unit": "exception"|"silent",
//    "units": {"3": {"name": "KX-8AI",
//                    "holding": {"512": 3, "513": [5, 0, 0]},
//                    "input": {"0": [100, 200]},
//                    "coils": {"0": [1, 0]}, "discrete": {"0": [1]},
//                    "faults": [{"function": 3, "address": 200, "exception": 2},
//                               {"address": 512, "silent": true},
//                               {"address": 0, "delay_ms": 300}]}}}
//
// The simulator logs every request before it answers, so once a client got
// its reply the request is already in requests()/logLines().
//
// setRegisters() changes registers while the simulator runs, through its
// standard input ("set <unit> <bank> <address> <v1,v2,...>", answered "OK").
class SimProcess : public QObject
{
    Q_OBJECT
public:
    explicit SimProcess(QObject *parent = nullptr);
    ~SimProcess() override;

    // Modbus TCP on 127.0.0.1, port chosen by the system. Blocks until the
    // simulator listens (or failed; see errorString()).
    bool startTcp(const QString &profilePath);
    quint16 port() const;

    // Modbus RTU on a serial device (usually PtyPair::simEnd()), 8 data
    // bits, 1 stop bit. Blocks until the simulator has the device open.
    bool startRtu(const QString &profilePath, const QString &device,
                  int baud = 9600, char parity = 'N');

    // Changes registers of a running simulator: `bank` is "holding",
    // "input", "coils" or "discrete"; the values go to `address` onwards
    // (registers -32768..65535, bits 0 or 1). Waits until the simulator has
    // taken them, so the next request sees them. False, with errorString(),
    // when the simulator refused the change or did not answer.
    bool setRegisters(int unit, const QString &bank, int address, const QVector<int> &values);
    // Sends one line to the simulator's standard input and returns its
    // answer ("OK" or "ERR <reason>"); empty when none came.
    QString command(const QString &line);

    bool isRunning() const;
    QString errorString() const;

    // Requests logged since start (or the last clearLog()), oldest first.
    QList<SimRequest> requests() const;
    // The same, of the given function codes only.
    QList<SimRequest> requests(const QList<int> &functions) const;
    QStringList logLines() const;
    void clearLog();

    void stop();

    // Writes `profile` as a JSON file into `dir` and returns its path
    // (a new file name on every call).
    static QString writeProfile(const QString &dir, const QJsonObject &profile);
    static QString executablePath();

private:
    bool start(const QStringList &arguments, const QString &expectedReady);

    QProcess *m_process = nullptr;
    QTemporaryDir m_logDir;
    QString m_logPath;
    qint64 m_logOffset = 0;
    quint16 m_port = 0;
    QString m_error;
};
