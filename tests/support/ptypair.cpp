/*
 * Keeps a socat child process running that links two raw pseudo-terminals to each other. open()
 * ends an earlier process, starts a new one and polls until both links exist; each way it can fail
 * leaves a text for errorString() and no process running. close() may be called at any time, and
 * the destructor relies on it to end the process before the link folder goes.
 */
#include "ptypair.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtDebug>

PtyPair::PtyPair() = default;

PtyPair::~PtyPair()
{
    close();
}

bool PtyPair::open()
{
    close();
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the pty links");
        return false;
    }
    m_socat = new QProcess;
    m_socat->setProgram(QStringLiteral(SOCAT_PATH));
    m_socat->setArguments({QStringLiteral("-d"), QStringLiteral("-d"),
                           QStringLiteral("pty,raw,echo=0,link=") + programEnd(),
                           QStringLiteral("pty,raw,echo=0,link=") + simEnd()});
    // Merged so that readAll() in the failure text below also returns what socat wrote to its
    // error output.
    m_socat->setProcessChannelMode(QProcess::MergedChannels);
    m_socat->start(QIODevice::ReadOnly);
    if (!m_socat->waitForStarted(10000)) {
        m_error = QStringLiteral("socat did not start: ") + m_socat->errorString();
        qWarning().noquote() << m_error;
        close();
        return false;
    }
    QDeadlineTimer deadline(15000);
    // A started process has not made its links yet. The loop looks again after new output or 50
    // ms, and gives up once socat ends or 15 s are over.
    while (!(QFileInfo::exists(programEnd()) && QFileInfo::exists(simEnd()))) {
        if (m_socat->state() != QProcess::Running || deadline.hasExpired()) {
            m_error = QStringLiteral("socat made no pty pair: ")
                      + QString::fromLocal8Bit(m_socat->readAll()).trimmed();
            qWarning().noquote() << m_error;
            close();
            return false;
        }
        m_socat->waitForReadyRead(50);
    }
    return true;
}

void PtyPair::close()
{
    if (!m_socat)
        return;
    if (m_socat->state() != QProcess::NotRunning) {
        m_socat->terminate();
        if (!m_socat->waitForFinished(5000)) {
            m_socat->kill();
            m_socat->waitForFinished(5000);
        }
    }
    delete m_socat;
    m_socat = nullptr;
}

QString PtyPair::programEnd() const
{
    return m_dir.filePath(QStringLiteral("ttyUSB-program"));
}

QString PtyPair::simEnd() const
{
    return m_dir.filePath(QStringLiteral("ttyUSB-sim"));
}

QString PtyPair::errorString() const
{
    return m_error;
}
