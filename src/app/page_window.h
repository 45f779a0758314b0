// The program's windows as both front ends open them, the application and the setup: what
// every one of its windows shares, and how a page is started in one. Written once so the
// two windows cannot drift apart in what they share.
//
// UI thread: the start-up thread, which makes the window and runs its loop.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/bridge.h"
#include "platform/environment.h"
#include "platform/webview.h"

namespace pultwacht {

// What tells one of the program's windows from the other.
struct WindowLooks {
  WindowRole Role = WindowRole::Main;
  std::string Title;
  std::string DataDirSuffix;  // after the engine's data folder: each window keeps its own
  int Width = 0;              // logical pixels, fitted into the work area
  int Height = 0;
  int MinWidth = 0;
  int MinHeight = 0;
};

// The looks together with what all the program's windows share: the program's icons, the
// web links to the desktop's browser, the name a WebDriver client asks for, and the
// benchmarks' marks when the environment asks for them.
WindowSpec programWindowSpec(const Environment& env, const WindowLooks& looks, AutomationMode automation);

// Starts the page: the bridge's bound functions as the window's start script, the page's
// messages to the bridge, and the document assembled from `tmpl`. `start` is what the page
// draws before it asks for anything (null: nothing). Call after the last bind: a function
// bound later is missing from the page.
void startPage(WebWindow& window, const std::shared_ptr<Bridge>& bridge, std::string_view tmpl,
               const Json& start = Json());

}  // namespace pultwacht
