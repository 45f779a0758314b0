// The hand-off's switches (app/hand_off_switches.h) while no hand-off is wired in: Stapelo
// is not set up, switching on fails with kNoHandOffMessage (ErrorKind::NotConfigured),
// switching Vielfalto off has nothing to remove.
//
// Stateless; one for the whole program, safe from any thread.
#pragma once

#include "app/hand_off_switches.h"

namespace pultwacht {

// Switching on while no hand-off is wired in; the same words as Stapelo's own.
inline constexpr const char* kNoHandOffMessage = "Stapelo ist nicht eingerichtet.";

HandOffSwitches& noHandOffSwitches();

}  // namespace pultwacht
