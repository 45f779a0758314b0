// The table of the main page's calls: the application shell's and every feature's, put
// together in one place. Built on the UI thread before the page loads.
#pragma once

#include "app/app.h"
#include "app/bindings.h"
#include "stick/drives.h"

namespace pultwacht {

// `drives` must outlive the table.
Bindings pageCalls(App& app, const DriveLister& drives);

}  // namespace pultwacht
