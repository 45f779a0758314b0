// The command-line front end: runs the same App operations as the window and renders
// their events in the terminal. Runs on the start-up thread; returns the exit status
// (0 success, 1 failure with the German message on standard error).
#pragma once

#include <cstdio>

#include "app/app.h"

namespace pultwacht {

enum class OutputFormat { AsTable, AsJson };

// One check as the window runs it, through App::check and its CheckEnded event: the view,
// or the friendly message of a failed check.
Expected<View> checkThroughEvents(App& app);

int runCheckCommand(App& app, OutputFormat format, std::FILE* out, std::FILE* err);

// The German table for a view.
std::string renderViewTable(const View& view);

}  // namespace pultwacht
