#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches one file by an HTTP GET into the update folder (updateFolder()),
// which it makes with owner-only rights. One download at a time: the
// address, file name and expected SHA-256 are taken when it starts, and a
// start while one is running is refused. A body that does not have the
// expected SHA-256 is not saved.
class Downloader : public QObject
{
    Q_OBJECT
public:
    explicit Downloader(QObject *parent = nullptr);

    void setUrl(const QString &url);
    void setFileName(const QString &name);
    // The SHA-256 (64 hex digits, either case) the body must have to be
    // saved; an empty text checks nothing.
    void setSha256(const QString &hash);

    // Whether a download is running.
    bool isBusy() const;
    // The body of the last download, as it came; empty until one is saved.
    QByteArray data() const;

public slots:
    // Starts the download of the address and file name now in force.
    // Returns false, and sends nothing, when one is already running, when
    // the address may not be fetched (updateAddressRefusal) or when the
    // file name is not a plain name; the last two are shown as "Ошибка: "
    // and the reason.
    bool getData();
    void onReply(QNetworkReply *reply);

signals:
    void showStatus(QString state);
    // The file has been saved.
    void onReady();
    // The body did not have the expected SHA-256; its error and onFailed()
    // follow.
    void sha256Mismatch();
    // A started download ended without a saved file (its error has been
    // shown through showStatus).
    void onFailed();

private:
    void fail(const QString &reason);

    QString fileName;
    QString url;
    QNetworkAccessManager *manager;
    QPointer<QNetworkReply> pending;
    QString pendingName;
    QString sha256;
    QString pendingSha256;
    QByteArray body;
    QString redirectRefusal;
};
