/*
 * Moves a ConnectSettings record between memory and a QSettings store, in the groups Main and
 * Port. Reading and writing keep separate lists of the same key strings, so a key renamed in one
 * must be renamed in the other, or the field comes back as its default. Writing goes through a
 * second store opened on the same file; its status after a sync decides between success and a text
 * that tells the user why the file did not take the values.
 */
#include "connectsettings.h"

#include <QFileInfo>
#include <QSettings>

// The defaults repeat the member initialisers of ConnectSettings; keep the two equal, or a fresh
// record and one read from an empty store will differ. FlowControl and Reserved are not touched
// and keep what the caller's record held.
void readSettings(QSettings *settings, ConnectSettings *cs)
{
    settings->beginGroup(QStringLiteral("Main"));
    cs->PathListModul = settings->value(QStringLiteral("PathListModul"), QString()).toString();
    cs->PathRtuFile = settings->value(QStringLiteral("PathRtuFile"), QString()).toString();
    cs->PathCanFile = settings->value(QStringLiteral("PathCanFile"), QString()).toString();
    // The default stands in only for a missing key: a stored text that is not a number becomes 0
    // in toInt(), not 1.
    cs->ScaneBegin = settings->value(QStringLiteral("ScaneBegin"), 1).toInt();
    cs->ScaneEnd = settings->value(QStringLiteral("ScaneEnd"), 5).toInt();
    cs->MainTeam = settings->value(QStringLiteral("MainTeam"), false).toBool();
    cs->PrintPortData = settings->value(QStringLiteral("PrintPortData"), false).toBool();
    cs->SaveScane = settings->value(QStringLiteral("SaveScane"), false).toBool();
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Port"));
    cs->ConnectSerial = settings->value(QStringLiteral("ConnectSerial"), true).toBool();
    cs->NamePort = settings->value(QStringLiteral("NamePort"), QStringLiteral("COM3")).toString();
    // An INI store gives values back as text; the conversion makes the QVariant field hold a
    // number again, as its initialiser does.
    cs->BaudRate = settings->value(QStringLiteral("BaudRate"), 9600u).toUInt();
    cs->DataBits = settings->value(QStringLiteral("DataBits"), 8).toInt();
    cs->Parity = settings->value(QStringLiteral("Parity"), 0).toInt();
    cs->Stop = settings->value(QStringLiteral("Stop"), 1).toInt();
    cs->TcpPort = settings->value(QStringLiteral("TcpPort"), 502).toInt();
    cs->TcpAddress = settings->value(QStringLiteral("TcpAddress"), QStringLiteral("192.168.0.100")).toString();
    cs->TimeOut = settings->value(QStringLiteral("TimeOut"), 500).toInt();
    cs->TimeWrite = settings->value(QStringLiteral("TimeWrite"), 500).toInt();
    cs->TimeWait = settings->value(QStringLiteral("TimeWait"), 3000).toInt();
    cs->Retries = settings->value(QStringLiteral("Retries"), 3).toInt();
    cs->AutoConnect = settings->value(QStringLiteral("AutoConnect"), false).toBool();
    settings->endGroup();
}

namespace {

// Hands the values to the store without learning whether they reach the file; that is known only
// after a sync. Each beginGroup needs its endGroup, or the Port keys would land under Main/Port.
void putSettings(QSettings *settings, const ConnectSettings *cs)
{
    settings->beginGroup(QStringLiteral("Main"));
    settings->setValue(QStringLiteral("PathListModul"), cs->PathListModul);
    settings->setValue(QStringLiteral("PathRtuFile"), cs->PathRtuFile);
    settings->setValue(QStringLiteral("PathCanFile"), cs->PathCanFile);
    settings->setValue(QStringLiteral("ScaneBegin"), cs->ScaneBegin);
    settings->setValue(QStringLiteral("ScaneEnd"), cs->ScaneEnd);
    settings->setValue(QStringLiteral("MainTeam"), cs->MainTeam);
    settings->setValue(QStringLiteral("PrintPortData"), cs->PrintPortData);
    settings->setValue(QStringLiteral("SaveScane"), cs->SaveScane);
    settings->endGroup();

    settings->beginGroup(QStringLiteral("Port"));
    settings->setValue(QStringLiteral("ConnectSerial"), cs->ConnectSerial);
    settings->setValue(QStringLiteral("NamePort"), cs->NamePort);
    settings->setValue(QStringLiteral("BaudRate"), cs->BaudRate);
    settings->setValue(QStringLiteral("DataBits"), cs->DataBits);
    settings->setValue(QStringLiteral("Parity"), cs->Parity);
    settings->setValue(QStringLiteral("Stop"), cs->Stop);
    settings->setValue(QStringLiteral("TcpPort"), cs->TcpPort);
    settings->setValue(QStringLiteral("TcpAddress"), cs->TcpAddress);
    settings->setValue(QStringLiteral("TimeOut"), cs->TimeOut);
    settings->setValue(QStringLiteral("TimeWrite"), cs->TimeWrite);
    settings->setValue(QStringLiteral("TimeWait"), cs->TimeWait);
    settings->setValue(QStringLiteral("Retries"), cs->Retries);
    settings->setValue(QStringLiteral("AutoConnect"), cs->AutoConnect);
    settings->endGroup();
}

} // namespace

// `status` is a QSettings::Status passed as int. A format error is named first; otherwise the path
// is looked at, since a folder there also shows up as a failed access. Any other status gets the
// access text.
QString settingsNotSavedText(const QString &fileName, int status)
{
    QString reason;
    if (status == QSettings::FormatError)
        reason = QStringLiteral("ошибка формата файла");
    else if (QFileInfo(fileName).isDir())
        reason = QStringLiteral("на месте файла папка");
    else
        reason = QStringLiteral("нет доступа к файлу");
    return QStringLiteral("Настройки не сохранены в файл ") + fileName + QStringLiteral(": ") + reason;
}

// `settings` supplies only the file name and the format, so a group left open in it does not shift
// the keys written here.
bool writeSettings(QSettings *settings, ConnectSettings *cs, QString *error)
{
    // A store keeps the first error it met for good, so whether this write
    // reached the file is told by a store of the same file that has seen
    // only this write. Stores of one file share its values: `settings`
    // reads what was written.
    QSettings store(settings->fileName(), settings->format());
    putSettings(&store, cs);
    // sync() forces the write and sets the status. Asked before it, status() could still be
    // NoError for a file that cannot be written.
    store.sync();
    if (store.status() == QSettings::NoError)
        return true;
    // `error` may be null, as it is by default; the caller then learns of the failure from the
    // result alone.
    if (error)
        *error = settingsNotSavedText(store.fileName(), store.status());
    return false;
}
