#pragma once

#include <QSerialPort>
#include <QString>
#include <QStringList>

class QComboBox;

// The serial ports the program may connect to: the names of the ports
// present on this machine (QSerialPortInfo), followed by the names added
// with addSerialPortName(). The additions let code inside this process
// (the tests) offer a pseudo-terminal as a port.
QStringList serialPortNames();

// True when a serial device of this system answers to `name`, the way
// QSerialPort opens it (a path as it is, a bare name under /dev), links
// followed: a terminal device of any serial driver (ttyS, ttyUSB, ttyACM,
// ttyAMA, ttymxc, rfcomm, ...) or a pseudo-terminal. Consoles, the
// controlling terminal and the pty master are no port.
bool isSerialDevice(const QString &name);
// True for a Windows port name, "COM" and a number: there is no device
// file to look at, so the port itself says whether it opens.
bool isWindowsPortName(const QString &name);

// Adds a name that serialPortNames() reports from now on; a name already
// added is not added twice.
void addSerialPortName(const QString &name);
// Forgets every added name.
void clearSerialPortNames();
// While hidden is true, the ports of the machine are left out of
// serialPortNames(), so that only the added names are reported.
void setSystemSerialPortsHidden(bool hidden);

// The port list of a serial tool: fills `box` with serialPortNames(), then
// the item `customText` under which any other port name is typed. While
// that item is current the box is editable, with an empty text, else it is
// not (followCustomPortName(), connected once per box; applyCustomPortName()
// does one change by hand). What is typed there is used as typed: the box
// completes nothing from the list.
void fillPortNameBox(QComboBox *box, const QString &customText);
void followCustomPortName(QComboBox *box);
void applyCustomPortName(QComboBox *box, int index);

// What became of a serial port that failed with `error`, in Russian words
// that follow "порт" or "порт <name>" ("занят другой программой или нет
// прав доступа к нему", "не найден", ...): the system's and Qt's words are
// English, and belong in the run log. `otherwise` for an error without
// words of its own.
QString serialPortFailure(QSerialPort::SerialPortError error, const QString &otherwise);
