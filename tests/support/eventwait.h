#pragma once

#include <functional>

// Runs the event loop until `done` holds, looking every few ms; false
// after `timeoutMs`. Unlike QTest::qWaitFor, which sleeps between its
// turns of the loop, the loop runs all the time, so a walk of reads goes
// at the pace of the link rather than a turn per 10 ms.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);
