#pragma once

#include <QDialog>
#include <QString>

class QTimer;
class Downloader;
class JsonObjectList;

namespace Ui {
class UpDateDialog;
}

// Checks whether a newer version of the program is published and, when the
// user asks, downloads its installer, checks its SHA-256 and starts it.
// After a successful start the dialog finishes with 1 and
// installerStarted() is true; Esc and the close button finish it with 0;
// "Выход" only hides it.
//
// A download shows how far it is from its first moment (bytes, rate, and
// the time left when the size is known) and can be stopped with "Отмена";
// while it runs, "Проверить..." and "Обновить" wait, and look it. One on
// which nothing arrives for Downloader::StallMs is ended with an error.
// The installer may have the size the description gives ("size", in
// bytes), else at most InstallerCap bytes: a longer one is cut off as it
// arrives. A check withdraws the offer of the check before while it runs;
// one that fails leaves none.
//
// The line under the bar tells how the last step ended: "Загрузка файла,
// ОК!" only while nothing failed after the download. A description that
// cannot be read, an installer it names that cannot be offered (a name that
// is no plain file name, no checksum) and an installer that cannot be
// started are told there as "Ошибка: " and the reason, like a failed
// download, and reach the run log through sendStatus().
class UpDateDialog : public QDialog
{
    Q_OBJECT
public:
    enum LoadMode { LoadJson = 0, ParseJson = 1, LoadSetup = 2, LoadEnd = 3 };
    Q_ENUM(LoadMode)

    // The most an installer may have when the description gives no size.
    static constexpr qint64 InstallerCap = 128 * 1024 * 1024;

    UpDateDialog(const QString &program, const QString &version, QWidget *parent = nullptr);
    ~UpDateDialog() override;

    // What an update description offers the running `program` at
    // `version`: the status text (empty when the description does not name
    // the program) and, when a later version can be installed, its file
    // name (a plain name) and SHA-256.
    struct Offer
    {
        QString status;
        bool offered = false;
        QString file;
        QString sha256;
        // The installer's size in bytes as the description gives it (a
        // whole number above 0), else 0.
        qint64 size = 0;
        // Why an installer the description names for a later version is
        // not offered ("недопустимое имя файла ../setup.exe"); empty when
        // it is, or when none is named.
        QString refusal;
    };
    static Offer offerFor(const JsonObjectList &list, const QString &program, const QString &version);

    // Whether a checked installer has been started.
    bool installerStarted() const;

public slots:
    void onShowLab(QString str);

signals:
    // A download that failed or was cancelled, a description that could
    // not be read, an installer refused or not started, as the transfer
    // line says it, with Qt's own text of a network failure, for the run
    // log.
    void sendStatus(QString text, int ms, QString qtText);

private slots:
    void on_btCheck_clicked();
    void on_btSetup_clicked();
    void on_btExit_clicked();
    void on_btCancel_clicked();
    void onProgress(qint64 received, qint64 announced);
    void onLoadTimer();
    void onDownLoad(UpDateDialog::LoadMode mode);
    void readFile();
    void onDownloadFailed();
    void onParse();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // An installer streams to its file; the description is kept in memory
    // too. Either stops at `sizeLimit` bytes.
    void startDownload(const QString &name, const QString &sha256, qint64 sizeLimit);
    void setOffer(bool offered);
    void setBusy(bool busy);
    void startInstaller();
    // The step ended in `reason`: the transfer line says so in place of
    // what the download said, and the run log gets it.
    void tellFailure(const QString &reason);

    Ui::UpDateDialog *ui;
    LoadMode mode = LoadJson;
    QString setupFile;
    QString setupHash;
    qint64 setupSize = 0;
    QString loadingFile;
    // What the status line said before any check.
    QString initialStatus;
    QString version;
    QString program;
    bool offered = false;
    bool started = false;
    // The update description as it was downloaded.
    QByteArray description;
    Downloader *downloader;
    QTimer *timer;
};
