// The page's bound calls for downloads: goDownload, goListOld and goDownloadOld.
//
// Added to the window's table on the UI thread before the page loads; the handlers run on
// the UI thread and only start jobs, which report through events.
#pragma once

#include "app/app.h"
#include "app/bindings.h"

namespace pultwacht {

void addDownloadBindings(App& app, Bindings& table);

}  // namespace pultwacht
