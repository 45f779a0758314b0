// The page's calls for the stick: goListSticks and goToStick.
//
// Added to the window's table on the UI thread before the page loads; the handlers run on
// the UI thread. goToStick only starts the job, which reports through events.
#pragma once

#include "app/app.h"
#include "app/bindings.h"
#include "stick/drives.h"

namespace pultwacht {

// `drives` must outlive the table.
void addStickBindings(App& app, const DriveLister& drives, Bindings& table);

}  // namespace pultwacht
