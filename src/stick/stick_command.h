// "--sticks" and "--to-stick ROOT [--eject]" on the command line: the sticks as a table (or
// JSON), and the stick job after one check, rendered in the terminal, the stick ejected
// after it when asked.
//
// Both run on the start-up thread and block until done; the job's events arrive on its
// thread and are printed there. They return the exit status: 0 on success, 1 with the
// German message on `err`, 130 when Ctrl-C cancelled the job.
#pragma once

#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/cli.h"
#include "app/job_terminal.h"
#include "stick/drives.h"
#include "stick/eject.h"

namespace pultwacht {

int runSticksCommand(const DriveLister& drives, OutputFormat format, std::FILE* out);

// With `ejectAfter`, a job that succeeded is followed by the eject; an eject that fails
// (the software is on the stick all the same) ends with 1 and its message.
int runToStickCommand(App& app, const DriveLister& drives, const std::string& root, std::FILE* out,
                      std::FILE* err, ProgressStyle style, const StickEjector* ejectAfter = nullptr);

// The German table of the sticks.
std::string renderSticksTable(const std::vector<Drive>& sticks);

}  // namespace pultwacht
