#include "downloader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

#include "updatechecks.h"
#include "updatelocation.h"

namespace {

// What is read of a reply at a time, and what it may hold unread.
constexpr qint64 ChunkBytes = 64 * 1024;
// How often progress is told while bytes arrive, and while none do.
constexpr qint64 ProgressMs = 100;
constexpr int TickMs = 1000;
// What the rate of a download is taken over.
constexpr qint64 RateWindowMs = 5000;

// The server's status, in words, after its number.
QString httpStatusText(int status)
{
    switch (status) {
    case 400: return QStringLiteral("неверный запрос");
    case 401: return QStringLiteral("нужна авторизация");
    case 403: return QStringLiteral("доступ запрещён");
    case 404: return QStringLiteral("файл не найден");
    case 408: return QStringLiteral("сервер не дождался запроса");
    case 410: return QStringLiteral("файл удалён");
    case 429: return QStringLiteral("слишком много запросов");
    case 500: return QStringLiteral("внутренняя ошибка сервера");
    case 502: return QStringLiteral("ошибка шлюза");
    case 503: return QStringLiteral("сервер временно недоступен");
    case 504: return QStringLiteral("шлюз не дождался ответа сервера");
    default: break;
    }
    if (status >= 500)
        return QStringLiteral("ошибка сервера");
    if (status >= 400)
        return QStringLiteral("запрос отклонён");
    return QStringLiteral("неожиданный ответ");
}

// What went wrong on the way, when the server gave no status of its own.
QString networkErrorText(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("сервер отказал в соединении");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("сервер закрыл соединение до конца передачи");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("сервер не найден");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("сервер не отвечает");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("не удалось установить защищённое соединение");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("сеть недоступна");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("недопустимая переадресация");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("ошибка прокси-сервера");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("ошибка протокола");
    default:
        return QStringLiteral("ошибка сети (код %1)").arg(int(error));
    }
}

// Seconds as the user reads them: "30 с", "0.4 с".
QString secondsText(int ms)
{
    return (ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'g', 3))
            + QStringLiteral(" с");
}

} // namespace

Downloader::Downloader(QObject *parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
    , stallTimer(new QTimer(this))
    , ticker(new QTimer(this))
{
    connect(manager, &QNetworkAccessManager::finished, this, &Downloader::onReply);
    stallTimer->setSingleShot(true);
    connect(stallTimer, &QTimer::timeout, this, [this] {
        if (!pending)
            return;
        stalled = true;
        pending->abort();
    });
    ticker->setInterval(TickMs);
    connect(ticker, &QTimer::timeout, this, &Downloader::tellProgress);
}

// A download cut off by the end leaves no temporary file behind.
Downloader::~Downloader() = default;

void Downloader::setUrl(const QString &u)
{
    url = u;
}

void Downloader::setFileName(const QString &name)
{
    fileName = name;
}

void Downloader::setSha256(const QString &hash)
{
    sha256 = hash;
}

void Downloader::setSizeLimit(qint64 bytes)
{
    sizeLimit = bytes;
}

void Downloader::setKeepBody(bool keep)
{
    keepBody = keep;
}

void Downloader::setStallTimeout(int ms)
{
    stallMs = ms;
}

int Downloader::stallTimeout() const
{
    return stallMs;
}

bool Downloader::isBusy() const
{
    return !pending.isNull();
}

double Downloader::bytesPerSecond() const
{
    if (!pending || samples.isEmpty())
        return -1;
    const qint64 now = sinceStart.elapsed();
    const QPair<qint64, qint64> &first = samples.first();
    if (now - first.first < 1000)
        return -1;
    return double(received - first.second) * 1000.0 / double(now - first.first);
}

qint64 Downloader::idleMs() const
{
    return pending ? sinceStart.elapsed() - lastHeardMs : 0;
}

QString Downloader::qtErrorText() const
{
    return qtError;
}

QByteArray Downloader::data() const
{
    return body;
}

bool Downloader::getData()
{
    if (isBusy())
        return false;
    const QUrl address = QUrl::fromEncoded(url.toLocal8Bit(), QUrl::TolerantMode);
    const QString refusal = updateAddressRefusal(address);
    if (!refusal.isEmpty()) {
        emit showStatus(QStringLiteral("Ошибка: ") + refusal);
        return false;
    }
    if (!isBareFileName(fileName)) {
        emit showStatus(QStringLiteral("Ошибка: недопустимое имя файла %1").arg(fileName));
        return false;
    }

    QNetworkRequest request(address);
    // Every redirect is checked, so a download never leaves https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    emit showStatus(address.toString());
    pendingAddress = address.toString();
    redirectRefusal.clear();
    pendingName = fileName;
    pendingSha256 = sha256;
    pendingLimit = sizeLimit;
    pendingKeep = keepBody && sizeLimit > 0;
    received = 0;
    hash.reset();
    target.reset();
    arriving.clear();
    failure.clear();
    cancelled = false;
    body.clear();
    qtError.clear();
    stalled = false;
    announced = 0;
    sinceStart.start();
    lastHeardMs = 0;
    samples = {{0, 0}};
    sinceProgress.start();
    progressTold = false;
    QNetworkReply *reply = manager->get(request);
    pending = reply;
    // What arrives is taken at once: the reply buffers little.
    reply->setReadBufferSize(ChunkBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply == pending)
            heard();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != pending)
            return;
        heard();
        if (failure.isEmpty())
            take(reply);
    });
    stallTimer->start(stallMs);
    ticker->start();
    // The download is told from its first moment, before any byte.
    emit progress(0, 0);
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &to) {
        const QString why = updateAddressRefusal(to, true);
        if (why.isEmpty()) {
            emit reply->redirectAllowed();
        } else {
            redirectRefusal = why;
            reply->abort();
        }
    });
    return true;
}

// The body goes to a temporary file beside its name as it arrives, and
// into the hash; a body past the limit is cut off at once. Only a reply
// of the server's own (not its error page) is taken.
bool Downloader::take(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299))
        return true;
    announced = std::max<qint64>(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    const auto refuse = [this, reply](const QString &reason) {
        failure = reason;
        reply->abort();
        return false;
    };
    if (pendingLimit > 0 && announced > pendingLimit)
        return refuse(QStringLiteral("файл %1 больше %2 байт, загрузка прервана").arg(pendingName).arg(pendingLimit));
    if (!target) {
        QString error;
        if (!makeUpdateFolder(&error))
            return refuse(error);
        target = std::make_unique<QSaveFile>(updateFolder() + pendingName);
        if (!target->open(QIODevice::WriteOnly))
            return refuse(target->errorString());
    }
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(ChunkBytes);
        received += chunk.size();
        if (pendingLimit > 0 && received > pendingLimit)
            return refuse(QStringLiteral("файл %1 больше %2 байт, загрузка прервана").arg(pendingName).arg(pendingLimit));
        hash.addData(chunk);
        if (pendingKeep)
            arriving += chunk;
        if (target->write(chunk) != chunk.size())
            return refuse(target->errorString());
    }
    if (!progressTold || sinceProgress.hasExpired(ProgressMs) || (announced > 0 && received >= announced)) {
        progressTold = true;
        tellProgress();
    }
    return true;
}

void Downloader::heard()
{
    lastHeardMs = sinceStart.elapsed();
    stallTimer->start(stallMs);
}

void Downloader::tellProgress()
{
    if (!pending)
        return;
    sinceProgress.restart();
    const qint64 now = sinceStart.elapsed();
    if (samples.isEmpty() || now - samples.last().first >= ProgressMs)
        samples.append({now, received});
    // The oldest sample kept is the last one at least the window old.
    while (samples.size() > 1 && now - samples.at(1).first >= RateWindowMs)
        samples.removeFirst();
    emit progress(received, announced);
}

void Downloader::cancel()
{
    if (!pending)
        return;
    cancelled = true;
    pending->abort();
}

void Downloader::onReply(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != pending)
        return;
    pending = nullptr;
    stallTimer->stop();
    ticker->stop();

    if (cancelled) {
        target.reset();
        arriving.clear();
        emit showStatus(QStringLiteral("Загрузка %1 отменена").arg(pendingName));
        emit onFailed();
        return;
    }
    if (!failure.isEmpty()) {
        fail(failure);
        return;
    }
    if (!redirectRefusal.isEmpty()) {
        fail(redirectRefusal);
        return;
    }
    if (stalled) {
        fail(QStringLiteral("от сервера нет данных %1, загрузка %2 прервана; адрес %3")
                     .arg(secondsText(stallMs), pendingName, pendingAddress));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // The server's error status where it gave one, else what the
        // network said (a redirect followed by a failed connection to its
        // address leaves the redirect's status on the reply, which is no
        // failure); Qt's own words go only to the run log.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString why = status >= 400
                ? QStringLiteral("сервер ответил %1 (%2)").arg(status).arg(httpStatusText(status))
                : networkErrorText(reply->error());
        QString where = pendingAddress;
        if (reply->url().toString() != pendingAddress)
            where += QStringLiteral(", переадресован на ") + reply->url().toString();
        fail(QStringLiteral("загрузка %1 не удалась: %2; адрес %3").arg(pendingName, why, where), reply->errorString());
        return;
    }
    if (!take(reply)) {
        fail(failure);
        return;
    }
    // What is checked is what is saved: the bytes as they came.
    if (!pendingSha256.isEmpty()
        && QString::fromLatin1(hash.result().toHex()).compare(pendingSha256, Qt::CaseInsensitive) != 0) {
        emit sha256Mismatch();
        fail(QStringLiteral("контрольная сумма файла %1 не совпадает").arg(pendingName));
        return;
    }
    const std::unique_ptr<QSaveFile> file = std::move(target);
    if (!file->commit()) {
        fail(file->errorString());
        return;
    }
    body = arriving;
    arriving.clear();
    emit showStatus(QStringLiteral("Загрузка файла, ОК!"));
    emit onReady();
}

// Nothing is kept of a reply that failed: the temporary file goes.
void Downloader::fail(const QString &reason, const QString &qtText)
{
    target.reset();
    arriving.clear();
    qtError = qtText;
    emit showStatus(QStringLiteral("Ошибка: ") + reason);
    emit onFailed();
}
