// What writing a stick does differently on each system: how a job claims its stick against
// other processes, and how the unpacked data is brought onto the device before the job
// reports success. stick_system_posix.cpp and stick_system_win.cpp hold the two answers;
// StickLock (stick_lock.h) and StickFolder (stick_folder.h) use them.
//
// Threading: claimStick and stickFlushWay are safe from any thread. A StickClaim is held by
// one owner at a time and may be moved to, and released on, any thread (a job claims its
// stick on the UI thread and lets it go on its worker).
#pragma once

#include <memory>
#include <string>

#include "util/error.h"

namespace pultwacht {

// A held claim; dropping it lets the stick go. The system lets it go too when the process
// ends, however it ends.
class StickClaim {
 public:
  virtual ~StickClaim() = default;
};

// Claims the stick whose root folder is `root` (links on the way followed: the user chose
// it). Nothing (a null pointer) when another claim holds it; the error of the system, with
// errno in Code, when the folder cannot be opened or the claim cannot be asked for.
Expected<std::unique_ptr<StickClaim>> claimStick(const std::string& root);

enum class FlushWay {
  // One flush of the stick's whole file system after the last file: the system writes the
  // folder tables once and in order (Linux: syncfs).
  WholeFileSystem,
  // Each file flushed as it is closed: where flushing a whole volume needs rights a user
  // does not have (Windows).
  EachFile,
};

FlushWay stickFlushWay();

}  // namespace pultwacht
