// The one place where typed events become the page's events: a name ("onCheck",
// "onJob", ...) and a JSON object. Pure function; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "app/events.h"
#include "util/json.h"

namespace pultwacht {

struct PageEvent {
  std::string Name;
  Json Payload;
};

// The page's form of an event, or nothing for events the page does not take.
std::optional<PageEvent> toPageEvent(const Event& event);

}  // namespace pultwacht
