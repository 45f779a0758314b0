#include "install/program_entry.h"

namespace pultwacht {

// The desktop has no list of installed programs; the menu entry carries the uninstall.
void registerProgram(const InstallPlace&) {}
void unregisterProgram(const InstallPlace&) {}

}  // namespace pultwacht
