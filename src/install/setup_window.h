// The setup window: shown instead of the application when the program runs from anywhere
// but its install folder. It offers the two options, installs or updates on a task of its
// own, reports the outcome and can start the installed program. It loads no settings,
// takes no single-instance lock and has no App.
//
// Runs on the start-up thread, which becomes the window's UI thread; returns when the
// window has closed and any install still running has ended.
#pragma once

#include "app/page_window.h"
#include "install/install.h"
#include "install/install_place.h"
#include "platform/environment.h"
#include "platform/webview.h"

namespace pultwacht {

// The setup window's title, size and role. It stays off the session bus: a second start of
// the installed program must find the main window, never this one.
WindowLooks setupWindowLooks();

// Returns the process's exit status: 1 when no window could be made (the user has been
// told why), else 0.
// An install with a `source` that could not be worked out fails with its reason.
int runSetup(const Environment& env, const InstallPlace& place, const Expected<InstallSource>& source,
             AutomationMode automation);

}  // namespace pultwacht
