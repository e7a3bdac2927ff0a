#pragma once

// The busy cursor over the whole program while a long piece of work runs
// in the event loop's thread (a large map read or written): set when made,
// taken back when it goes, whatever way the work ends.
//
//     {
//         BusyCursor busy;
//         ... the work ...
//     }
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};
