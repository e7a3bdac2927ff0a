#pragma once

// A write past the file-size limit of the process (`ulimit -f`) raises
// SIGXFSZ, whose default ends the program with the user's work. Ignored,
// the write fails with EFBIG instead, and is reported as a full disk would
// be: the file and the reason. The program ignores it from its start.
void ignoreFileSizeSignal();
