// Calls into the desktop: opening a folder or web address with its default handler,
// showing a file in the file manager, and message boxes.
//
// openPath and revealFile are safe from any thread and never wait for the program they
// start. messageBox runs on the UI thread (or at start-up before there is one) and blocks.
//
// PULTWACHT_SHELL_LOG (tests only): when set, openPath and revealFile append a line
// "open TARGET" or "reveal PATH" to that file instead of starting anything, so tests can
// see what would have been opened without a browser or file manager.
#pragma once

#include <string>

namespace pultwacht {

// A folder path, a file path or an http/https address.
void openPath(const std::string& target);
// Shows the file selected in the file manager; opens its folder when that is not possible.
void revealFile(const std::string& path);

enum class MessageStyle { YesNoQuestion, YesNoWarning, OkInfo };
enum class MessageAnswer { None, Yes, No, Ok };

// A modal box titled "Pultwacht". Without a display the text goes to standard error and
// the answer is None.
MessageAnswer messageBox(const std::string& text, MessageStyle style);

}  // namespace pultwacht
