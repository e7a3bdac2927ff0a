#include "downloader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include "updatechecks.h"
#include "updatelocation.h"

namespace {

// What is read of a reply at a time, and what it may hold unread.
constexpr qint64 ChunkBytes = 64 * 1024;
// How often progress is told while bytes arrive.
constexpr qint64 ProgressMs = 100;

} // namespace

Downloader::Downloader(QObject *parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
{
    connect(manager, &QNetworkAccessManager::finished, this, &Downloader::onReply);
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

bool Downloader::isBusy() const
{
    return !pending.isNull();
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
    sinceProgress.start();
    progressTold = false;
    emit progress(0, pendingLimit);
    QNetworkReply *reply = manager->get(request);
    pending = reply;
    // What arrives is taken at once: the reply buffers little.
    reply->setReadBufferSize(ChunkBytes);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == pending && failure.isEmpty())
            take(reply);
    });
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
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    const auto refuse = [this, reply](const QString &reason) {
        failure = reason;
        reply->abort();
        return false;
    };
    if (pendingLimit > 0 && announced > pendingLimit)
        return refuse(QStringLiteral("файл %1 больше %2 байт, загрузка прервана").arg(pendingName).arg(pendingLimit));
    const qint64 total = announced > 0 ? announced : pendingLimit;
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
    if (!progressTold || sinceProgress.hasExpired(ProgressMs) || (total > 0 && received >= total)) {
        progressTold = true;
        sinceProgress.restart();
        emit progress(received, total);
    }
    return true;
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
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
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
void Downloader::fail(const QString &reason)
{
    target.reset();
    arriving.clear();
    emit showStatus(QStringLiteral("Ошибка: ") + reason);
    emit onFailed();
}
