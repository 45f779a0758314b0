// The kernel's face of the desktop entries (app/desktop_entries.h), filled in by the install
// feature: the entry on the desktop and the start at login of the installation at one place.
//
// Keeps only the place and the trust marker, both fixed at construction; every call reads or
// writes the desktop's files afresh, so it is safe from any thread.
#pragma once

#include <utility>

#include "app/desktop_entries.h"
#include "install/install_place.h"
#include "install/shortcuts.h"

namespace pultwacht {

class SessionEntries final : public DesktopEntries {
 public:
  explicit SessionEntries(InstallPlace place, TrustMarker trust = {})
      : place_(std::move(place)), trust_(std::move(trust)) {}

  bool desktopEnabled() const override;
  Status setDesktop(OnOff want) override;
  bool autostartEnabled() const override;
  Status setAutostart(OnOff want) override;

 private:
  const InstallPlace place_;
  const TrustMarker trust_;
};

}  // namespace pultwacht
