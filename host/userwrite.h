#pragma once

// A write whose every value the user typed or chose in full (an output
// pattern clicked or typed, a value typed and sent, a command the module
// takes such as a calibration start) carries nothing read from the
// module. The request road lets such a write through even where its
// registers were never read in this window; every other write of a panel
// must carry only registers read at that address (see ReadLedger).
//
//     {
//         UserWrite typed;
//         emit writeDataUnit(unit);
//     }
//
// The mark holds while the object lives, in this thread; the road looks
// at it when a write or a packet list is handed over.
class UserWrite
{
public:
    UserWrite();
    ~UserWrite();
    UserWrite(const UserWrite &) = delete;
    UserWrite &operator=(const UserWrite &) = delete;

    // True while a UserWrite lives.
    static bool active();
};
