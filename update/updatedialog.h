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
class UpDateDialog : public QDialog
{
    Q_OBJECT
public:
    enum LoadMode { LoadJson = 0, ParseJson = 1, LoadSetup = 2, LoadEnd = 3 };
    Q_ENUM(LoadMode)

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
    };
    static Offer offerFor(const JsonObjectList &list, const QString &program, const QString &version);

    // Whether a checked installer has been started.
    bool installerStarted() const;

public slots:
    void onShowLab(QString str);

private slots:
    void on_btCheck_clicked();
    void on_btSetup_clicked();
    void on_btExit_clicked();
    void onLoadTimer();
    void onDownLoad(UpDateDialog::LoadMode mode);
    void readFile();
    void onDownloadFailed();
    void onParse();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // An installer (`sizeLimit` 0) streams to its file; the description is
    // kept in memory too, up to its limit.
    void startDownload(const QString &name, const QString &sha256, qint64 sizeLimit);
    void setOffer(bool offered);
    void setBusy(bool busy);
    void startInstaller();

    Ui::UpDateDialog *ui;
    LoadMode mode = LoadJson;
    QString setupFile;
    QString setupHash;
    QString version;
    QString program;
    bool offered = false;
    bool started = false;
    // The update description as it was downloaded.
    QByteArray description;
    Downloader *downloader;
    QTimer *timer;
};
