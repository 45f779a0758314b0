// The page's calls for the stick: goListSticks and goToStick.
//
// Added to the window's table on the UI thread before the page loads. Both calls look at the
// drives, so they run on the App's page tasks (App::pageTasks) and answer when done;
// goListSticks answers with the list, goToStick once the job has started (or was refused),
// and the job reports through events.
#pragma once

#include "app/app.h"
#include "app/bindings.h"
#include "stick/drives.h"

namespace pultwacht {

// `drives` must outlive the table and the App's page tasks.
void addStickBindings(App& app, const DriveLister& drives, Bindings& table);

}  // namespace pultwacht
