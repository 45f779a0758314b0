// The program's entries in the user's desktop session: the start entry on the desktop and
// the start at login. Their state lives only in the desktop's own files and is read afresh
// each time, never remembered.
//
// The kernel knows only this face; the install feature fills it in at start-up (App::
// setDesktopEntries) and it stays the same for the rest of the run. Members are called on
// the thread that saves the page's settings and on any thread by readers of the settings
// record; implementations keep no state of their own.
#pragma once

#include "util/error.h"
#include "util/on_off.h"

namespace pultwacht {

class DesktopEntries {
 public:
  virtual ~DesktopEntries() = default;
  // Whether the entry on the desktop exists.
  virtual bool desktopEnabled() const = 0;
  // Creates (rewrites) or removes the desktop entry; removing one that is not there is
  // success. The error carries the German sentence without any caller's prefix.
  virtual Status setDesktop(OnOff want) = 0;
  // Whether the entry that starts the program quietly at login exists.
  virtual bool autostartEnabled() const = 0;
  virtual Status setAutostart(OnOff want) = 0;
};

}  // namespace pultwacht
