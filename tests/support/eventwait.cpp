/*
 * Waits on a condition by running a local event loop, which a 5 ms timer uses to look at it again.
 */
#include "eventwait.h"

#include <QEventLoop>
#include <QTimer>

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    // A condition that already holds returns without a turn of the loop.
    if (done())
        return true;
    QEventLoop loop;
    bool reached = false;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) {
            reached = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    return reached;
}
