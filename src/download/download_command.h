// "--download [KEY...]" on the command line: one check, then a download job for the named
// packages (without names: every package that is new), rendered in the terminal.
//
// Runs on the start-up thread and blocks until the job has ended; the job's events arrive
// on its background thread and are printed there under a lock. Returns the exit status:
// 0 when every file arrived, 1 with the German messages on `err` otherwise.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/job_terminal.h"

namespace pultwacht {

int runDownloadCommand(App& app, const std::vector<std::string>& keys, std::FILE* out, std::FILE* err);
// As above with the rendering chosen by the caller (tests; the first form picks Bar on a
// terminal and Lines otherwise).
int runDownloadCommand(App& app, const std::vector<std::string>& keys, std::FILE* out, std::FILE* err,
                       ProgressStyle style);

}  // namespace pultwacht
