#pragma once

#include <QString>
#include <QVariant>

class QSettings;

// The one record of user settings: how to reach the modules, the time-outs
// of the Modbus link, the file paths, the scan range and general options.
// Each field is kept in the settings store under its own name, except
// FlowControl and Reserved, which live only in memory.
struct ConnectSettings
{
    bool ConnectSerial = true;
    QString NamePort = QStringLiteral("COM3");
    QVariant Parity = 0;
    QVariant Stop = 1;
    QVariant BaudRate = 9600u;
    QVariant DataBits = 8;
    int FlowControl = 0;   // serial flow control: 0 none, 1 hardware, 2 software
    int Reserved = 0;
    QVariant TcpPort = 502;
    QString TcpAddress = QStringLiteral("192.168.0.100");
    int TimeOut = 500;
    int TimeWrite = 500;
    int TimeWait = 3000;
    int Retries = 3;
    bool AutoConnect = false;
    QString PathListModul;
    QString PathRtuFile;
    QString PathCanFile;
    int ScaneBegin = 1;
    int ScaneEnd = 5;
    bool MainTeam = false;
    bool PrintPortData = false;
    bool SaveScane = false;
};

// Fill every field of cs from the store; a missing key gives its default.
void readSettings(QSettings *settings, ConnectSettings *cs);
// Write every stored field of cs to the store and out to its file. False,
// with what to tell the user in `error` (that the settings were not saved,
// the file and the reason), when the file did not take them: the values
// then hold only until the program ends.
bool writeSettings(QSettings *settings, ConnectSettings *cs, QString *error = nullptr);
// The text of a store that could not be written.
QString settingsNotSavedText(const QString &fileName, int status);
