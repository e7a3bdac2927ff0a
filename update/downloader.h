#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches one file by an HTTP GET into the update folder (updateFolder()).
// One download at a time: the address and file name are taken when it
// starts, and a start while one is running is refused.
class Downloader : public QObject
{
    Q_OBJECT
public:
    explicit Downloader(QObject *parent = nullptr);

    void setUrl(const QString &url);
    void setFileName(const QString &name);

    // Whether a download is running.
    bool isBusy() const;

public slots:
    // Starts the download of the address and file name now in force.
    // Returns false, and sends nothing, when one is already running, when
    // the address is not https (or http to 127.0.0.1) or the file name is
    // not a plain name; the last two are shown as "Ошибка: " and the reason.
    bool getData();
    void onReply(QNetworkReply *reply);

signals:
    void showStatus(QString state);
    // The file has been saved.
    void onReady();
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
    QString redirectRefusal;
};
