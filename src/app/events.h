// The events the kernel publishes, as typed values, and the features' own events carried
// inside FeatureEvent (feature_event.h).
//
// Subscribers (the page bridge, the command-line front ends, tests) receive them on the
// thread that published them: a check's task, a job's thread, or the UI thread. The bridge
// alone turns them into the page's JSON events (event_json.h). Plain values; safe to copy
// between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/feature_event.h"
#include "app/view.h"

namespace pultwacht {

// A check has ended: the new view, or the German message of its failure.
struct CheckEnded {
  std::optional<View> Ok;
  std::string Error;
};

// A job has started on one of its files.
struct JobStarted {
  std::string Key;
  int Index = 0;  // 1-based
  int Count = 0;
  std::string Name;
};

// Bytes of the running file so far and in all (-1 when unknown).
struct JobProgress {
  std::string Key;
  int64_t Done = 0;
  int64_t Total = -1;
};

// A job list has ended. Old is set for a list of older versions: the names that arrived.
struct JobsEnded {
  std::vector<std::string> Errors;
  std::optional<View> NewView;  // empty only when even the view could not be built
  std::optional<std::vector<std::string>> Old;
};

// The folder picker has closed.
struct FolderPicked {
  bool Ok = false;
  std::string Path;
};

// A finished download could not be recorded in the settings file. The entry still holds
// in memory and the next successful save writes it; the command line warns about it.
struct RecordNotSaved {
  std::string Key;
  std::string Message;
};

using Event =
    std::variant<CheckEnded, JobStarted, JobProgress, JobsEnded, FolderPicked, RecordNotSaved, FeatureEvent>;

// The feature's own event of type T inside `event`, or nullptr.
template <class T>
const T* featureEvent(const Event& event) {
  const auto* carried = std::get_if<FeatureEvent>(&event);
  return carried ? carried->as<T>() : nullptr;
}

}  // namespace pultwacht
