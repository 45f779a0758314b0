// Hand-off switches (app/hand_off_switches.h) whose slow parts wait at gates the test
// opens: switching the hand-off on (the catch-up copy of a large archive into the group)
// and, when asked for, the question whether the other tool is set up (reading its settings
// file, which can take about a second). Everything else succeeds at once.
//
// Safe from any thread.
#pragma once

#include "app/hand_off_switches.h"
#include "testsupport/gate.h"

namespace pultwacht::testkit {

class HeldHandOffSwitches final : public HandOffSwitches {
 public:
  explicit HeldHandOffSwitches(bool holdAvailable = false) : holdAvailable_(holdAvailable) {}

  bool available() const override {
    if (holdAvailable_) availableGate.pass();
    return true;
  }
  Status enableHandOff(const HandOffState&) override {
    switchOnGate.pass();
    return {};
  }
  Status enableExtraGroup(const HandOffState&) override { return {}; }
  Status disableExtraGroup() override { return {}; }

  mutable Gate switchOnGate;
  mutable Gate availableGate;

 private:
  const bool holdAvailable_;
};

}  // namespace pultwacht::testkit
