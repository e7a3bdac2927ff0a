#include "updatedialog.h"
#include "ui_updatedialog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QtDebug>

#include "downloader.h"
#include "installerlauncher.h"
#include "jsonobjectitem.h"
#include "jsonobjectlist.h"
#include "updatechecks.h"
#include "updatedefs.h"
#include "updatelocation.h"

namespace {

const char SetupOffered[] =
        "color:green;border-style: outset;border-width: 2px;border-radius: 5px; background-color: white;";
const char SetupIdle[] =
        "color:gray;border-style: outset;border-width: 2px;border-radius: 5px; background-color: white;";
const char ButtonStyle[] =
        "color:rgba(12,72,116,255);border-style: outset;border-width: 2px;border-radius: 5px; background-color: white;";

// The SHA-256 of a file in lower-case hex; empty when it cannot be read.
QString fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

UpDateDialog::UpDateDialog(const QString &program, const QString &version, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::UpDateDialog)
    , version(version)
    , program(program)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Программа установки"));
    setStyleSheet(QStringLiteral("color:rgba(12,72,116,255);background-color: white;                        border-radius: 15px;   "));
    ui->lbStatus->setStyleSheet(QStringLiteral("color:white;border-radius: 0px; background-color:rgba(12,72,116,255);"));
    ui->btSetup->setStyleSheet(QLatin1String(SetupIdle));
    ui->btExit->setStyleSheet(QLatin1String(ButtonStyle));
    ui->btCheck->setStyleSheet(QLatin1String(ButtonStyle));
    ui->btExit->setFocus();

    downloader = new Downloader(this);
    connect(downloader, &Downloader::onReady, this, &UpDateDialog::readFile);
    connect(downloader, &Downloader::onFailed, this, &UpDateDialog::onDownloadFailed);
    connect(downloader, &Downloader::showStatus, this, &UpDateDialog::onShowLab);

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &UpDateDialog::onLoadTimer);
    timer->setInterval(10);
}

UpDateDialog::~UpDateDialog()
{
    delete ui;
}

void UpDateDialog::onShowLab(QString str)
{
    ui->lbLab->setText(str);
}

void UpDateDialog::on_btCheck_clicked()
{
    if (downloader->isBusy())
        return;
    mode = LoadJson;
    timer->start();
}

void UpDateDialog::on_btSetup_clicked()
{
    onDownLoad(LoadSetup);
}

void UpDateDialog::on_btExit_clicked()
{
    setResult(0);
    hide();
}

void UpDateDialog::onLoadTimer()
{
    timer->stop();
    switch (mode) {
    case LoadJson:
        onDownLoad(LoadJson);
        break;
    case ParseJson:
        onParse();
        break;
    case LoadSetup:
        onDownLoad(LoadSetup);
        break;
    case LoadEnd:
        break;
    }
}

void UpDateDialog::onDownLoad(UpDateDialog::LoadMode m)
{
    mode = m;
    switch (mode) {
    case LoadJson:
        startDownload(UpdateFile);
        break;
    case ParseJson:
        onParse();
        break;
    case LoadSetup:
        if (setupFile.isEmpty()) {
            QMessageBox::warning(nullptr, QStringLiteral("Загрузка обновлений"),
                                 QStringLiteral("Ошибка файла %1").arg(setupFile));
            return;
        }
        startDownload(setupFile);
        break;
    case LoadEnd:
        break;
    }
}

void UpDateDialog::startDownload(const QString &name)
{
    if (downloader->isBusy())
        return;
    downloader->setUrl(updateBaseUrl() + name);
    downloader->setFileName(name);
    if (downloader->getData())
        setBusy(true);
}

void UpDateDialog::setBusy(bool busy)
{
    ui->btCheck->setEnabled(!busy);
    ui->btSetup->setEnabled(!busy && offered);
}

void UpDateDialog::setOffer(bool offer)
{
    offered = offer;
    if (!offer) {
        setupFile.clear();
        setupHash.clear();
    }
    ui->btSetup->setStyleSheet(QLatin1String(offer ? SetupOffered : SetupIdle));
    ui->btSetup->setEnabled(offer && !downloader->isBusy());
}

void UpDateDialog::onDownloadFailed()
{
    setBusy(false);
}

void UpDateDialog::readFile()
{
    setBusy(false);
    if (mode == LoadJson) {
        if (QFile::exists(updateFolder() + UpdateFile)) {
            qDebug() << "Read file OK!";
            mode = ParseJson;
            timer->start();
        } else {
            mode = LoadEnd;
        }
    } else if (mode == LoadSetup) {
        startInstaller();
    }
}

void UpDateDialog::startInstaller()
{
    mode = LoadEnd;
    const QString path = updateFolder() + setupFile;
    if (!QFile::exists(path)) {
        ui->lbStatus->setText(QStringLiteral("File update %1 no exists").arg(setupFile));
        return;
    }
    if (fileSha256(path).compare(setupHash, Qt::CaseInsensitive) != 0) {
        QFile::remove(path);
        ui->lbStatus->setText(QStringLiteral("Контрольная сумма не совпадает, файл %1 удалён").arg(setupFile));
        return;
    }
    if (!launchInstaller(path)) {
        ui->lbStatus->setText(QStringLiteral("Не удалось запустить %1").arg(setupFile));
        return;
    }
    emit finished(1);
    setResult(1);
    hide();
}

void UpDateDialog::onParse()
{
    JsonObjectList list;
    list.loadFile(updateFolder() + UpdateFile);
    const Offer offer = offerFor(list, program, version);
    if (!offer.status.isEmpty())
        ui->lbStatus->setText(offer.status);
    setOffer(offer.offered);
    if (offer.offered) {
        setupFile = offer.file;
        setupHash = offer.sha256;
    }
}

UpDateDialog::Offer UpDateDialog::offerFor(const JsonObjectList &list, const QString &program, const QString &version)
{
    Offer offer;
    for (const JsonObjectItem *item : list.items()) {
        if (item->objectName() != program)
            continue;
        const QString published = item->value(QStringLiteral("version")).toString();
        const QString name = item->value(QStringLiteral("update")).toString();
        const QString hash = item->value(QStringLiteral("sha256")).toString();
        if (!isNewerVersion(published, version)) {
            offer.status = QStringLiteral("Доступных обновлений нет!");
        } else if (name.isEmpty()) {
            offer.status = QStringLiteral("Доступна версия: %1 %2, обновить?").arg(program, published);
        } else if (!isBareFileName(name)) {
            offer.status = QStringLiteral("Недопустимое имя файла обновления: %1").arg(name);
        } else if (!isSha256Text(hash)) {
            offer.status = QStringLiteral("Нет контрольной суммы файла %1").arg(name);
        } else {
            offer.status = QStringLiteral("Доступна версия: %1 %2, обновить?").arg(program, published);
            offer.offered = true;
            offer.file = name;
            offer.sha256 = hash;
        }
    }
    return offer;
}

void UpDateDialog::paintEvent(QPaintEvent *)
{
}
