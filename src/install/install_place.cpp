/*
 * Composes an icon's path from its size: 48 gives 48x48/apps/pultwacht.png below IconsDir.
 */
#include "install/install_place.h"

#include "util/files.h"

namespace pultwacht {

std::string iconPath(const InstallPlace& place, int size) {
  const std::string n = std::to_string(size);
  return joinPath(joinPath(place.IconsDir, n + "x" + n), std::string("apps/") + kIconName + ".png");
}

}  // namespace pultwacht
