#include "app/event_json.h"

namespace pultwacht {
namespace {

// The collected messages and finished names reach the page as null until the first entry.
Json listOrNull(const std::vector<std::string>& items) {
  if (items.empty()) return Json();
  return Json(items);
}

struct ToPage {
  std::optional<PageEvent> operator()(const CheckEnded& e) const {
    if (!e.Ok) return PageEvent{"onCheck", Json{{"error", e.Error}}};
    return PageEvent{"onCheck", Json{{"view", toJson(*e.Ok)}}};
  }
  std::optional<PageEvent> operator()(const JobStarted& e) const {
    return PageEvent{"onJob", Json{{"key", e.Key}, {"index", e.Index}, {"count", e.Count}, {"name", e.Name}}};
  }
  std::optional<PageEvent> operator()(const JobProgress& e) const {
    return PageEvent{"onProgress", Json{{"key", e.Key}, {"done", e.Done}, {"total", e.Total}}};
  }
  std::optional<PageEvent> operator()(const JobsEnded& e) const {
    Json done{{"errors", listOrNull(e.Errors)}, {"view", e.NewView ? toJson(*e.NewView) : Json()}};
    if (e.Old) done["old"] = listOrNull(*e.Old);
    return PageEvent{"onDone", std::move(done)};
  }
  std::optional<PageEvent> operator()(const FolderPicked& e) const {
    return PageEvent{"onFolder", Json{{"ok", e.Ok}, {"path", e.Ok ? e.Path : ""}}};
  }
  std::optional<PageEvent> operator()(const FeatureEvent& e) const { return e.toPage(); }
  std::optional<PageEvent> operator()(const RecordNotSaved&) const {
    // The window keeps the entry in memory and says nothing; the next save writes it.
    return std::nullopt;
  }
};

}  // namespace

std::optional<PageEvent> toPageEvent(const Event& event) {
  return std::visit(ToPage{}, event);
}

}  // namespace pultwacht
