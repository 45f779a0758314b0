// The table of desktop functions that the window module exports.
//
// The window, the desktop calls and the message boxes need GTK and WebKit, whose libraries
// alone take more memory than the quiet check at login may use. They live in a module
// (kGuiModuleName beside the program) that is loaded on first use, so a start with
// --autostart that finds nothing new never maps them. The program reaches the module only
// through this table; loading happens once, under a lock, from any thread.
#pragma once

#include <string>

#include "platform/gui_module_name.h"
#include "platform/shell.h"
#include "platform/webview.h"

namespace pultwacht {

// Raised whenever the table's layout or a type it passes (WindowSpec) changes; the loader
// refuses a module of another version.
inline constexpr int kGuiApiVersion = 5;
inline constexpr const char* kGuiApiSymbol = "pultwachtGuiApi";

struct GuiApi {
  int Version;
  WebWindow* (*NewWindow)(const WindowSpec& spec);  // nullptr: no display (already told)
  bool (*FocusExistingWindow)();
  void (*OpenPath)(const std::string& target);
  void (*RevealFile)(const std::string& path);
  MessageAnswer (*MessageBox)(const std::string& text, MessageStyle style);
  bool (*CanShowWindows)();
};

}  // namespace pultwacht

extern "C" const pultwacht::GuiApi* pultwachtGuiApi();
