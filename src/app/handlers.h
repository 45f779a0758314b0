// The main window's bound calls that belong to the application shell, built as one table
// around the App. The features add their own calls to the same table in the composition
// root.
//
// Built on the UI thread before the page loads. goInit reads the settings record on one of
// the App's page tasks and answers when it is read; every other handler runs on the UI
// thread and returns at once (a check runs on a task of its own and reports through
// CheckEnded).
#pragma once

#include <functional>
#include <string>

#include "app/app.h"
#include "app/bindings.h"

namespace pultwacht {

// The record of the page's settings for goInit, read afresh on each call. The kernel does
// not know its members; the composition root supplies it.
using SettingsRecordFn = std::function<Json()>;

// The start-up object of goInit, with `settings` as its "settings". Any thread.
Json initPayload(const App& app, Json settings);

// goInit, goCheck, goCancel, goOpenFolder, goShowFile, goOpenPage and goResetHistory. The
// desktop calls go through the environment's shell.
Bindings appHandlers(App& app, SettingsRecordFn settings);

// goChooseFolder: queues the picker to the UI thread and returns; the picker's outcome
// arrives as FolderPicked after the call's own reply.
using PostFn = std::function<void(std::function<void()>)>;
struct PickedFolder {
  bool Ok = false;
  std::string Path;
};
using ChooseFolderFn = std::function<PickedFolder(const std::string& start)>;
Binding chooseFolderBinding(App& app, PostFn post, ChooseFolderFn choose);

inline constexpr const char* kChooseFolderTitle = "Download-Ordner für die grandMA3-Dateien wählen";

}  // namespace pultwacht
