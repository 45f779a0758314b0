// Start-up marks for the window benchmark: "pultwacht-mark NAME SECONDS" on standard error,
// SECONDS on the monotonic clock (the one the benchmark reads too), each NAME at most once
// per process. Off unless main switches them on (PULTWACHT_BENCH_MARKS), so a normal run
// pays one atomic load per mark.
//
// Thread-safe: a mark may be set from any thread, and each name is printed once however
// many threads reach it.
#pragma once

namespace pultwacht {

void enableStartMarks();
bool startMarksEnabled();

// NAME is one word (the benchmark splits the line on blanks).
void startMark(const char* name);

}  // namespace pultwacht
