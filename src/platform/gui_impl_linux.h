// The GTK/WebKit implementations inside the window module (see gui_api.h). Linux only;
// included by the module's own files, never by the program.
#pragma once

#include <string>

#include "platform/shell.h"
#include "platform/webview.h"

namespace pultwacht::gtk {

WebWindow* newWindow(const WindowSpec& spec);
bool focusExistingWindow();
void openPath(const std::string& target);
void revealFile(const std::string& path);
MessageAnswer messageBox(const std::string& text, MessageStyle style);
bool canShowWindows();

}  // namespace pultwacht::gtk
