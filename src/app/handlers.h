// The main window's bound calls that belong to the application shell, built as one table
// around the App. Features add their own calls to the same table (see appHandlers).
//
// Built on the UI thread before the page loads; every handler runs on the UI thread and
// returns at once (a check runs on a background thread and reports through "onCheck").
#pragma once

#include <functional>
#include <string>

#include "app/app.h"
#include "app/bindings.h"

namespace pultwacht {

// The desktop calls the handlers make, injected so tests can watch them.
struct ShellCalls {
  std::function<void(const std::string& target)> OpenPath;
  std::function<void(const std::string& path)> RevealFile;
};

// The start-up object of goInit.
Json initPayload(const App& app);

// goInit, goCheck, goCancel, goOpenFolder, goShowFile, goOpenPage, goResetHistory, and the
// calls of the features that are built in.
Bindings appHandlers(App& app, const ShellCalls& shell);

// goChooseFolder: queues the picker to the UI thread and returns; the picker's outcome
// arrives as "onFolder" after the call's own reply.
using PostFn = std::function<void(std::function<void()>)>;
struct PickedFolder {
  bool Ok = false;
  std::string Path;
};
using ChooseFolderFn = std::function<PickedFolder(const std::string& start)>;
Binding chooseFolderBinding(App& app, PostFn post, ChooseFolderFn choose);

inline constexpr const char* kChooseFolderTitle = "Download-Ordner für die grandMA3-Dateien wählen";

}  // namespace pultwacht
