// The German message the user sees for an error: network failures worded for people,
// everything else as the error carries it. Pure function; safe from any thread.
#pragma once

#include <string>

#include "util/error.h"

namespace pultwacht {

std::string friendlyErr(const Error& error);

}  // namespace pultwacht
