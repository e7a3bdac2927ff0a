#include "console.h"

#include <QDebug>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDecoder>

Console::Console(QWidget *parent)
    : QPlainTextEdit(parent)
    , decoder(QTextCodec::codecForName("UTF-8")->makeDecoder())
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
    QByteArray bytes = data;
    bytes.replace('\0', QByteArray());
    appendText(decoder->toUnicode(bytes));
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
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
    if (!echoOn || text.isEmpty()) {
        e->ignore();
        return;
    }
    if (text == QLatin1String("\r")) {
        const QByteArray line = lineBuffer.toLocal8Bit() + '\r';
        lineBuffer.clear();
        if (localEcho)
            appendText(QStringLiteral("\n"));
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
        for (const QChar c : text) {
            if (!c.isPrint() && !c.isSurrogate()) {
                e->ignore();
                return;
            }
        }
        lineBuffer += text;
        if (localEcho)
            appendText(text);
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
