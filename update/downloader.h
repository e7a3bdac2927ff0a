#pragma once

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;
class QTimer;

// Fetches one file by an HTTP GET into the update folder (updateFolder()),
// which it makes with owner-only rights. One download at a time: the
// address, file name, expected SHA-256 and size limit are taken when it
// starts, and a start while one is running is refused.
//
// The body is written to a temporary file beside its name as it arrives
// and hashed on the way, so memory stays small whatever its size; only a
// body that came whole, within the size limit and with the expected
// SHA-256 replaces the file. Of a refused, failed, stalled or cancelled
// reply nothing is kept. While it runs, progress() tells how far it is,
// at once when it starts, as bytes come and once a second when none do.
//
// A download on which nothing has arrived for StallMs (no answer to the
// request, or a body that stops coming) is ended with an error. One that
// goes on arriving, however slowly, runs until it is whole, refused or
// cancelled.
class Downloader : public QObject
{
    Q_OBJECT
public:
    // How long a download may go without a byte before it is ended.
    static constexpr int StallMs = 30000;

    explicit Downloader(QObject *parent = nullptr);
    ~Downloader() override;

    void setUrl(const QString &url);
    void setFileName(const QString &name);
    // The SHA-256 (64 hex digits, either case) the body must have to be
    // saved; an empty text checks nothing.
    void setSha256(const QString &hash);
    // The most bytes the body may have; a longer one is cut off and
    // refused as it arrives. 0: no limit.
    void setSizeLimit(qint64 bytes);
    // Whether the body is kept in memory as well as in its file (a small
    // one, such as the update description); only with a size limit.
    void setKeepBody(bool keep);

    // The time without a byte after which a download is ended (StallMs
    // unless a test shortens it).
    void setStallTimeout(int ms);
    int stallTimeout() const;

    // Whether a download is running.
    bool isBusy() const;
    // Of the running download: the bytes a second over the last few
    // seconds (-1 until a second has passed) and how long nothing has
    // arrived, in ms.
    double bytesPerSecond() const;
    qint64 idleMs() const;
    // Qt's own text of the last failure, for the run log (English); empty
    // when the failure was not the network's.
    QString qtErrorText() const;
    // The body of the last download kept in memory (setKeepBody, with a
    // size limit), as it came; empty until one is saved. Any other
    // download keeps its body only in its file.
    QByteArray data() const;

public slots:
    // Starts the download of the address and file name now in force.
    // Returns false, and sends nothing, when one is already running, when
    // the address may not be fetched (updateAddressRefusal) or when the
    // file name is not a plain name; the last two are shown as "Ошибка: "
    // and the reason. A failure of the network or the server is told in
    // Russian with the address: "Ошибка: загрузка <file> не удалась:
    // сервер ответил 500 (внутренняя ошибка сервера); адрес <url>".
    bool getData();
    void onReply(QNetworkReply *reply);
    // Stops the running download: nothing of it is kept, and it ends
    // with "Загрузка <file> отменена" and onFailed().
    void cancel();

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
    // The bytes of the body taken so far and the length the server
    // announced (0: none; the size limit is no length of the file): at
    // the start, a few times a second while bytes come, once a second
    // while none do, and at the end.
    void progress(qint64 received, qint64 total);

private:
    // Takes what has arrived of the pending reply; false, with the reply
    // aborted and the reason in `failure`, when it may not be kept.
    bool take(QNetworkReply *reply);
    void fail(const QString &reason, const QString &qtText = QString());
    // Something of the pending reply arrived: the stall time starts again.
    void heard();
    void tellProgress();

    QString fileName;
    QString url;
    QNetworkAccessManager *manager;
    QPointer<QNetworkReply> pending;
    QString pendingName;
    QString sha256;
    QString pendingSha256;
    qint64 sizeLimit = 0;
    qint64 pendingLimit = 0;
    bool keepBody = false;
    bool pendingKeep = false;
    qint64 received = 0;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    std::unique_ptr<QSaveFile> target;
    QByteArray arriving;
    QByteArray body;
    QString redirectRefusal;
    QString failure;
    bool cancelled = false;
    // Progress is told at the first bytes and then every ProgressMs.
    bool progressTold = false;
    QElapsedTimer sinceProgress;
    // The address of the pending download, as the user is told it.
    QString pendingAddress;
    qint64 announced = 0;
    int stallMs = StallMs;
    QTimer *stallTimer;
    // Ticks once a second while a download runs, so that a download on
    // which nothing arrives is still told.
    QTimer *ticker;
    bool stalled = false;
    QElapsedTimer sinceStart;
    qint64 lastHeardMs = 0;
    // (ms since the start, bytes) a few times a second, the last few
    // seconds: what the rate is taken over.
    QList<QPair<qint64, qint64>> samples;
    QString qtError;
};
