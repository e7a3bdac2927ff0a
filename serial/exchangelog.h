#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QListWidget;

// The exchange log of a serial console, kept in the console's QListWidget:
// one item a line, appended at the end, the newest line scrolled into view.
//
// A device that streams answers must not outrun the log: a list view lays
// out every item again after each insertion, measuring each one's text. So
// each line's size is measured once, when it is appended (and again for all
// lines when the list's font or style changes), the scroll to the bottom is
// made once per turn of the event loop however many lines came in it, and
// the log keeps the newest MaxLines lines: the oldest go as new ones come.
// Appending takes time linear in the text appended.
class ExchangeLog : public QObject
{
public:
    explicit ExchangeLog(QListWidget *list);

    void append(const QString &line);

    // Far more than a session of commands and answers fills.
    static constexpr int MaxLines = 10000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void measure(int row) const;

    QListWidget *m_list;
    QTimer m_scroll;
};
