/*
 * Builds the page's message for a resumed download, sending From as "done".
 */
#include "download/download_events.h"

namespace pultwacht {

std::optional<PageEvent> pageEventOf(const DownloadResumed& e) {
  return PageEvent{"onResume", Json{{"key", e.Key}, {"done", e.From}, {"total", e.Total}}};
}

}  // namespace pultwacht
