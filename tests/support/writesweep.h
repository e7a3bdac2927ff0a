#pragma once

#include <QString>
#include <QStringList>

// One sweep over every control that writes, in every window the program
// opens, against a module that refuses every write (exception 2), leaves
// every write unanswered, or, for a click that sends more than one write,
// refuses one of them and takes the others (the controls changed first, so
// that each part carries a value the user changed): once the write has
// ended, the window shows what a fresh read of the same module shows (what
// it showed before the change, for a window with no read of its own,
// unless it marks the control as not written or shows no value), its own
// line names each write that failed, and a click with a refused part still
// names that part on the window's line and on the status bar.
//
// Everything is found at run time: the windows are the frames of the
// openers' tables, and the windows that the main window's menu and tool
// bar actions open, with every window a press in them opens; each window's
// pages are its tab pages, inner ones included; its controls are every
// push button, and every combo box, spin box, check box, radio button,
// line edit, table cell and lamp the user clicks (one whose clicks reach
// the window), and every tool button whose click changes only its own look
// (a lamp of a pattern the user composes: each tool button something
// listens to is clicked once to tell), whose change alone puts a write on
// the line (kxsim's log tells). A control whose change writes only at its first change is
// changed again with the page's entries as the window opened, then with
// the page's other controls of its kind that show no choice changed first
// (a register that holds both). A tool window whose commands aim at a picked line
// has a module and a register picked in its lists and tree first, and the
// module's address typed into its own address field when a press goes
// elsewhere. A control is passed over only by what it does: a read (it puts
// only reads on the line), a file dialog, leaving the window, reconnecting,
// moving the window to another address, opening another window (swept on
// its own), or sending nothing.
// A press that sends nothing with the fields as the sweep changes them
// (a command that writes only a value the user types, or one out of the
// range the press takes) has a small value (1, then 10, 0.5, 100) typed by
// key presses into the page's line edits, one at a time, then together.
// Every widget the window shows is compared, none left out by its name:
// only the lines that tell the write's end (they name the register it
// went to, and are judged by that) and those that change on their own
// with nothing pressed (a poll's blinking lamp, watched when it differs)
// are not.
// A press that sends nothing with the value typed into a table's first
// row has it typed into the next rows, under each filter of the page (its
// radio buttons), until it writes. A window opened through a chooser (a
// dialog whose accepting press took a line picked in a list box that
// opened with none) whose presses sent nothing is opened again through the
// chooser's next lines, three at most, those presses swept there, until a
// line whose window writes.
//
// A click whose writes depend on what the module reports (a flag it has
// set) is found with the module holding other values too: after the
// one-part-refused sweep, the windows are opened again on a module whose
// every bit is inverted (valueCommands in safewrites.h), and each click
// that then sends several writes is run once for each part refused, in a
// window opened afresh on those values.

//
// A push button that something receives a press of and that was never
// judged (hidden or disabled whenever its page was swept) is reached at
// the end of its window's sweep: with every write taken, the window's
// controls are changed and its presses made one at a time until the
// button is enabled as the module then holds it; its press is then run
// under the row's answer. One that no state reached enables is passed
// over as such. A press that sent nothing whatever the sweep changed, on
// a page that lists lines a click picks, is reached so too, once it
// writes with the module taking it: after chains of the window's presses
// that put requests on the line (alone, then two), their delayed reads
// waited for, each followed by the first line of each list picked and
// the window's presses that send nothing, one at a time. A change that
// sends nothing at once but starts a periodic timer is waited for: one
// that then broadcasts (unit 0) is passed over, no answer to judge.
// The main window's list menus (the menu key on a line) are a row of the
// actions' sweep: each command that writes, its question answered as a
// user who aims at it, is judged as a window with no read of its own.

namespace writesweep {

enum class Answer { Refused, Silent, OnePartRefused };

// The rows of a data-driven sweep over the frames: a column "opener", one
// row per frame of the openers' tables, part `part` (0-based) of `parts`.
void rows(int part, int parts);
// The rows of a sweep over the main window's actions (menus and tool
// bars), found in a window made for it: a column "action" (its text),
// part `part` of `parts`.
void actionRows(int part, int parts);

// One frame row: sweeps the frame of the row's opener with the main
// window's settings in `folder`, tells what it drove and passed by, and
// fails with the faults found (those of the known open faults' table
// expected to fail).
void sweepRow(const QString &folder, Answer answer);
// One action row: triggers the row's action and sweeps every window it
// opens, as sweepRow does.
void sweepActionRow(const QString &folder, Answer answer);

} // namespace writesweep
