// A stand-in for the hand-off's switches (app/hand_off_switches.h) in the tests of what
// works them: says whether the other tool is set up as told, logs every call, and answers
// the switches with the failures a test sets (success otherwise). Touches no files.
//
// Safe from any thread (one mutex around everything).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/hand_off_switches.h"
#include "util/mutex.h"

namespace pultwacht::testkit {

class FakeHandOffSwitches final : public HandOffSwitches {
 public:
  bool available() const override;
  Status enableHandOff(const HandOffState&) override { return answer("enableHandOff"); }
  Status enableExtraGroup(const HandOffState&) override { return answer("enableExtraGroup"); }
  Status disableExtraGroup() override { return answer("disableExtraGroup"); }

  void setAvailable(bool up);
  // From now on the call of that name ("enableHandOff", ...) fails with this message.
  void failCall(const std::string& call, std::string message);
  // The calls made, in order, by name ("enableHandOff", ...); available()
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
