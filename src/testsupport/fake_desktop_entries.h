// A stand-in for the install feature's desktop entries in tests: each entry is a small file
// in a folder the test owns, so a test can delete one "by hand"; every change is logged, and
// a test can make the changes of one entry fail.
//
// Safe from any thread (one mutex around the log and the failures).
#pragma once

#include <string>
#include <vector>

#include "app/desktop_entries.h"
#include "util/mutex.h"

namespace pultwacht::testkit {

class FakeDesktopEntries final : public DesktopEntries {
 public:
  // The entries become <folder>/desktop.desktop and <folder>/autostart.desktop.
  explicit FakeDesktopEntries(std::string folder);

  bool desktopEnabled() const override;
  Status setDesktop(OnOff want) override;
  bool autostartEnabled() const override;
  Status setAutostart(OnOff want) override;

  std::string desktopFile() const { return folder_ + "/desktop.desktop"; }
  std::string autostartFile() const { return folder_ + "/autostart.desktop"; }

  // From now on, changing that entry fails with this message ("" lets it succeed again).
  void failDesktop(std::string message);
  void failAutostart(std::string message);
  // The changes asked for, in order: "setDesktop(an)", "setAutostart(aus)", ...
  std::vector<std::string> calls() const;

 private:
  Status set(const std::string& name, const std::string& file, const std::string& failure, OnOff want)
      REQUIRES(mu_);

  const std::string folder_;
  mutable Mutex mu_;
  std::string desktopFailure_ GUARDED_BY(mu_), autostartFailure_ GUARDED_BY(mu_);
  std::vector<std::string> calls_ GUARDED_BY(mu_);
};

}  // namespace pultwacht::testkit
