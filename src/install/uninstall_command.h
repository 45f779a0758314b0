// Uninstalling as the user asks for it: from the command line (--uninstall, the menu
// entry's "Pultwacht deinstallieren") with its confirmation and final message, and from
// the settings dialog, where the page has asked already and the uninstall runs once the
// window has closed.
//
// Runs on the start-up thread (command line) or the UI thread after the window's loop has
// ended; blocks while a question or message is shown.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "install/install_place.h"
#include "platform/shell.h"
#include "util/error.h"

namespace pultwacht {

inline constexpr const char* kUninstallQuestion =
    "Pultwacht wirklich deinstallieren?\n\nHeruntergeladene grandMA3-Dateien bleiben erhalten.";
inline constexpr const char* kUninstalledText = "Pultwacht wurde entfernt.";
inline constexpr const char* kUninstalledFromPageText =
    "Pultwacht wurde entfernt.\n\nHeruntergeladene grandMA3-Dateien sind erhalten geblieben.";
// A refused uninstall (nothing changed) and one that failed part way; the reason follows.
inline constexpr const char* kNotUninstalledPrefix = "Pultwacht wurde nicht deinstalliert: ";
inline constexpr const char* kUninstallIncompletePrefix = "Pultwacht wurde nicht vollständig entfernt: ";
// How long the removal of the program's own folders waits for the program to end.
inline constexpr std::chrono::seconds kRemovalDelay{3};

enum class Confirmation {
  Yes,
  No,
  Impossible,  // nobody can be asked: no display and no terminal
};

// How the command asks and tells.
struct UninstallPrompts {
  std::function<Confirmation(const std::string& question)> Confirm;
  std::function<void(const std::string& text)> Inform;
};

// A box (`box`: messageBox, or the tests' shell log) when a window can be shown; otherwise
// the terminal (question on `err`, answer read from `in`, "j" or "ja" counts as yes);
// otherwise nobody is asked. Where the terminal comes first (terminalBeforeWindows, on
// Windows), a program started from a console asks there, and the box is for a start
// without one: a GUI program on Windows always has its desktop, the web view's runtime or not.
UninstallPrompts desktopPrompts(std::FILE* in, std::FILE* out, std::FILE* err, MessageAsker box = messageBox);

// The command-line uninstall: asks, ends every other running copy of the installed
// program, removes the installation and the settings, says so. Exit status 0, also when
// the user said no (nothing changed); 1 when nobody could be asked or the place is not
// known (no home; nothing asked, nothing changed), or when a step of the removal failed;
// the reason goes to `err` (and, after a failed removal, to Inform as well).
int runUninstallCommand(const InstallPlace& place, const UninstallPrompts& prompts, std::FILE* err,
                        std::chrono::seconds removalDelay = kRemovalDelay);

// The sentence for an uninstall that was refused (kNotUninstalledPrefix) or failed part way
// (kUninstallIncompletePrefix), with the reason.
std::string uninstallFailedText(const Error& error);

// The uninstall asked for from the page, after the window's loop: removes and says so, or
// says what failed.
void uninstallAfterWindow(const InstallPlace& place, const std::function<void(const std::string&)>& inform,
                          std::chrono::seconds removalDelay = kRemovalDelay);

}  // namespace pultwacht
