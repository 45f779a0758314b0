// The user's base folders, from the environment.
//
// On Linux: the per-user configuration folder ($XDG_CONFIG_HOME, else ~/.config), the
// per-user data folder ($XDG_DATA_HOME, else ~/.local/share) and the home folder ($HOME).
// An unset variable gives an empty text, which callers' path joins turn into a relative
// path. Read on every call; safe from any thread.
#pragma once

#include <string>

namespace pultwacht {

std::string appDataDir();
std::string localAppDataDir();
std::string homeDir();

}  // namespace pultwacht
