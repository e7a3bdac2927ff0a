#pragma once

#include <QByteArray>
#include <QPlainTextEdit>
#include <QString>

#include <memory>

class QTextDecoder;

// The text area of the COM terminal: green on black, at most 100 lines.
// Typed keys are collected into a line that goes out with getData() on
// Enter (ending with CR); received bytes are shown with showData(). The
// cursor stays at the end: a click only gives the focus, and the arrow
// keys do nothing.
class Console : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit Console(QWidget *parent = nullptr);
    ~Console() override;

    // Shows received bytes as UTF-8. A character split over two calls is
    // shown whole once its last byte has come; zero bytes are left out.
    void showData(const QByteArray &data);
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
    std::unique_ptr<QTextDecoder> decoder;
};
