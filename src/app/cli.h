// The command-line front end: runs the same App operations as the window and renders
// their events in the terminal. Runs on the start-up thread; returns the exit status
// (0 success, 1 failure with the German message on standard error).
#pragma once

#include <cstdio>

#include "app/app.h"
#include "app/args.h"

namespace pultwacht {

// One check as the window runs it, through App::check and its "onCheck" event: the view's
// JSON, or the friendly message of a failed check.
Expected<Json> checkThroughEvents(App& app);

int runCheckCommand(App& app, OutputFormat format, std::FILE* out, std::FILE* err);

// The German table for a view.
std::string renderViewTable(const View& view);

}  // namespace pultwacht
