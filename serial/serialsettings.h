#pragma once

#include <QSerialPort>
#include <QString>

// The line parameters of the COM terminal as chosen in its settings
// dialog: each value with the text its list shows.
struct SerialSettings
{
    QString portName;
    qint32 baud = 0;
    QString baudText;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QString dataBitsText;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QString parityText;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QString stopBitsText;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
    QString flowControlText;
    bool localEcho = true;
};
