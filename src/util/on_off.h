// A wanted state of something the user switches: the desktop entry, the start at login.
// Reads better at a call site than a bare bool ("setDesktop(OnOff::On)").
#pragma once

namespace pultwacht {

enum class OnOff { Off, On };

inline OnOff onOff(bool on) {
  return on ? OnOff::On : OnOff::Off;
}

}  // namespace pultwacht
