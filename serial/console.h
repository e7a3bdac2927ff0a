#pragma once

#include <QByteArray>
#include <QPlainTextEdit>
#include <QString>

// The text area of the COM terminal: green on black, at most 100 lines.
// The text of every typed key (control characters such as Tab, Ctrl+C or
// Ctrl+Z included) is collected into a line that goes out with getData()
// on Enter (ending with CR); Escape is left to the window. Received bytes
// are shown with showData(). The cursor stays at the end: a click only
// gives the focus, and the arrow keys do nothing.
class Console : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit Console(QWidget *parent = nullptr);
    ~Console() override;

    // Shows received bytes as UTF-8. A character split over two calls is
    // shown whole once its last byte has come; bytes that make no character
    // show as U+FFFD; zero bytes are left out. CR,
    // LF and CR LF each end a line, also when CR LF comes in two calls:
    // what is shown does not depend on how the bytes were cut into calls.
    void showData(const QByteArray &data);

    // The longest line shown: a longer one goes on on the next line.
    static constexpr int MaxLineChars = 512;

    // What received bytes carry over from one read to the next: the start
    // of a character whose last byte has not come, whether the last
    // character shown was a CR, and the characters of the line so far.
    struct Received
    {
        QByteArray partial;
        bool afterCr = false;
        int lineLength = 0;
    };
    // The text that `data` adds to what is shown (a LF that completes a
    // CR LF of the reads before is left out: the CR has ended the line).
    static QString receivedText(Received &state, const QByteArray &data);
    // Whether typed keys are taken at all (the port is open).
    void setEcho(bool set);
    // Whether typed keys are shown as well as sent.
    void setLocalEcho(bool set);

signals:
    // One typed line with its CR, in the local 8-bit encoding.
    void getData(QByteArray data);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    void appendText(const QString &text);
    void eraseTyped(const QString &text);

    bool echoOn = false;
    bool localEcho = true;
    QString lineBuffer;   // typed since the last Enter
    Received received;
};
