/*
 * Decodes the bytes and encodes them again; the first difference from the original gives the line
 * to report.
 */
#include "unreadable.h"

#include <QTextCodec>

QString unreadableNote(QTextCodec *codec, const QByteArray &bytes)
{
    const QByteArray back = codec->fromUnicode(codec->toUnicode(bytes));
    if (back == bytes)
        return QString();
    // Either array may be the shorter, so both lengths bound the scan.
    int same = 0;
    while (same < back.size() && same < bytes.size() && back.at(same) == bytes.at(same))
        ++same;
    return QStringLiteral("Файл не читается в кодировке %1 (первый непрочитанный байт в строке %2): "
                          "такие байты показаны как \"\uFFFD\". При сохранении они остаются в файле как были.")
        .arg(QString::fromLatin1(codec->name()))
        .arg(bytes.left(same).count('\n') + 1);
}
