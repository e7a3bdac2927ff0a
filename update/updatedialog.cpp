#include "updatedialog.h"
#include "ui_updatedialog.h"

#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "downloader.h"
#include "installerlauncher.h"
#include "jsonobjectitem.h"
#include "jsonobjectlist.h"
#include "lcdstyles.h"
#include "updatechecks.h"
#include "updatedefs.h"
#include "updatelocation.h"

namespace {

// The dialog stands on white in either theme: its own style sheets win
// over the program's dark one. Its blue:
const char Blue[] = "rgba(12,72,116,255)";
// Each button's look, with its text colour filled in; a disabled button is
// flat and pale whatever its colour.
const char ButtonSheet[] =
        "QPushButton { color:%1;border-style: outset;border-width: 2px;border-radius: 5px; background-color: white; }"
        " QPushButton:disabled { color: #a7b1ba; border-style: solid; border-width: 2px; border-color: #d5dce2;"
        " background-color: #eef1f4; }";
// The bar stands out from the white: a grey groove with a border, filled
// in the dialog's blue.
const char BarSheet[] =
        "QProgressBar { border: 1px solid rgba(12,72,116,255); border-radius: 3px; background-color: #d3dbe3;"
        " min-height: 12px; }"
        " QProgressBar::chunk { background-color: rgba(12,72,116,255); }";

QString buttonSheet(const char *colour)
{
    return QString::fromLatin1(ButtonSheet).arg(QLatin1String(colour));
}

// The update description is a few hundred bytes: one far longer is no
// description, and is cut off as it arrives.
constexpr qint64 DescriptionLimit = 64 * 1024;
// From how long without a byte the progress line says so.
constexpr qint64 IdleShownMs = 2000;

// "16 КБ/с", "0,5 КБ/с".
QString rateText(double bytesPerSecond)
{
    const double kb = bytesPerSecond / 1024.0;
    return QString::number(kb, 'f', kb < 10 ? 1 : 0).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" КБ/с");
}

// "45 с", "12 мин", "2 ч 16 мин".
QString durationText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 с").arg(seconds);
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 мин").arg(minutes);
    return QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60);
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
    ui->label->setPixmap(logoFor(this));
    ui->lbStatus->setStyleSheet(QStringLiteral("color:white;border-radius: 0px; background-color:rgba(12,72,116,255);"));
    ui->btSetup->setStyleSheet(buttonSheet("gray"));
    ui->btExit->setStyleSheet(buttonSheet(Blue));
    ui->btCheck->setStyleSheet(buttonSheet(Blue));
    ui->btCancel->setStyleSheet(buttonSheet(Blue));
    ui->pbLoad->setStyleSheet(QLatin1String(BarSheet));
    ui->btExit->setFocus();
    initialStatus = ui->lbStatus->text();

    downloader = new Downloader(this);
    connect(downloader, &Downloader::onReady, this, &UpDateDialog::readFile);
    connect(downloader, &Downloader::onFailed, this, &UpDateDialog::onDownloadFailed);
    connect(downloader, &Downloader::sha256Mismatch, this, [this] {
        ui->lbStatus->setText(QStringLiteral("Контрольная сумма не совпадает, файл %1 не сохранён").arg(setupFile));
    });
    connect(downloader, &Downloader::showStatus, this, &UpDateDialog::onShowLab);
    connect(downloader, &Downloader::progress, this, &UpDateDialog::onProgress);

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

// Nothing starts while a download runs: the step it is on stays its own.
void UpDateDialog::on_btSetup_clicked()
{
    if (downloader->isBusy())
        return;
    onDownLoad(LoadSetup);
}

void UpDateDialog::on_btExit_clicked()
{
    setResult(0);
    hide();
}

void UpDateDialog::on_btCancel_clicked()
{
    downloader->cancel();
}

// The bar fills by the file's size, where it is known: the length the
// server announced, or an installer's size in the description (never the
// most a download may have); the line under it says how much has come,
// from the first moment, of how much when the size is known, at what
// rate, how long the rest will take, and when nothing has come for a
// while.
void UpDateDialog::onProgress(qint64 received, qint64 announced)
{
    if (!downloader->isBusy())
        return;
    const qint64 total = announced > 0 ? announced : mode == LoadSetup ? setupSize : 0;
    const qint64 kb = received / 1024;
    QString line;
    if (total > 0) {
        ui->pbLoad->setRange(0, 1000);
        ui->pbLoad->setValue(int(std::min<qint64>(1000, received * 1000 / total)));
        line = QStringLiteral("Загрузка %1: %2 КБ из %3 КБ").arg(loadingFile).arg(kb).arg((total + 1023) / 1024);
    } else {
        ui->pbLoad->setRange(0, 0);
        line = QStringLiteral("Загрузка %1: %2 КБ").arg(loadingFile).arg(kb);
    }
    const double rate = downloader->bytesPerSecond();
    if (rate >= 0)
        line += QStringLiteral(", ") + rateText(rate);
    if (rate > 0 && total > received)
        line += QStringLiteral(", осталось ") + durationText(qint64(std::ceil(double(total - received) / rate)));
    const qint64 idle = downloader->idleMs();
    if (idle >= IdleShownMs)
        line += QStringLiteral(", нет данных ") + durationText(idle / 1000);
    ui->lbLab->setText(line);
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
        startDownload(UpdateFile, QString(), DescriptionLimit);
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
        startDownload(setupFile, setupHash, setupSize > 0 ? setupSize : InstallerCap);
        break;
    case LoadEnd:
        break;
    }
}

void UpDateDialog::startDownload(const QString &name, const QString &sha256, qint64 sizeLimit)
{
    if (downloader->isBusy())
        return;
    downloader->setUrl(updateBaseUrl() + name);
    downloader->setFileName(name);
    downloader->setSha256(sha256);
    downloader->setSizeLimit(sizeLimit);
    // The description is read from memory, an installer from its file.
    downloader->setKeepBody(mode == LoadJson);
    loadingFile = name;
    // A check withdraws the offer of the one before while it runs: what
    // it finds is offered anew.
    if (mode == LoadJson) {
        setOffer(false);
        ui->lbStatus->setText(initialStatus);
    }
    setBusy(true);
    if (!downloader->getData())
        setBusy(false);
}

void UpDateDialog::setBusy(bool busy)
{
    ui->btCheck->setEnabled(!busy);
    ui->btSetup->setEnabled(!busy && offered);
    ui->btCancel->setEnabled(busy);
    if (!busy) {
        ui->pbLoad->setRange(0, 1000);
        ui->pbLoad->reset();
    }
}

void UpDateDialog::setOffer(bool offer)
{
    offered = offer;
    if (!offer) {
        setupFile.clear();
        setupHash.clear();
        setupSize = 0;
    }
    ui->btSetup->setStyleSheet(buttonSheet(offer ? "green" : "gray"));
    ui->btSetup->setEnabled(offer && !downloader->isBusy());
}

// A check that did not come through leaves nothing of the one before: no
// offer, and the status line as it was before any check.
void UpDateDialog::onDownloadFailed()
{
    setBusy(false);
    emit sendStatus(ui->lbLab->text(), 5000, downloader->qtErrorText());
    if (mode == LoadJson) {
        setOffer(false);
        ui->lbStatus->setText(initialStatus);
    }
}

bool UpDateDialog::installerStarted() const
{
    return started;
}

// The description is read from the bytes that came, the installer started
// from the file the downloader saved once it had checked those bytes.
void UpDateDialog::readFile()
{
    setBusy(false);
    if (mode == LoadJson) {
        description = downloader->data();
        mode = ParseJson;
        timer->start();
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
        tellFailure(QStringLiteral("файл %1 не найден после загрузки").arg(setupFile));
        return;
    }
    if (!setOwnerOnlyExecutable(path) || !launchInstaller(path)) {
        ui->lbStatus->setText(QStringLiteral("Не удалось запустить %1").arg(setupFile));
        tellFailure(QStringLiteral("не удалось запустить %1").arg(setupFile));
        return;
    }
    started = true;
    done(1);
}

void UpDateDialog::onParse()
{
    JsonObjectList list;
    if (!list.loadData(description)) {
        ui->lbStatus->setText(QStringLiteral("Не удалось прочитать описание обновлений"));
        setOffer(false);
        tellFailure(QStringLiteral("%1 не является описанием обновлений").arg(UpdateFile));
        return;
    }
    const Offer offer = offerFor(list, program, version);
    if (!offer.status.isEmpty())
        ui->lbStatus->setText(offer.status);
    setOffer(offer.offered);
    if (offer.offered) {
        setupFile = offer.file;
        setupHash = offer.sha256;
        setupSize = offer.size;
    }
    if (!offer.refusal.isEmpty())
        tellFailure(offer.refusal);
}

void UpDateDialog::tellFailure(const QString &reason)
{
    ui->lbLab->setText(QStringLiteral("Ошибка: ") + reason);
    emit sendStatus(ui->lbLab->text(), 5000, QString());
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
        const QVariant size = item->value(QStringLiteral("size"));
        const int type = size.userType();
        const bool number = type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int
                            || type == QMetaType::ULongLong || type == QMetaType::UInt;
        const double bytes = number ? size.toDouble() : 0;
        if (!isNewerVersion(published, version)) {
            offer.status = QStringLiteral("Доступных обновлений нет!");
        } else if (name.isEmpty()) {
            offer.status = QStringLiteral("Доступна версия: %1 %2, обновить?").arg(program, published);
        } else if (!isBareFileName(name)) {
            offer.status = QStringLiteral("Недопустимое имя файла обновления: %1").arg(name);
            offer.refusal = QStringLiteral("недопустимое имя файла %1").arg(name);
        } else if (!isSha256Text(hash)) {
            offer.status = QStringLiteral("Нет контрольной суммы файла %1").arg(name);
            offer.refusal = QStringLiteral("нет контрольной суммы файла %1").arg(name);
        } else {
            offer.status = QStringLiteral("Доступна версия: %1 %2, обновить?").arg(program, published);
            offer.offered = true;
            offer.file = name;
            offer.sha256 = hash;
            offer.size = bytes >= 1 && bytes <= 9e15 && std::floor(bytes) == bytes ? qint64(bytes) : 0;
        }
    }
    return offer;
}

void UpDateDialog::paintEvent(QPaintEvent *)
{
}
