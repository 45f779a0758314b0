// The table of the main page's calls: the kernel's (goInit with the settings dialog's
// record in it, goCheck, ...) and the features' (downloads, the stick, the settings
// dialog), put together in one place. goChooseFolder and goUninstall need the window and
// are bound by runApp itself. Built on the UI thread before the page loads.
#pragma once

#include <memory>

#include "app/app.h"
#include "app/bindings.h"
#include "app/hand_off_switches.h"
#include "stick/drives.h"
#include "stick/eject.h"

namespace pultwacht {

// `drives` and `ejector` must outlive the table; `handOff` is the Stapelo hand-off's
// switches for the settings dialog.
Bindings pageCalls(App& app, const DriveLister& drives, const StickEjector& ejector,
                   std::shared_ptr<HandOffSwitches> handOff);

}  // namespace pultwacht
