// The switches of the hand-off (hand_off.h) that the user's settings work: whether the
// other tool is set up at all, switching the hand-off on, and switching its extra group
// (a second group of the other tool's that builds on the first) on and off.
//
// The kernel knows only this face; the feature that does the hand-off fills it in, the
// composition root hands it to the feature that saves the settings at start-up, and it
// stays the same for the rest of the run. available() may be called from any thread, the switches from the
// thread that saves the settings; implementations are thread-safe.
#pragma once

#include <memory>

#include "release/page_reader.h"
#include "settings/config.h"
#include "util/error.h"

namespace pultwacht {

// What switching on may catch up with: the held check (null before the first) and the
// settings as they are at that moment.
struct HandOffState {
  std::shared_ptr<const CheckResult> Checked;
  ConfigData Settings;
};

class HandOffSwitches {
 public:
  virtual ~HandOffSwitches() = default;
  // Whether the other tool is set up (may wait about a second for its own settings file).
  virtual bool available() const = 0;

  // The errors carry the German sentence without any caller's prefix; the stored options
  // are the caller's business.
  // Switching the hand-off on: its group is prepared and catches up with the current
  // archive, when one is downloaded.
  virtual Status enableHandOff(const HandOffState& now) = 0;
  // The same, then the extra group is prepared.
  virtual Status enableExtraGroup(const HandOffState& now) = 0;
  // Switching the extra group off: it goes; nothing to remove is success.
  virtual Status disableExtraGroup() = 0;
};

}  // namespace pultwacht
