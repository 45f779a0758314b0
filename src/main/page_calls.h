// The table of the main page's calls: the application shell's and every feature's, put
// together in one place. Built on the UI thread before the page loads.
#pragma once

#include "app/app.h"
#include "app/bindings.h"

namespace pultwacht {

Bindings pageCalls(App& app);

}  // namespace pultwacht
