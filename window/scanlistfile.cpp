#include "scanlistfile.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QTextStream>

ScanListRead readScanListFile(const QString &path, QStringList *lines)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return ScanListRead::NotReadable;

    // One byte more than allowed tells a file that is too big, also where
    // the size is not known beforehand (a pipe, a device). A file of known
    // size is read as it is, not into a buffer of the largest size allowed.
    const qint64 wanted = file.isSequential() ? ScanListMaxBytes + 1 : qMin(file.size(), ScanListMaxBytes + 1);
    QByteArray data = file.read(wanted);
    if (file.error() != QFileDevice::NoError)
        qDebug().noquote() << QStringLiteral("Ошибка чтения файла списка модулей");
    file.close();
    if (data.size() > ScanListMaxBytes)
        return ScanListRead::NotAList;

    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&buffer);
    QStringList read;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // A NUL is checked after decoding, so a UTF-16 list with its
        // byte-order mark still loads.
        if (line.size() > ScanListMaxLineLength || line.contains(QChar(0)))
            return ScanListRead::NotAList;
        read.append(line);
    }
    *lines = read;
    return ScanListRead::Ok;
}
