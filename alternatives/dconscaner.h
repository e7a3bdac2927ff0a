#pragma once

#include <QObject>
#include <QSerialPort>
#include <QSet>
#include <QString>

#include "connectsettings.h"

class DconLine;

// Finds DCON modules on a serial line of its own: it asks each address of
// a range for its name ("^AAM") and reports every name answer. The scan
// runs in the event loop: startProcess() returns at once, and each address
// waits for its answer up to the settings' TimeOut (and for an answer
// under way by then to end). Only the name answer of the address asked,
// while it is asked, is reported as a module (its checksum taken off when
// it ends in one); one that ends in two other hexadecimal digits is
// reported whole only once the module's configuration ("$AA2", asked
// within the same TimeOut) says it works without checksums, and else is
// told not taken. An answer of another address, a late one and noise on
// the line are told with changeStatus().
//
// The owner's order: setPortSettings(), setRange(), openSerialPort() (and
// when it is true) startProcess(); changeIndex() reports each address
// asked, findName() each module found, finished() the end of the scan.
class DCONScaner : public QObject
{
    Q_OBJECT
public:
    explicit DCONScaner(QObject *parent = nullptr);
    ~DCONScaner() override;

    void setPortSettings(const ConnectSettings &settings);
    // The addresses first..last to ask, within 0..255 (see setRange()); a
    // range with no address in 0..255 asks nothing.
    void setRange(int begin, int end);
    int rangeBegin() const { return begin; }
    int rangeEnd() const { return end; }
    bool isScanning() const { return scanning; }
    const QSerialPort *serialPort() const;

public slots:
    bool openSerialPort();
    bool closeSerialPort();
    void startProcess();
    // Ends a running scan after the address in progress.
    void stopProcess();
    void handleError(QSerialPort::SerialPortError error);

signals:
    void changeIndex(int index);
    void findName(QString str);
    void changeStatus(QString msg);
    void finished();

private:
    void askCurrent();
    void onAnswer(const QString &text);
    // Asks the configuration of `address`, whose name answer `text` ends
    // in two hexadecimal digits that are not its checksum.
    void checkName(const QString &text, int address);
    void endNameCheck(const QString &text, int address);
    void onNoAnswer();
    void nextAddress();
    void endScan();
    void onLost(const QString &reason);

    int current = 0;
    int count = 0;
    int begin = 0;
    int end = 0;
    bool stopRequested = false;
    bool scanning = false;
    QSet<int> silent;   // addresses of this scan that did not answer in time
    QString checkedName;   // the name answer whose checksum is checked
    ConnectSettings settings;
    DconLine *line;
};
