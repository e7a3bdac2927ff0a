#pragma once

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

// Peak resident set of this process so far, in kB (VmHWM).
inline long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Watches for the first expose of a widget's window; once the event loop
// has handled it (the window is painted), prints the line the benchmark
// waits for and ends the program.
class ShownProbe : public QObject
{
public:
    explicit ShownProbe(QWidget *widget)
        : m_widget(widget)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Expose && m_widget->windowHandle() == object
            && m_widget->windowHandle()->isExposed()) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("SHOWN %ld\n", peakResidentKb());
                std::fflush(stdout);
                qApp->quit();
            });
        }
        return false;
    }

private:
    QWidget *m_widget;
    bool m_done = false;
};
