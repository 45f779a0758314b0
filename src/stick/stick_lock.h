// The claim a stick job holds on its stick, so that one stick is written by one job at a
// time, across processes: the window and the command line, or two command lines, would
// otherwise interleave their files and both report success.
//
// The claim is the system's own (claimStick, stick_system.h): on Linux a lock on the
// stick's root folder itself, on Windows a named object of the whole machine keyed by the
// root folder's identity. Every process of every session that writes the stick meets it,
// and nothing is written onto the stick for it. The system drops it when the StickLock goes
// or the process ends, however it ends.
//
// acquire() is safe from any thread; a StickLock belongs to one thread at a time (move it).
#pragma once

#include <string>

#include "stick/stick_system.h"
#include "util/error.h"

namespace pultwacht {

inline constexpr const char* kStickInUseMessage =
    "Auf diesen Stick schreibt gerade ein anderer Vorgang. Bitte warten, bis er fertig ist.";

class StickLock {
 public:
  // Claims the stick whose root folder is `root` (links on the way followed: the caller
  // chose it). ErrorKind::Busy with kStickInUseMessage when another job holds it; the
  // error of the file seam, as "Stick-Ordner kann nicht geöffnet werden: <root>: <reason>",
  // when the folder cannot be opened or locked.
  static Expected<StickLock> acquire(const std::string& root);

  StickLock() = default;
  StickLock(StickLock&&) noexcept = default;
  StickLock& operator=(StickLock&&) noexcept = default;
  StickLock(const StickLock&) = delete;
  StickLock& operator=(const StickLock&) = delete;
  ~StickLock() = default;  // the claim goes with it

  // Lets go of the stick now; a second call does nothing.
  void release() { claim_.reset(); }

 private:
  explicit StickLock(std::unique_ptr<StickClaim> claim) : claim_(std::move(claim)) {}
  std::unique_ptr<StickClaim> claim_;
};

}  // namespace pultwacht
