/*
 * Passes each call on to the free function of the same name; without `pultwacht::` the member
 * itself would be found and hide it.
 */
#include "install/session_entries.h"

namespace pultwacht {

bool SessionEntries::desktopEnabled() const {
  return pultwacht::desktopEnabled(place_);
}

Status SessionEntries::setDesktop(OnOff want) {
  return pultwacht::setDesktop(place_, want, trust_);
}

bool SessionEntries::autostartEnabled() const {
  return pultwacht::autostartEnabled(place_);
}

Status SessionEntries::setAutostart(OnOff want) {
  return pultwacht::setAutostart(place_, want);
}

}  // namespace pultwacht
