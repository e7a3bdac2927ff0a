#include "serialports.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

// Marks the item of a port list under which a port name is typed.
const int CustomPortRole = Qt::UserRole + 1;

QStringList &addedNames()
{
    static QStringList names;
    return names;
}

bool &systemHidden()
{
    static bool hidden = false;
    return hidden;
}

} // namespace

QStringList serialPortNames()
{
    QStringList names;
    if (!systemHidden()) {
        const auto ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : ports)
            names << info.portName();
    }
    for (const QString &name : qAsConst(addedNames())) {
        if (!names.contains(name))
            names << name;
    }
    return names;
}

bool isSerialDevice(const QString &name)
{
#ifdef Q_OS_UNIX
    if (name.isEmpty())
        return false;
    const bool path = name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./"))
                      || name.startsWith(QLatin1String("../"));
    // Empty for no such file and for a link to nothing.
    const QString device = QFileInfo(path ? name : QLatin1String("/dev/") + name).canonicalFilePath();
    struct stat info;
    if (device.isEmpty() || ::stat(QFile::encodeName(device).constData(), &info) != 0
        || !S_ISCHR(info.st_mode))
        return false;
    const unsigned kind = major(info.st_rdev);
    // Unix98 pseudo-terminal slaves (/dev/pts/N) have no entry in sysfs.
    if (kind >= 136 && kind <= 143)
        return true;
    // Every other terminal is a device of the tty class, under the
    // kernel's own name for it.
    const QFileInfo sys(QStringLiteral("/sys/dev/char/%1:%2").arg(kind).arg(minor(info.st_rdev)));
    if (!QFileInfo(sys.filePath() + QLatin1String("/subsystem")).canonicalFilePath().endsWith(QLatin1String("/class/tty")))
        return false;
    static const QRegularExpression notPort(QStringLiteral("^(tty[0-9]*|console|ptmx)$"));
    return !notPort.match(QFileInfo(sys.canonicalFilePath()).fileName()).hasMatch();
#else
    Q_UNUSED(name)
    return false;
#endif
}

bool isWindowsPortName(const QString &name)
{
    static const QRegularExpression com(QStringLiteral("^COM[0-9]+$"));
    return com.match(name).hasMatch();
}

void addSerialPortName(const QString &name)
{
    if (!addedNames().contains(name))
        addedNames() << name;
}

void clearSerialPortNames()
{
    addedNames().clear();
}

void setSystemSerialPortsHidden(bool hidden)
{
    systemHidden() = hidden;
}

void fillPortNameBox(QComboBox *box, const QString &customText)
{
    box->clear();
    box->addItems(serialPortNames());
    box->addItem(customText);
    box->setItemData(box->count() - 1, true, CustomPortRole);
    box->setInsertPolicy(QComboBox::NoInsert);
}

void applyCustomPortName(QComboBox *box, int index)
{
    const bool custom = index < 0 || box->itemData(index, CustomPortRole).toBool();
    if (custom == box->isEditable())
        return;
    box->setEditable(custom);
    if (custom) {
        // A name typed is the port opened: no completion from the list
        // turns "/dev/ttyUSB1" into a listed "/dev/ttyUSB10".
        box->setCompleter(nullptr);
        box->clearEditText();
    }
}

void followCustomPortName(QComboBox *box)
{
    QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box,
                     [box](int index) { applyCustomPortName(box, index); });
    applyCustomPortName(box, box->currentIndex());
}

QString serialPortFailure(QSerialPort::SerialPortError error, const QString &otherwise)
{
    switch (error) {
    case QSerialPort::PermissionError:
        return QStringLiteral("занят другой программой или нет прав доступа к нему");
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("не найден");
    case QSerialPort::OpenError:
        return QStringLiteral("уже открыт");
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:   // an open port that cannot be read is gone as well
        return QStringLiteral("потерян: адаптер отключён или линия оборвана");
    case QSerialPort::WriteError:
        return QStringLiteral("не принимает данные");
    case QSerialPort::UnsupportedOperationError:
        return QStringLiteral("не поддерживает эти параметры");
    case QSerialPort::NotOpenError:
        return QStringLiteral("не открыт");
    default:
        return otherwise;
    }
}
