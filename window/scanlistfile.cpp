#include "scanlistfile.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QTextCodec>
#include <QTextStream>

#include "unreadable.h"

namespace {

const QChar Unread(QChar::ReplacementCharacter);

// A line that can be no module line.
bool notAListLine(const QString &line)
{
    return line.size() > ScanListMaxLineLength || line.contains(QChar(0));
}

} // namespace

ScanListRead ScanListFile::read(const QString &path)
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

    QTextCodec *system = QTextCodec::codecForLocale();
    QTextCodec *codec = QTextCodec::codecForUtfText(data, system);
    QStringList read;
    QVector<QByteArray> bytes;
    QString note;
    if (codec != system && codec->mibEnum() != 106) {
        // UTF-16 or UTF-32 by its byte-order mark: a text stream reads it.
        // A NUL is checked after decoding, so such a list still loads.
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        QTextStream in(&buffer);
        while (!in.atEnd()) {
            read.append(in.readLine());
            if (notAListLine(read.last()))
                return ScanListRead::NotAList;
        }
        bytes.resize(read.size());
    } else {
        // One line at a time, as a text stream reads it: a line feed ends a
        // line, a carriage return anywhere is no text, and a byte sequence
        // left unfinished at a line's end reads as unread bytes, at the end
        // of the file as well. The bytes of a line that does not read
        // cleanly are kept for writing it back.
        const bool bom = codec->mibEnum() == 106 && data.startsWith("\xEF\xBB\xBF");
        const QByteArray body = bom ? data.mid(3) : data;
        const QList<QByteArray> parts = body.split('\n');
        for (const QByteArray &part : parts) {
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            QString line = codec->toUnicode(part.constData(), part.size(), &state);
            line += QString(state.remainingChars, Unread);
            line.remove(QLatin1Char('\r'));
            if (notAListLine(line))
                return ScanListRead::NotAList;
            read.append(line);
            QByteArray kept;
            if (line.contains(Unread)) {
                kept = part;
                while (kept.endsWith('\r'))
                    kept.chop(1);
            }
            bytes.append(kept);
        }
        // What follows the last line feed is a line only when it holds text.
        if (read.last().isEmpty()) {
            read.removeLast();
            bytes.removeLast();
        }
        note = unreadableNote(codec, body);
    }
    texts = read;
    own = bytes;
    unreadable = note;
    return ScanListRead::Ok;
}

QStringList ScanListFile::lines() const
{
    return texts;
}

QString ScanListFile::unreadableText() const
{
    return unreadable;
}

QByteArray ScanListFile::bytesOf(const QStringList &lines) const
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    QByteArray out;
    // A first line that begins with U+FEFF would read as a byte-order mark
    // and lose it: a mark goes before it.
    if (codec->mibEnum() == 106 && !lines.isEmpty() && lines.first().startsWith(QChar(QChar::ByteOrderMark)))
        out += "\xEF\xBB\xBF";
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (i < texts.size() && !own.at(i).isNull() && texts.at(i) == line)
            out += own.at(i);
        else
            out += codec->fromUnicode(line);
        out += '\n';
    }
    return out;
}
