// Where the App's typed events become the main page's events (PageEvent, feature_event.h):
// the kernel's own here, a feature's through the FeatureEvent that carries it. The main
// window's bridge is fed only through here; the setup window has no App and emits its one
// event ("onInstalled") straight through its own bridge. Pure function; safe from any
// thread.
#pragma once

#include <optional>

#include "app/events.h"

namespace pultwacht {

// The page's form of an event, or nothing for events the page does not take.
std::optional<PageEvent> toPageEvent(const Event& event);

}  // namespace pultwacht
