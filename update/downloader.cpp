#include "downloader.h"

#include <QDir>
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

bool Downloader::isBusy() const
{
    return !pending.isNull();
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
    // Every redirect is checked like the address itself, so a download
    // never leaves https (or the local test server).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    emit showStatus(address.toString());
    redirectRefusal.clear();
    pendingName = fileName;
    QNetworkReply *reply = manager->get(request);
    pending = reply;
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        const QString why = updateAddressRefusal(target);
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
    const QString folder = updateFolder();
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("не удалось создать папку %1").arg(folder));
        return;
    }
    QSaveFile file(folder + pendingName);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(file.errorString());
        return;
    }
    file.write(reply->readAll());
    if (!file.commit()) {
        fail(file.errorString());
        return;
    }
    emit showStatus(QStringLiteral("Загрузка файла, ОК!"));
    emit onReady();
}

void Downloader::fail(const QString &reason)
{
    emit showStatus(QStringLiteral("Ошибка: ") + reason);
    emit onFailed();
}
