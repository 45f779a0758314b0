// A hand-off whose slow parts wait at gates the test opens: switching Stapelo on (the
// catch-up copy of a large archive into the group) and, when asked for, the question
// whether Stapelo is set up (reading Stapelo's settings file, which can take about a
// second). Everything else succeeds at once and hands nothing over.
//
// Safe from any thread.
#pragma once

#include "app/hand_off.h"
#include "testsupport/gate.h"

namespace pultwacht::testing {

class HeldHandOff final : public HandOff {
 public:
  explicit HeldHandOff(bool holdAvailable = false) : holdAvailable_(holdAvailable) {}

  std::string afterDownload(const std::string&, const std::string&,
                            const std::optional<std::string>&) override {
    return "";
  }
  bool available() const override {
    if (holdAvailable_) availableGate.pass();
    return true;
  }
  Status enableStapelo() override {
    switchOnGate.pass();
    return {};
  }
  Status enableVielfalto() override { return {}; }
  Status disableVielfalto() override { return {}; }

  mutable Gate switchOnGate;
  mutable Gate availableGate;

 private:
  const bool holdAvailable_;
};

}  // namespace pultwacht::testing
