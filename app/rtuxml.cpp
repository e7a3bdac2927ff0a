#include "rtuxml.h"

#include <QBuffer>
#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "convert.h"
#include "unreadable.h"
#include "wholefile.h"

namespace {

const QString rootTag = QStringLiteral("MODULS");
const QString modulTag = QStringLiteral("Modul");
const QString rtuTag = QStringLiteral("RTU");
const QString notDefined = QStringLiteral("Not  defined");

// The largest register type and access code that the caption tables
// (RegTypeList, AccessList) know. A register type outside them reads as 0;
// an access code outside them reads as read-only, so that no unknown code
// makes a register writable. Text that is no number reads as 0.
const int lastRegisterType = QModbusDataUnit::HoldingRegisters;
const int lastAccess = 2;
const int readOnly = 2;

// Whether `text` is one to four plain digits in `base` (10 or 16), as
// nearly every register's numbers are, and their `value`: read so without
// the locale machinery behind QStringRef::toInt, with the same result.
bool plainDigits(const QStringRef &text, int base, uint *value)
{
    if (text.isEmpty() || text.size() > 4)
        return false;
    uint result = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        uint digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (base == 16 && u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else if (base == 16 && u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else
            return false;
        result = result * uint(base) + digit;
    }
    *value = result;
    return true;
}

int boundedCode(const QStringRef &text, int last, int outside)
{
    uint plain = 0;
    if (plainDigits(text, 10, &plain))
        return int(plain) <= last ? int(plain) : outside;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return 0;
    return (value >= 0 && value <= last) ? value : outside;
}

QString escaped(QString value)
{
    value.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    value.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    value.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    value.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    value.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    value.replace(QLatin1Char('\t'), QLatin1String("&#9;"));
    value.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    value.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return value;
}

// The start tag `tag` (as written in a well-formed file) with its
// attribute `name` set to `value`: in its place when the tag has it, else
// after the last attribute.
QString withAttribute(const QString &tag, const QString &name, const QString &value)
{
    int i = 1;
    while (i < tag.size() && !tag.at(i).isSpace() && tag.at(i) != QLatin1Char('/') && tag.at(i) != QLatin1Char('>'))
        ++i;
    int last = i;
    for (;;) {
        while (i < tag.size() && tag.at(i).isSpace())
            ++i;
        if (i >= tag.size() || tag.at(i) == QLatin1Char('/') || tag.at(i) == QLatin1Char('>'))
            break;
        const int nameStart = i;
        while (i < tag.size() && tag.at(i) != QLatin1Char('=') && !tag.at(i).isSpace())
            ++i;
        const QString attribute = tag.mid(nameStart, i - nameStart);
        while (i < tag.size() && tag.at(i) != QLatin1Char('"') && tag.at(i) != QLatin1Char('\''))
            ++i;
        if (i >= tag.size())
            break;
        const int valueEnd = tag.indexOf(tag.at(i), i + 1);
        if (valueEnd < 0)
            break;
        if (attribute == name)
            return tag.left(i + 1) + escaped(value) + tag.mid(valueEnd);
        i = last = valueEnd + 1;
    }
    return tag.left(last) + QLatin1Char(' ') + name + QStringLiteral("=\"") + escaped(value) + QLatin1Char('"')
           + tag.mid(last);
}

// `text` in `codec`, every character the codec cannot hold written as a
// character reference. A reference means the character only in an
// attribute value or between tags; one needed anywhere else (a name, a
// comment, a processing instruction, a document type) makes the text
// impossible to write in that encoding: false.
bool encodeFaithfully(QTextCodec *codec, const QString &text, QByteArray *out)
{
    QByteArray bytes = codec->fromUnicode(text);
    if (codec->toUnicode(bytes) == text) {
        *out = bytes;
        return true;
    }
    QHash<uint, bool> holds;
    auto codecHolds = [&](uint code) {
        auto it = holds.constFind(code);
        if (it != holds.constEnd())
            return it.value();
        const QString one = QString::fromUcs4(&code, 1);
        QTextCodec::ConverterState encoding(QTextCodec::IgnoreHeader);
        QTextCodec::ConverterState decoding(QTextCodec::IgnoreHeader);
        const QByteArray bytes = codec->fromUnicode(one.constData(), one.size(), &encoding);
        const bool ok = encoding.invalidChars == 0 && encoding.remainingChars == 0
                        && codec->toUnicode(bytes.constData(), bytes.size(), &decoding) == one;
        holds.insert(code, ok);
        return ok;
    };
    enum Place { Between, InTag, InValue, Other };
    Place place = Between;
    QChar quote;
    QString otherEnd;   // what ends a comment, a CDATA section, ...
    QString escaped;
    escaped.reserve(text.size() + 64);
    for (int i = 0; i < text.size();) {
        const QChar c = text.at(i);
        uint code = c.unicode();
        int width = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            width = 2;
        }
        switch (place) {
        case Between:
            if (c == QLatin1Char('<')) {
                const QStringRef rest = text.midRef(i);
                if (rest.startsWith(QLatin1String("<!--"))) {
                    place = Other;
                    otherEnd = QStringLiteral("-->");
                } else if (rest.startsWith(QLatin1String("<![CDATA["))) {
                    place = Other;
                    otherEnd = QStringLiteral("]]>");
                } else if (rest.startsWith(QLatin1String("<?"))) {
                    place = Other;
                    otherEnd = QStringLiteral("?>");
                } else if (rest.startsWith(QLatin1String("<!"))) {
                    // A document type: its internal subset may hold
                    // anything, so it is copied with no reference at all.
                    place = Other;
                    otherEnd.clear();
                } else {
                    place = InTag;
                }
            }
            break;
        case InTag:
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                place = InValue;
                quote = c;
            } else if (c == QLatin1Char('>')) {
                place = Between;
            }
            break;
        case InValue:
            if (c == quote)
                place = InTag;
            break;
        case Other:
            if (!otherEnd.isEmpty() && text.midRef(i).startsWith(otherEnd)) {
                escaped += otherEnd;
                i += otherEnd.size();
                place = Between;
                continue;
            }
            break;
        }
        if (codecHolds(code)) {
            escaped += text.midRef(i, width);
        } else if ((place == Between || place == InValue) && !QChar::isSurrogate(code)) {
            escaped += QStringLiteral("&#") + QString::number(code) + QLatin1Char(';');
        } else {
            return false;
        }
        i += width;
    }
    bytes = codec->fromUnicode(escaped);
    if (codec->toUnicode(bytes) != escaped)
        return false;
    *out = bytes;
    return true;
}

// A piece of a file written back: the text from..to of the file as read,
// or (from < 0) new text.
struct Piece
{
    int from;
    int to;
    QString text;
    // What a new piece writes ("регистр ... модуля ..."), for a refusal.
    QString what;
};

// The positions of the characters '<' and '>' in `text`, and of their
// bytes in `bytes`: in every encoding a map can be read in (ASCII at its
// base; UTF-16 and UTF-32 are never written back) neither is ever part of
// another character, so the n-th of the text is the n-th of the bytes.
bool tagAnchors(const QString &text, const QByteArray &bytes, QVector<int> *inText, QVector<int> *inBytes)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('<') || text.at(i) == QLatin1Char('>'))
            inText->append(i);
    }
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '<' || bytes.at(i) == '>')
            inBytes->append(i);
    }
    if (inText->size() != inBytes->size())
        return false;
    for (int i = 0; i < inText->size(); ++i) {
        if (text.at(inText->at(i)).unicode() != ushort(uchar(bytes.at(inBytes->at(i)))))
            return false;
    }
    return true;
}

// The file written back from the bytes it was read from: each piece
// copied from the file is its own bytes, unread ones included, and only
// the new pieces are encoded. For a file that does not read cleanly in
// its encoding, whose unread bytes the text holds as replacement
// characters. False where a piece copied cannot be matched to its bytes
// (each is checked to read as the text it stands for), or where a new
// piece holds a replacement character: that would put one in the file.
bool spliceBytes(QTextCodec *codec, const QByteArray &source, const QString &text, const QVector<Piece> &pieces,
                 QByteArray *out, QString *refusedAt)
{
    // Nothing changed: the file as it is.
    if (pieces.size() == 1) {
        *out = source;
        return true;
    }
    QVector<int> inText, inBytes;
    if (!tagAnchors(text, source, &inText, &inBytes))
        return false;
    // The byte where the text's position `at` is: at a '<', just past a
    // '>', or at either end; -1 anywhere else.
    auto byteAt = [&](int at) {
        if (at == 0)
            return 0;
        if (at == text.size())
            return source.size();
        const bool before = text.at(at) == QLatin1Char('<');
        const int anchor = before ? at : at - 1;
        if (!before && text.at(anchor) != QLatin1Char('>'))
            return -1;
        const auto it = std::lower_bound(inText.cbegin(), inText.cend(), anchor);
        if (it == inText.cend() || *it != anchor)
            return -1;
        return inBytes.at(int(it - inText.cbegin())) + (before ? 0 : 1);
    };
    QByteArray bytes;
    bytes.reserve(source.size() + 1024);
    for (const Piece &piece : pieces) {
        if (piece.from < 0) {
            QByteArray encoded;
            if (piece.text.contains(QChar(QChar::ReplacementCharacter)) || !encodeFaithfully(codec, piece.text, &encoded)) {
                *refusedAt = piece.what;
                return false;
            }
            bytes += encoded;
            continue;
        }
        if (piece.from == piece.to)
            continue;
        const int from = byteAt(piece.from);
        const int to = byteAt(piece.to);
        if (from < 0 || to < from)
            return false;
        const QByteArray own = source.mid(from, to - from);
        if (codec->toUnicode(own) != text.midRef(piece.from, piece.to - piece.from))
            return false;
        bytes += own;
    }
    *out = bytes;
    return true;
}

} // namespace

QList<QPair<QString, QString>> RTUXML::attributesOf(const CorvDataUnit &unit)
{
    return {{QStringLiteral("Name"), unit.name},
            {QStringLiteral("Addr"), QStringLiteral("0x") + toHex(quint32(unit.startAddress), 4)},
            {QStringLiteral("Len"), QString::number(unit.valueCount)},
            {QStringLiteral("Reg"), QString::number(int(unit.registerType))},
            {QStringLiteral("RW"), QString::number(unit.access)},
            {QStringLiteral("DataT"), unit.dataType}};
}

// A module added to a file: one line per register, indented as a file
// written afresh is.
QString RTUXML::modulText(const QString &name, const QList<CorvDataUnit> &units)
{
    QString text = QStringLiteral(" <") + modulTag + QStringLiteral(" Name=\"") + escaped(name) + QLatin1Char('"');
    if (units.isEmpty())
        return text + QStringLiteral("/>\n");
    text += QStringLiteral(">\n");
    for (const CorvDataUnit &unit : units) {
        text += QStringLiteral("  <") + rtuTag;
        for (const auto &attribute : attributesOf(unit))
            text += QLatin1Char(' ') + attribute.first + QStringLiteral("=\"") + escaped(attribute.second) + QLatin1Char('"');
        text += QStringLiteral("/>\n");
    }
    return text + QStringLiteral(" </") + modulTag + QStringLiteral(">\n");
}

RTUXML::RTUXML(QObject *parent)
    : QObject(parent)
{
}

void RTUXML::setModul(QString name)
{
    currentModul = name;
}

bool RTUXML::isLoaded() const
{
    return loaded;
}

QMap<QString, QList<CorvDataUnit>> RTUXML::getMap() const
{
    return map;
}

bool RTUXML::openXmlFile(QString fname)
{
    path = fname;
    if (!QFile::exists(path))
        return false;
    return loadXmlFile();
}

bool RTUXML::loadXmlFile()
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Failed open file...";
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    return loadBytes(bytes);
}

// A map is read with a stream reader, straight from the bytes. The DOM
// reader that read maps before takes some documents differently from the
// stream reader: it keeps a tab or a line break in an attribute value as it
// stands, skips an undeclared entity, decodes an encoding it does not know
// as UTF-8, takes a name with a character such as U+00B7 as malformed, and
// refuses or accepts some other odd documents the other way round. Where a
// file holds any such thing, or the stream reader refuses it, the DOM reader
// reads it as it always did: every file reads as before, the maps in use at
// the speed of the stream reader.
bool RTUXML::loadBytes(const QByteArray &bytes)
{
    QList<QPair<QString, QList<CorvDataUnit>>> moduls;
    if (streamMap(bytes, &moduls) == Streamed::Doubtful)
        return loadDocument(bytes);
    qDebug() << "Load file ok";
    modulOrder.clear();
    for (auto &modul : moduls) {
        modulOrder.append(modul.first);
        map.insert(modul.first, modul.second);
    }
    qDebug() << "XML parse file, finish OK";
    source = bytes;
    loaded = true;
    noteUnreadable(bytes, true);
    return true;
}

namespace {

// The single-byte encodings a map may be declared in besides UTF-8 (a
// byte is a character wherever it stands) by their MIB numbers.
bool singleByteCodec(const QTextCodec *codec)
{
    const int mib = codec->mibEnum();
    return mib == 4 || (mib >= 5 && mib <= 13) || (mib >= 109 && mib <= 112) || mib == 2084 || mib == 2086
           || mib == 2088 || (mib >= 2250 && mib <= 2258);
}

// The encoding named in the text's first '<?xml' ... '>', as the DOM
// reader's input source takes it: the first quoted word after "encoding",
// whatever the declaration looks like otherwise.
QString declaredEncoding(const QString &text, bool *needMoreText)
{
    *needMoreText = false;
    const int length = text.length();
    if (length > 0 && !text.startsWith(QLatin1String("<?xml", std::min(length, 5))))
        return QString();
    const int endPos = text.indexOf(QLatin1Char('>'));
    if (endPos == -1) {
        *needMoreText = length < 255;
        return QString();
    }
    int pos = text.indexOf(QLatin1String("encoding"));
    if (pos == -1 || pos >= endPos)
        return QString();
    while (pos < endPos && text.at(pos) != QLatin1Char('"') && text.at(pos) != QLatin1Char('\''))
        ++pos;
    if (pos == endPos)
        return QString();
    QString encoding;
    for (++pos; pos < endPos && text.at(pos) != QLatin1Char('"') && text.at(pos) != QLatin1Char('\''); ++pos)
        encoding += text.at(pos);
    return encoding;
}

// The codec the DOM reader decodes `bytes` with: UTF-8 unless the
// declaration names an encoding Qt has, looked for in the blocks of 1024
// bytes that reader reads. Null where the bytes start as UTF-16 or UTF-32.
QTextCodec *domCodec(const QByteArray &bytes)
{
    const auto byte = [&](int i) { return uchar(bytes.at(i)); };
    if (bytes.size() >= 4) {
        if ((byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF)
            || (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0)
            || (byte(0) == 0x3C && byte(1) == 0 && byte(2) == 0 && byte(3) == 0)
            || (byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0x3C))
            return nullptr;
    }
    if (bytes.size() >= 2) {
        if ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0xFF && byte(1) == 0xFE)
            || (byte(0) == 0x3C && byte(1) == 0) || (byte(0) == 0 && byte(1) == 0x3C))
            return nullptr;
    }
    QTextCodec *utf8 = QTextCodec::codecForMib(106);
    QTextDecoder decoder(utf8);
    QString text;
    QString encoding;
    bool more = true;
    const int block = 1024;
    for (int at = 0; more && at < bytes.size(); at += block) {
        text += decoder.toUnicode(bytes.constData() + at, std::min(block, bytes.size() - at));
        encoding = declaredEncoding(text, &more);
        if (!encoding.isEmpty())
            break;
    }
    QTextCodec *declared = encoding.isEmpty() ? nullptr : QTextCodec::codecForName(encoding.toLatin1());
    return declared ? declared : utf8;
}

bool plainNameChar(ushort c, bool first)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':')
        return true;
    return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

// An ASCII name, which both readers take alike.
bool plainName(const QStringRef &name)
{
    if (name.isEmpty())
        return false;
    for (int i = 0; i < name.size(); ++i) {
        if (!plainNameChar(name.at(i).unicode(), i == 0))
            return false;
    }
    return true;
}

// Whether the character reference whose number starts at `from` names a
// character beyond U+FFFF (or has more digits than to be read at a glance).
bool wideReference(const char *from, const char *end)
{
    uint base = 10;
    if (from < end && *from == 'x') {
        base = 16;
        ++from;
    }
    uint value = 0;
    for (int digits = 0; from < end && *from != ';'; ++from, ++digits) {
        const char c = *from;
        const uint digit = (c >= '0' && c <= '9') ? uint(c - '0') : (c >= 'a' && c <= 'f') ? uint(c - 'a' + 10)
                                                 : (c >= 'A' && c <= 'F') ? uint(c - 'A' + 10) : 0;
        if (digits >= 8)
            return true;
        value = value * base + digit;
    }
    return value > 0xFFFF;
}

int find(const QByteArray &bytes, const char *what, int from)
{
    const int at = bytes.indexOf(what, from);
    return at < 0 ? bytes.size() : at;
}

// Whether an attribute value of the text holds what the DOM reader reads
// otherwise than the stream reader: a tab, a line feed or a carriage
// return as it stands (the DOM reader keeps it, the stream reader makes it
// a space), or a character reference beyond U+FFFF (the DOM reader keeps
// its low 16 bits); or whether the text has a document type. The bytes are
// UTF-8 or a single-byte encoding, so that each of these characters is its
// byte; the text is taken as well-formed, which the stream reader checks,
// so that a quote in a tag starts or ends a value.
bool valuesReadOtherwise(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    const int size = bytes.size();
    int at = 0;
    while (at < size) {
        const char *open = static_cast<const char *>(memchr(data + at, '<', size_t(size - at)));
        if (!open)
            return false;
        at = int(open - data) + 1;
        if (size - at >= 3 && memcmp(data + at, "!--", 3) == 0) {
            at = find(bytes, "-->", at + 3) + 3;
        } else if (size - at >= 8 && memcmp(data + at, "![CDATA[", 8) == 0) {
            at = find(bytes, "]]>", at + 8) + 3;
        } else if (at < size && data[at] == '?') {
            at = find(bytes, "?>", at + 1) + 2;
        } else if (at < size && data[at] == '!') {
            return true;
        } else {
            while (at < size && data[at] != '>') {
                const char c = data[at++];
                if (c != '"' && c != '\'')
                    continue;
                const char *close = static_cast<const char *>(memchr(data + at, c, size_t(size - at)));
                const int end = close ? int(close - data) : size;
                for (; at < end; ++at) {
                    if (data[at] == '\t' || data[at] == '\n' || data[at] == '\r')
                        return true;
                    if (data[at] == '&' && at + 1 < end && data[at + 1] == '#' && wideReference(data + at + 2, data + end))
                        return true;
                }
                ++at;
            }
        }
    }
    return false;
}

} // namespace

// The modules of a map in the order their elements start, each with the
// register elements anywhere inside it, or Doubtful where the stream
// reader may take the file otherwise than the DOM reader (see loadBytes).
RTUXML::Streamed RTUXML::streamMap(const QByteArray &bytes, QList<QPair<QString, QList<CorvDataUnit>>> *moduls)
{
    QTextCodec *codec = domCodec(bytes);
    if (!codec || (codec->mibEnum() != 106 && (!singleByteCodec(codec) || bytes.startsWith("\xEF\xBB\xBF"))))
        return Streamed::Doubtful;
    if (valuesReadOtherwise(bytes))
        return Streamed::Doubtful;

    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    struct Open
    {
        int index;
        int depth;
    };
    QVector<Open> open;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument: {
            const QStringRef encoding = reader.documentEncoding();
            QTextCodec *streamCodec = encoding.isEmpty() ? QTextCodec::codecForMib(106)
                                                         : QTextCodec::codecForName(encoding.toLatin1());
            if (streamCodec != codec)
                return Streamed::Doubtful;
            break;
        }
        case QXmlStreamReader::StartElement: {
            ++depth;
            const QStringRef name = reader.qualifiedName();
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
                if (!plainName(attribute.qualifiedName()))
                    return Streamed::Doubtful;
            }
            if (depth == 1) {
                if (name != rootTag)
                    return Streamed::Doubtful;
            } else if (name == modulTag) {
                open.append({moduls->size(), depth});
                moduls->append(qMakePair(attributes.value(QLatin1String("Name")).toString(), QList<CorvDataUnit>()));
            } else if (name == rtuTag) {
                if (!open.isEmpty()) {
                    const CorvDataUnit unit = unitFromAttributes(attributes);
                    for (const Open &modul : qAsConst(open))
                        (*moduls)[modul.index].second.append(unit);
                }
            } else if (!plainName(name)) {
                return Streamed::Doubtful;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty() && open.last().depth == depth)
                open.removeLast();
            --depth;
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (!plainName(reader.processingInstructionTarget()))
                return Streamed::Doubtful;
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return Streamed::Doubtful;
        default:
            break;
        }
    }
    return reader.hasError() ? Streamed::Doubtful : Streamed::Read;
}

// The map read with the DOM reader, as maps were read before the stream
// reader.
bool RTUXML::loadDocument(const QByteArray &bytes)
{
    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    // Parsed from a device, as the file itself would be: the reader
    // decodes it piece by piece instead of into one text the size of the
    // whole file beside the bytes and the tree.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    if (!doc.setContent(&buffer, &error, &line, &column)) {
        qDebug() << "Failed load XML file..." << error << line << column;
        return false;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != rootTag) {
        // Another kind of XML document: it holds no register map.
        qDebug() << "Failed load XML file..." << "root element" << root.tagName();
        return false;
    }
    qDebug() << "Load file ok";

    const QDomNodeList moduls = root.elementsByTagName(modulTag);
    modulOrder.clear();
    for (int i = 0; i < moduls.count(); ++i) {
        const QDomElement modul = moduls.at(i).toElement();
        if (modul.isNull())
            continue;
        modulOrder.append(modul.attribute(QStringLiteral("Name")));
        QList<CorvDataUnit> list;
        const QDomNodeList rtus = modul.elementsByTagName(rtuTag);
        for (int j = 0; j < rtus.count(); ++j) {
            const QDomElement element = rtus.at(j).toElement();
            QXmlStreamAttributes attributes;
            const QDomNamedNodeMap all = element.attributes();
            for (int k = 0; k < all.count(); ++k) {
                const QDomAttr attribute = all.item(k).toAttr();
                attributes.append(attribute.name(), attribute.value());
            }
            list.append(unitFromAttributes(attributes));
        }
        map.insert(modul.attribute(QStringLiteral("Name")), list);
    }

    qDebug() << "XML parse file, finish OK";
    source = bytes;
    loaded = true;
    noteUnreadable(bytes, false);
    return true;
}

// A map whose bytes do not read cleanly in the encoding it was read in (a
// map declared UTF-8 but written in windows-1251) shows each unread byte
// as a replacement character. Such a file is said so, with the line of
// the first, and is written back from its own bytes (see spliceBytes).
// What reads cleanly reads back as the same bytes; the stream reader
// takes UTF-8 only when it is clean.
void RTUXML::noteUnreadable(const QByteArray &bytes, bool streamed)
{
    unreadable.clear();
    QTextCodec *codec = domCodec(bytes);
    if (!codec || (streamed && codec->mibEnum() == 106))
        return;
    const bool bom = codec->mibEnum() == 106 && bytes.startsWith("\xEF\xBB\xBF");
    unreadable = unreadableNote(codec, bom ? bytes.mid(3) : bytes);
}

QString RTUXML::unreadableText() const
{
    return unreadable;
}

CorvDataUnit RTUXML::unitFromAttributes(const QXmlStreamAttributes &attributes)
{
    QStringRef name, addr, len, reg, rw, dataT;
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QStringRef key = attribute.qualifiedName();
        QStringRef *field = nullptr;
        switch (key.size()) {
        case 2:
            field = key == QLatin1String("RW") ? &rw : nullptr;
            break;
        case 3:
            field = key == QLatin1String("Len") ? &len : key == QLatin1String("Reg") ? &reg : nullptr;
            break;
        case 4:
            field = key == QLatin1String("Name") ? &name : key == QLatin1String("Addr") ? &addr : nullptr;
            break;
        case 5:
            field = key == QLatin1String("DataT") ? &dataT : nullptr;
            break;
        }
        if (field)
            *field = attribute.value();
    }

    CorvDataUnit unit;
    unit.name = name.toString();
    unit.access = boundedCode(rw, lastAccess, readOnly);
    const QStringRef hex = addr.size() > 4 ? addr.right(4) : addr;
    uint address = 0;
    if (!plainDigits(hex, 16, &address)) {
        bool ok = false;
        address = hex.toUInt(&ok, 16);
        if (!ok)
            address = 0;
    }
    unit.startAddress = int(address);
    unit.registerType = QModbusDataUnit::RegisterType(boundedCode(reg, lastRegisterType, 0));
    uint length = 0;
    if (!plainDigits(len, 10, &length))
        length = len.toUInt();
    const quint16 count = quint16(length);
    // Every record of one length shares one block of zeros until a value
    // is written into it, and every record of one data type its text: a
    // map holds many thousands of records.
    static QHash<quint16, QVector<quint16>> zeros;
    auto zero = zeros.constFind(count);
    if (zero == zeros.constEnd())
        zero = zeros.insert(count, QVector<quint16>(count, 0));
    unit.values = zero.value();
    unit.valueCount = count;
    if (dataT.isEmpty()) {
        unit.dataType = notDefined;
    } else {
        static QVector<QString> dataTypes;
        auto known = std::find_if(dataTypes.cbegin(), dataTypes.cend(),
                                  [&](const QString &type) { return type == dataT; });
        if (known != dataTypes.cend()) {
            unit.dataType = *known;
        } else {
            unit.dataType = dataT.toString();
            if (dataTypes.size() < 32)
                dataTypes.append(unit.dataType);
        }
    }
    // One allocation for the list line.
    QString &text = unit.text;
    text.reserve(addr.size() + name.size() + len.size() + reg.size() + rw.size() + dataT.size() + 6);
    text.append(addr).append(QLatin1String("; ")).append(name).append(QLatin1Char(';')).append(len)
        .append(QLatin1Char(';')).append(reg).append(QLatin1Char(';')).append(rw).append(QLatin1Char(';'))
        .append(dataT);
    unit.valid = false;
    return unit;
}

bool RTUXML::saveToFile(QString fname, QMap<QString, QList<CorvDataUnit>> map, QMap<QString, QString> renamed,
                        QString *error)
{
    // The file written back must read as the map given; where it would
    // not (a declaration the XML reader and the writer take differently),
    // the map is written afresh, whole, in UTF-8. A map that not even
    // that can hold (a name with a character XML cannot carry, such as
    // U+0000) would be a file no reader takes: it is not written. Nor is a
    // map read from a file that does not read cleanly, where it cannot be
    // written back from the file's own bytes: afresh, its unread bytes
    // would become replacement characters for good. The target is opened
    // before the work, so that one that cannot be written is told at once.
    auto make = [&](QByteArray *bytes, QString *why) {
        WriteNotes notes;
        if (writeBack(map, renamed, bytes, &notes) && readsAs(*bytes, map))
            return true;
        if (!unreadable.isEmpty()) {
            *why = QStringLiteral("файл не читается в своей кодировке, и записать его с этими изменениями, "
                                  "не заменив непрочитанные байты знаком \"\uFFFD\", нельзя");
            if (!notes.refusedAt.isEmpty())
                *why += QStringLiteral(" (%1)").arg(notes.refusedAt);
            return false;
        }
        *bytes = freshDocument(map);
        if (!RTUXML().loadBytes(*bytes)) {
            *why = QStringLiteral("в именах есть символы, которые нельзя записать в XML");
            return false;
        }
        return true;
    };
    QString reason;
    if (writeWholeFile(fname, make, &reason))
        return true;
    if (error)
        *error = reason;
    return false;
}

// Whether `bytes` read as a map give the records of `expected`, as far as
// a file can hold them.
bool RTUXML::readsAs(const QByteArray &bytes, const QMap<QString, QList<CorvDataUnit>> &expected)
{
    RTUXML again;
    if (!again.loadBytes(bytes) || again.map.keys() != expected.keys())
        return false;
    auto fields = [](const CorvDataUnit &unit) {
        auto list = attributesOf(unit);
        if (list.last().second.isEmpty())
            list.last().second = notDefined;
        return list;
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QList<CorvDataUnit> &read = again.map[it.key()];
        if (read.size() != it.value().size())
            return false;
        for (int i = 0; i < read.size(); ++i) {
            if (fields(read.at(i)) != fields(it.value().at(i)))
                return false;
        }
    }
    return true;
}

QByteArray RTUXML::freshDocument(const QMap<QString, QList<CorvDataUnit>> &map)
{
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(
            QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(rootTag);

    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QDomElement modul = doc.createElement(modulTag);
        modul.setAttribute(QStringLiteral("Name"), it.key());
        for (const CorvDataUnit &unit : it.value()) {
            QDomElement rtu = doc.createElement(rtuTag);
            for (const auto &attribute : attributesOf(unit))
                rtu.setAttribute(attribute.first, attribute.second);
            modul.appendChild(rtu);
        }
        root.appendChild(modul);
    }
    doc.appendChild(root);
    return doc.toByteArray(1);
}

// The file read, token by token: what is not changed is copied as it
// stands in the file. Only the module occurrence the reader kept (the last
// of a name) has its registers compared, and only registers directly in
// it; a module the map no longer has is copied as it was.
bool RTUXML::writeBack(const QMap<QString, QList<CorvDataUnit>> &edited, const QMap<QString, QString> &renamed,
                       QByteArray *out, WriteNotes *notes) const
{
    WriteNotes unused;
    if (!notes)
        notes = &unused;
    if (!loaded || source.isEmpty())
        return false;
    QXmlStreamReader probe(source);
    probe.readNext();
    const QString encoding = probe.documentEncoding().toString();
    QTextCodec *codec = QTextCodec::codecForName(encoding.isEmpty() ? QByteArray("UTF-8") : encoding.toLatin1());
    // A file that does not read cleanly is written back in the encoding
    // it was read in, whatever its declaration looks like.
    if (!unreadable.isEmpty())
        codec = domCodec(source);
    if (!codec)
        return false;
    const QString text = codec->toUnicode(source);

    // A file name -> the name it is written under.
    QMap<QString, QString> target;
    for (auto it = renamed.cbegin(); it != renamed.cend(); ++it) {
        if (edited.contains(it.key()) && !it.value().isEmpty())
            target.insert(it.value(), it.key());
    }
    // Whether a module of the file is written from the map, and under
    // which name (a module may have an empty name).
    auto targetOf = [&](const QString &name, QString *writtenAs) {
        *writtenAs = target.value(name, name);
        return target.contains(name) || (edited.contains(name) && !renamed.contains(name));
    };

    // Which occurrence of each name the reader kept. A module's name is
    // the one the map was read with, by its place in the file: a name
    // that holds a line break or a tab as it stands reads with a blank in
    // its place here, and would pass for a module the map does not have.
    QMap<QString, int> kept;
    {
        QXmlStreamReader reader(text);
        reader.setNamespaceProcessing(false);
        int depth = 0;
        int occurrence = 0;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (++depth >= 2 && reader.qualifiedName() == modulTag) {
                    if (occurrence >= modulOrder.size())
                        return false;
                    kept.insert(modulOrder.at(occurrence), occurrence);
                    ++occurrence;
                }
            } else if (token == QXmlStreamReader::EndElement) {
                --depth;
            }
        }
        if (reader.hasError() || occurrence != modulOrder.size())
            return false;
    }
    // A new text beyond ASCII, which a file that does not read cleanly
    // gets in the encoding it declares.
    const auto beyondAscii = [](const QString &value) {
        return std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() > 0x7F; });
    };
    const auto modulWhat = [](const QString &name) { return QStringLiteral("модуль %1").arg(name); };

    struct Open
    {
        QString name;
        bool rewritten;   // false: copied as it is
        QString writtenAs;
        int depth;
        int registers;
    };
    QList<Open> open;
    QSet<QString> written;
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    // The text is copied up to each change: the reader's offsets tell where
    // a start or end tag ends, and the tag starts at the last '<' before
    // (an attribute value holds none).
    QVector<Piece> pieces;
    int copied = 0;
    auto replace = [&](int from, int to, const QString &by, const QString &what) {
        pieces.append({copied, from, QString(), QString()});
        pieces.append({-1, -1, by, what});
        copied = to;
    };
    int depth = 0;
    int occurrence = 0;
    bool rootOpened = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (reader.hasError())
            return false;
        const int end = int(reader.characterOffset());
        if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
            continue;
        if (end < 1 || end > text.size() || text.at(end - 1) != QLatin1Char('>'))
            return false;
        const int tagStart = text.lastIndexOf(QLatin1Char('<'), end - 1);
        if (tagStart < 0)
            return false;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QString original = text.mid(tagStart, end - tagStart);
            QString tag = original;
            QString what;
            if (depth == 1 && tag.endsWith(QLatin1String("/>"))) {
                // An empty root: opened, so that added modules fit in.
                tag.chop(2);
                tag += QStringLiteral(">\n");
                rootOpened = true;
            } else if (depth >= 2 && reader.qualifiedName() == modulTag) {
                const QString name = modulOrder.value(occurrence);
                Open modul{name, false, QString(), depth, 0};
                modul.rewritten = targetOf(name, &modul.writtenAs);
                if (modul.rewritten) {
                    written.insert(modul.writtenAs);
                    if (modul.writtenAs != name) {
                        tag = withAttribute(tag, QStringLiteral("Name"), modul.writtenAs);
                        what = modulWhat(modul.writtenAs);
                        if (beyondAscii(modul.writtenAs))
                            notes->foreign.append(what);
                    }
                    if (kept.value(name) != occurrence)
                        modul.rewritten = false;
                    else if (map.value(name).size() != edited.value(modul.writtenAs).size())
                        return false;
                }
                ++occurrence;
                open.append(modul);
            } else if (depth >= 2 && reader.qualifiedName() == rtuTag) {
                for (Open &modul : open)
                    ++modul.registers;
                if (open.size() == 1 && open.first().rewritten) {
                    const int n = open.first().registers - 1;
                    const CorvDataUnit unit = edited.value(open.first().writtenAs).value(n);
                    const auto before = attributesOf(map.value(open.first().name).value(n));
                    const auto now = attributesOf(unit);
                    bool foreign = false;
                    for (int i = 0; i < now.size(); ++i) {
                        if (now.at(i) != before.at(i)) {
                            tag = withAttribute(tag, now.at(i).first, now.at(i).second);
                            foreign = foreign || beyondAscii(now.at(i).second);
                        }
                    }
                    what = QStringLiteral("регистр %1 (0x%2) модуля %3")
                                   .arg(unit.name, toHex(quint32(unit.startAddress), 4), open.first().writtenAs);
                    if (foreign && tag != original)
                        notes->foreign.append(what);
                }
            }
            if (tag != original)
                replace(tagStart, end, tag, what);
        } else {
            if (!open.isEmpty() && open.last().depth == depth)
                open.removeLast();
            if (--depth == 0) {
                QString added;
                QStringList addedNames;
                for (auto it = edited.cbegin(); it != edited.cend(); ++it) {
                    if (written.contains(it.key()))
                        continue;
                    const QString one = modulText(it.key(), it.value());
                    added += one;
                    addedNames.append(modulWhat(it.key()));
                    if (beyondAscii(one))
                        notes->foreign.append(addedNames.last());
                }
                const QString what = addedNames.join(QStringLiteral(", "));
                if (rootOpened)
                    replace(end, end, added + QStringLiteral("</") + reader.qualifiedName() + QLatin1Char('>'), what);
                else if (!added.isEmpty())
                    replace(tagStart, tagStart, added, what);
            }
        }
    }
    pieces.append({copied, text.size(), QString(), QString()});

    QByteArray bytes;
    if (!unreadable.isEmpty())
        return spliceBytes(codec, source, text, pieces, out, &notes->refusedAt);
    QString result;
    result.reserve(text.size() + 1024);
    for (const Piece &piece : qAsConst(pieces)) {
        if (piece.from < 0)
            result += piece.text;
        else
            result += text.midRef(piece.from, piece.to - piece.from);
    }
    if (!encodeFaithfully(codec, result, &bytes))
        return false;
    if (source.startsWith("\xEF\xBB\xBF") && !bytes.startsWith("\xEF\xBB\xBF"))
        bytes.prepend("\xEF\xBB\xBF");
    *out = bytes;
    return true;
}

QString RTUXML::mixedEncodingText(const QMap<QString, QList<CorvDataUnit>> &map,
                                  const QMap<QString, QString> &renamed) const
{
    if (unreadable.isEmpty())
        return QString();
    WriteNotes notes;
    QByteArray bytes;
    if (!writeBack(map, renamed, &bytes, &notes) || notes.foreign.isEmpty())
        return QString();
    QTextCodec *codec = domCodec(source);
    const QString encoding = codec ? QString::fromLatin1(codec->name()) : QStringLiteral("UTF-8");
    const int shown = 3;
    QString names = QStringList(notes.foreign.mid(0, shown)).join(QStringLiteral(", "));
    if (notes.foreign.size() > shown)
        names += QStringLiteral(" и ещё %1").arg(notes.foreign.size() - shown);
    return QStringLiteral("Файл записан не в кодировке %1, в которой он объявлен. Изменённые имена (%2) будут "
                          "записаны в %1 среди байтов другой кодировки: программа, читающая файл в его "
                          "кодировке, покажет их неверно.")
            .arg(encoding, names);
}

QStringList RTUXML::getModulNames()
{
    return map.keys();
}

QList<CorvDataUnit> RTUXML::getRegisters(QModbusDataUnit::RegisterType regtype)
{
    // A module not yet in the map is added with no registers, so that
    // getModulNames lists it from now on.
    const QList<CorvDataUnit> &all = map[currentModul];
    if (regtype == QModbusDataUnit::Invalid)
        return all;
    QList<CorvDataUnit> result;
    for (const CorvDataUnit &unit : all) {
        if (unit.registerType == regtype)
            result.append(unit);
    }
    return result;
}

QModbusDataUnit RTUXML::unitByRtu(int addr, int reg)
{
    const QList<CorvDataUnit> list = getRegisters(QModbusDataUnit::RegisterType(reg));
    for (const CorvDataUnit &unit : list) {
        if (unit.startAddress == addr) {
            QModbusDataUnit result(unit.registerType, unit.startAddress, unit.values);
            result.setValueCount(unit.valueCount);
            return result;
        }
    }
    return QModbusDataUnit();
}

QList<CorvDataUnit> RTUXML::getCommonRegs()
{
    static const int common[] = { 200, 212, 512, 513, 517, 522 };
    QList<CorvDataUnit> result;
    for (const CorvDataUnit &unit : map.value(currentModul)) {
        if (std::find(std::begin(common), std::end(common), unit.startAddress) != std::end(common))
            result.append(unit);
    }
    return result;
}

CorvDataUnit RTUXML::unitByFunc(QString funcName)
{
    for (const CorvDataUnit &unit : map.value(currentModul)) {
        if (unit.name == funcName) {
            qDebug() << unit.name;
            return unit;
        }
    }
    return CorvDataUnit();
}
