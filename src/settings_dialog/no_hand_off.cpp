#include "settings_dialog/no_hand_off.h"

namespace pultwacht {
namespace {

// Stands in while no hand-off is wired in (tests, a program without Stapelo).
class NoHandOffSwitches final : public HandOffSwitches {
 public:
  bool available() const override { return false; }
  Status enableHandOff(const HandOffState&) override {
    return fail(ErrorKind::NotConfigured, kNoHandOffMessage);
  }
  Status enableExtraGroup(const HandOffState&) override {
    return fail(ErrorKind::NotConfigured, kNoHandOffMessage);
  }
  Status disableExtraGroup() override { return {}; }
};

}  // namespace

HandOffSwitches& noHandOffSwitches() {
  static NoHandOffSwitches none;
  return none;
}

}  // namespace pultwacht
