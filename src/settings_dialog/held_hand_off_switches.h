// Hand-off switches whose slow parts wait at gates the test opens: switching Stapelo on (the
// catch-up copy of a large archive into the group) and, when asked for, the question
// whether Stapelo is set up (reading Stapelo's settings file, which can take about a
// second). Everything else succeeds at once.
//
// Safe from any thread.
#pragma once

#include "settings_dialog/hand_off_switches.h"
#include "testsupport/gate.h"

namespace pultwacht::testkit {

class HeldHandOffSwitches final : public HandOffSwitches {
 public:
  explicit HeldHandOffSwitches(bool holdAvailable = false) : holdAvailable_(holdAvailable) {}

  bool available() const override {
    if (holdAvailable_) availableGate.pass();
    return true;
  }
  Status enableStapelo(const HandOffState&) override {
    switchOnGate.pass();
    return {};
  }
  Status enableVielfalto(const HandOffState&) override { return {}; }
  Status disableVielfalto() override { return {}; }

  mutable Gate switchOnGate;
  mutable Gate availableGate;

 private:
  const bool holdAvailable_;
};

}  // namespace pultwacht::testkit
