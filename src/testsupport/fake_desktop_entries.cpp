/*
 * Keeps the state of each entry on disk alone: an entry is on while its file exists, so a file
 * deleted by a test counts as off at the next query. Both setters run set under the lock, while
 * the queries need none, since they read only the constant folder name and the disk.
 */
#include "testsupport/fake_desktop_entries.h"

#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht::testkit {

FakeDesktopEntries::FakeDesktopEntries(std::string folder) : folder_(std::move(folder)) {
  (void)makeDirs(folder_);
}

bool FakeDesktopEntries::desktopEnabled() const {
  return pathExists(desktopFile());
}

bool FakeDesktopEntries::autostartEnabled() const {
  return pathExists(autostartFile());
}

Status FakeDesktopEntries::setDesktop(OnOff want) {
  MutexLock lock(mu_);
  return set("setDesktop", desktopFile(), desktopFailure_, want);
}

Status FakeDesktopEntries::setAutostart(OnOff want) {
  MutexLock lock(mu_);
  return set("setAutostart", autostartFile(), autostartFailure_, want);
}

Status FakeDesktopEntries::set(const std::string& name, const std::string& file, const std::string& failure,
                               OnOff want) {
  // Logged before the failure check, so refused changes show up in calls() too.
  calls_.push_back(name + (want == OnOff::On ? "(an)" : "(aus)"));
  // Returns before the file is touched, so a failed change leaves the entry as it was.
  if (!failure.empty()) return fail(ErrorKind::FileSystem, failure);
  if (want == OnOff::On) return writeFileAtomic(file, "[Desktop Entry]\n", Access::Readable);
  // Switching off an entry that is already gone counts as success.
  if (Status removed = removeFile(file); !removed && removed.error().Kind != ErrorKind::NotFound)
    return removed;
  return {};
}

void FakeDesktopEntries::failDesktop(std::string message) {
  MutexLock lock(mu_);
  desktopFailure_ = std::move(message);
}

void FakeDesktopEntries::failAutostart(std::string message) {
  MutexLock lock(mu_);
  autostartFailure_ = std::move(message);
}

std::vector<std::string> FakeDesktopEntries::calls() const {
  MutexLock lock(mu_);
  return calls_;
}

}  // namespace pultwacht::testkit
