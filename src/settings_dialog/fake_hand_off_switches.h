// A stand-in for the Stapelo hand-off's switches in the settings dialog's tests: says
// whether Stapelo is set up as told, logs every call, and answers the switches with the
// failures a test sets (success otherwise). Touches no files.
//
// Safe from any thread (one mutex around everything).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "settings_dialog/hand_off_switches.h"
#include "util/mutex.h"

namespace pultwacht::testkit {

class FakeHandOffSwitches final : public HandOffSwitches {
 public:
  bool available() const override;
  Status enableStapelo(const HandOffState&) override { return answer("enableStapelo"); }
  Status enableVielfalto(const HandOffState&) override { return answer("enableVielfalto"); }
  Status disableVielfalto() override { return answer("disableVielfalto"); }

  void setAvailable(bool up);
  // From now on the call of that name ("enableStapelo", ...) fails with this message.
  void failCall(const std::string& call, std::string message);
  // The calls made, in order, by name ("enableStapelo", ...); available()
  // is not logged, since every read of the settings asks it.
  std::vector<std::string> calls() const;

 private:
  Status answer(const std::string& call);

  mutable Mutex mu_;
  bool available_ GUARDED_BY(mu_) = true;
  std::map<std::string, std::string> failures_ GUARDED_BY(mu_);
  std::vector<std::string> calls_ GUARDED_BY(mu_);
};

}  // namespace pultwacht::testkit
