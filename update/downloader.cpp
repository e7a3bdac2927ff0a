#include "downloader.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include "updatechecks.h"
#include "updatelocation.h"

Downloader::Downloader(QObject *parent)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
{
    connect(manager, &QNetworkAccessManager::finished, this, &Downloader::onReply);
}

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
    body.clear();
    QNetworkReply *reply = manager->get(request);
    pending = reply;
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        const QString why = updateAddressRefusal(target, true);
        if (why.isEmpty()) {
            emit reply->redirectAllowed();
        } else {
            redirectRefusal = why;
            reply->abort();
        }
    });
    return true;
}

void Downloader::onReply(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != pending)
        return;
    pending = nullptr;

    if (!redirectRefusal.isEmpty()) {
        fail(redirectRefusal);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
        return;
    }
    // What is checked is what is saved: the bytes as they came.
    const QByteArray bytes = reply->readAll();
    if (!pendingSha256.isEmpty()) {
        const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        if (QString::fromLatin1(hash).compare(pendingSha256, Qt::CaseInsensitive) != 0) {
            emit sha256Mismatch();
            fail(QStringLiteral("контрольная сумма файла %1 не совпадает").arg(pendingName));
            return;
        }
    }
    QString error;
    if (!makeUpdateFolder(&error)) {
        fail(error);
        return;
    }
    QSaveFile file(updateFolder() + pendingName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        fail(file.errorString());
        return;
    }
    body = bytes;
    emit showStatus(QStringLiteral("Загрузка файла, ОК!"));
    emit onReady();
}

void Downloader::fail(const QString &reason)
{
    emit showStatus(QStringLiteral("Ошибка: ") + reason);
    emit onFailed();
}
