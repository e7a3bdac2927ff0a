#pragma once

#include <QStatusBar>

// The main window's status bar. A message longer than the bar has room for
// is cut in the middle ("…"), so that both what it tells of and why it
// ended ("Модуль ID:6 не отвечает") stay in view, never only its start;
// the whole message shows as the bar's tool tip (and stays in the run
// log). currentMessage() is always the whole message.
class MessageBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit MessageBar(QWidget *parent = nullptr);

    // The message as drawn: whole, or cut in the middle.
    QString shownMessage() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the message is drawn: left of any permanent widget.
    QRect messageRect() const;
};
