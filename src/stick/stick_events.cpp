#include "stick/stick_events.h"

namespace pultwacht {

std::optional<PageEvent> pageEventOf(const StickStep& e) {
  return PageEvent{"onStick", Json{{"key", e.Key}, {"step", e.Step}, {"stick", e.Stick}}};
}

std::optional<PageEvent> pageEventOf(const StickProgress& e) {
  return PageEvent{"onStickProgress",
                   Json{{"key", e.Key}, {"done", e.Done}, {"total", e.Total}, {"step", e.Step}}};
}

std::optional<PageEvent> pageEventOf(const StickEnded& e) {
  // Unlike a download list, the stick job's errors are an array even when empty.
  Json done{{"errors", Json(e.Errors)}, {"view", e.NewView ? toJson(*e.NewView) : Json()}};
  if (e.Completion) done["stick"] = *e.Completion;
  return PageEvent{"onDone", std::move(done)};
}

}  // namespace pultwacht
