// The page's calls for the stick: goListSticks, goToStick and goEjectStick.
//
// Added to the window's table on the UI thread before the page loads. All three look at the
// drives, so they run on the App's page tasks (App::pageTasks) and answer when done;
// goListSticks answers with the list, goToStick once the job has started (or was refused),
// and the job reports through events; goEjectStick answers when the stick has been ejected
// (kEjectedMessage) or was not.
#pragma once

#include "app/app.h"
#include "app/bindings.h"
#include "stick/drives.h"
#include "stick/eject.h"

namespace pultwacht {

// `drives` must outlive the table and the App's page tasks.
void addStickBindings(App& app, const DriveLister& drives, Bindings& table);

// goEjectStick(root). `drives` and `ejector` must outlive the table and the page tasks.
void addEjectBinding(App& app, const DriveLister& drives, const StickEjector& ejector, Bindings& table);

}  // namespace pultwacht
