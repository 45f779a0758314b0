// The application with its window: single instance, settings, the quiet check of an
// autostart, the window with its page and bridge, the loop.
//
// Runs on the process's first thread, which stays the UI thread. Returns the process's
// exit status once the window has closed or when no window is to be opened.
#pragma once

#include "main/args.h"
#include "platform/environment.h"
#include "stick/drives.h"

namespace pultwacht {

int runApp(const Environment& env, const DriveLister& drives, const Args& args);

}  // namespace pultwacht
