// The settings dialog's switches of the Stapelo hand-off: whether Stapelo is set up, and
// switching the hand-off and its Vielfalto group on and off.
//
// The Stapelo feature fills this face in; the composition root hands it to the dialog at
// start-up and it stays the same for the rest of the run. available() may be called from
// any thread, the switches from the thread that saves the settings; implementations are
// thread-safe.
#pragma once

#include <memory>

#include "release/page_reader.h"
#include "settings/config.h"
#include "util/error.h"

namespace pultwacht {

// Switching on while no hand-off is wired in; the same words as Stapelo's own.
inline constexpr const char* kNoHandOffMessage = "Stapelo ist nicht eingerichtet.";

// What switching on may catch up with: the held check (null before the first) and the
// settings as they are at that moment.
struct HandOffState {
  std::shared_ptr<const CheckResult> Checked;
  ConfigData Settings;
};

class HandOffSwitches {
 public:
  virtual ~HandOffSwitches() = default;
  // Whether Stapelo is set up, for the settings record (may wait about a second for
  // Stapelo's own settings file).
  virtual bool available() const = 0;

  // The errors carry the German sentence without any caller's prefix; the stored options
  // are the caller's business.
  // Switching the hand-off on: the group is prepared and catches up with the current stick
  // archive, when one is downloaded.
  virtual Status enableStapelo(const HandOffState& now) = 0;
  // The same, then the Vielfalto group is prepared.
  virtual Status enableVielfalto(const HandOffState& now) = 0;
  // Switching Vielfalto off: its group goes; nothing to remove is success.
  virtual Status disableVielfalto() = 0;
};

// The stand-in without a hand-off: Stapelo is not set up, switching on fails with
// kNoHandOffMessage (ErrorKind::NotConfigured), switching Vielfalto off has nothing to
// remove. Stateless; one for the whole program.
HandOffSwitches& noHandOffSwitches();

}  // namespace pultwacht
