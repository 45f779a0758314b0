// The application with its window: single instance, settings, the quiet check of an
// autostart, the window with its page and bridge, the loop, and the uninstall the page
// may ask for, which runs once the window has closed.
//
// Runs on the process's first thread, which stays the UI thread. Returns the process's
// exit status once the window has closed or when no window is to be opened.
#pragma once

#include "install/install_place.h"
#include "main/args.h"
#include "platform/environment.h"
#include "stick/drives.h"
#include "stick/eject.h"

namespace pultwacht {

// `place` is the installation an uninstall asked for from the page removes; `drives` and
// `ejector` serve the stick dialog.
int runApp(const Environment& env, const DriveLister& drives, const StickEjector& ejector, const Args& args,
           const InstallPlace& place);

}  // namespace pultwacht
