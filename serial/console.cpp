#include "console.h"

#include <QDebug>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>

namespace {

// The bytes of a UTF-8 character that starts with `lead`; 1 for a byte that
// starts none.
int sequenceLength(quint8 lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

// Decodes UTF-8 byte by byte, so that the text does not depend on how the
// bytes were cut: `pending` carries the bytes of an unfinished character
// from one call to the next. A byte that starts no character, and a
// character broken off by a byte that does not continue it (an overlong
// form, a surrogate, a code point above U+10FFFF), show as U+FFFD; the
// byte that broke it off is then read afresh.
void decodeUtf8(QByteArray &pending, const QByteArray &bytes, QString &text)
{
    for (const char c : bytes) {
        const quint8 byte = quint8(c);
        if (!pending.isEmpty()) {
            const quint8 lead = quint8(pending.at(0));
            quint8 low = 0x80;
            quint8 high = 0xBF;
            if (pending.size() == 1) {
                if (lead == 0xE0)
                    low = 0xA0;
                else if (lead == 0xED)
                    high = 0x9F;
                else if (lead == 0xF0)
                    low = 0x90;
                else if (lead == 0xF4)
                    high = 0x8F;
            }
            if (byte >= low && byte <= high) {
                pending.append(c);
                const int length = sequenceLength(lead);
                if (pending.size() < length)
                    continue;
                uint code = lead & (0x7F >> length);
                for (int i = 1; i < length; ++i)
                    code = (code << 6) | (quint8(pending.at(i)) & 0x3F);
                pending.clear();
                if (QChar::requiresSurrogates(code)) {
                    text += QChar(QChar::highSurrogate(code));
                    text += QChar(QChar::lowSurrogate(code));
                } else {
                    text += QChar(code);
                }
                continue;
            }
            pending.clear();
            text += QChar(QChar::ReplacementCharacter);
        }
        if (byte < 0x80)
            text += QLatin1Char(c);
        else if (sequenceLength(byte) > 1)
            pending.append(c);
        else
            text += QChar(QChar::ReplacementCharacter);
    }
}

} // namespace

Console::Console(QWidget *parent)
    : QPlainTextEdit(parent)
{
    document()->setMaximumBlockCount(100);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, Qt::green);
    setPalette(p);
    setFont(QFont(QStringLiteral("Courier New"), 14));
}

Console::~Console() = default;

void Console::showData(const QByteArray &data)
{
    const QString text = receivedText(received, data);
    if (text.isEmpty())
        return;
    appendText(text);
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString Console::receivedText(Received &state, const QByteArray &data)
{
    QByteArray bytes = data;
    bytes.replace('\0', QByteArray());
    QString text;
    decodeUtf8(state.partial, bytes, text);
    if (text.isEmpty())
        return text;
    // The text view ends a line at CR, at LF and at CR LF within one
    // insertion; a CR LF split over two reads makes one line end as well.
    if (state.afterCr && text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    state.afterCr = text.endsWith(QLatin1Char('\r'));
    // A line without an end is broken every MaxLineChars characters (never
    // inside a surrogate pair): the view lays out the whole line at each
    // insertion, and a stream without line ends would take it a time that
    // grows with the square of its length.
    QString shown;
    shown.reserve(text.size() + text.size() / MaxLineChars + 1);
    for (const QChar c : qAsConst(text)) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            state.lineLength = 0;
        } else {
            if (state.lineLength >= MaxLineChars && !c.isLowSurrogate()) {
                shown += QLatin1Char('\n');
                state.lineLength = 0;
            }
            ++state.lineLength;
        }
        shown += c;
    }
    return shown;
}

void Console::setEcho(bool set)
{
    echoOn = set;
}

void Console::setLocalEcho(bool set)
{
    localEcho = set;
}

void Console::keyPressEvent(QKeyEvent *e)
{
    const QString text = e->text();
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        e->accept();
        return;
    default:
        break;
    }
    // Escape belongs to the window (it closes the terminal's dialog).
    if (!echoOn || text.isEmpty() || e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    if (text == QLatin1String("\r")) {
        const QByteArray line = lineBuffer.toLocal8Bit() + '\r';
        lineBuffer.clear();
        if (localEcho) {
            received.afterCr = false;
            appendText(QStringLiteral("\n"));
        }
        qDebug() << line << "from default";
        emit getData(line);
    } else if (text == QLatin1String("\b")) {
        if (!lineBuffer.isEmpty()) {
            int size = 1;
            if (lineBuffer.size() >= 2 && lineBuffer.at(lineBuffer.size() - 1).isLowSurrogate()
                && lineBuffer.at(lineBuffer.size() - 2).isHighSurrogate())
                size = 2;
            const QString removed = lineBuffer.right(size);
            lineBuffer.chop(size);
            if (localEcho)
                eraseTyped(removed);
        }
    } else {
        // Every key's text goes out as it is, control characters (Tab,
        // Ctrl+C, Ctrl+Z) included; only what can be shown is echoed.
        lineBuffer += text;
        QString shown;
        for (const QChar c : text) {
            if (c.isPrint() || c.isSurrogate() || c == QLatin1Char('\t'))
                shown += c;
        }
        if (localEcho && !shown.isEmpty()) {
            received.afterCr = false;
            appendText(shown);
        }
    }
    e->accept();
}

void Console::mousePressEvent(QMouseEvent *e)
{
    Q_UNUSED(e)
    setFocus();
}

void Console::mouseDoubleClickEvent(QMouseEvent *e)
{
    Q_UNUSED(e)
}

void Console::contextMenuEvent(QContextMenuEvent *e)
{
    Q_UNUSED(e)
}

void Console::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    setTextCursor(cursor);
}

// Takes a typed character back out of the view, when it is still the last
// one shown (received text that came after it stays).
void Console::eraseTyped(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    const int end = cursor.position();
    if (end < text.size())
        return;
    cursor.setPosition(end - text.size(), QTextCursor::KeepAnchor);
    if (cursor.selectedText() == text)
        cursor.removeSelectedText();
}
