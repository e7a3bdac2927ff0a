#pragma once

#include <QString>
#include <QStringList>

// One sweep over every control of a frame that writes, against a module
// that refuses every write (exception 2) or leaves every write unanswered:
// once the write has ended, the frame shows what a fresh read of the same
// module shows. The module's registers never change, so a fresh read is
// the truth the frame must show; a control that keeps what the user chose
// after a write the module did not take shows the user something the
// module does not hold.
//
// The controls are found at run time: every push button of the frame and
// its tabs (safewrites.h's FrameUnderTest), and every combo box, spin
// box, check box, radio button and line edit whose change alone puts a
// write on the line (kxsim's log tells). A push button that sent no write
// is no writer and is passed by.

namespace writesweep {

enum class Answer { Refused, Silent };

// The rows of a data-driven sweep: a column "opener", one row per frame of
// the openers' tables, part `part` (0-based) of `parts`.
void rows(int part, int parts);

// One row: sweeps the frame of the row's opener with the main window's
// settings in `folder`, tells what it drove and passed by, and fails
// with the faults found.
void sweepRow(const QString &folder, Answer answer);

// Sweeps a frame of `opener` with the main window's settings in `folder`.
// The faults found, one per line ("frame/tab/control: - before / + after"
// lines); `driven` gets the controls that wrote, `passed` those passed by,
// each with its reason.
QStringList sweepFrame(const QString &opener, const QString &folder, Answer answer, QStringList *driven,
                       QStringList *passed);

} // namespace writesweep
