// The downloadable files of the fake site, generated on first request and kept for the
// next: ZIP archives for ".zip" names, small stand-in documents for everything else.
//
// Thread-safe: connection threads ask concurrently; a file is built outside the lock and
// shared read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "body.h"

namespace pultwacht::fakevendor {

class FileStore {
 public:
  std::shared_ptr<const Body> get(std::string_view name, uint64_t size);

  // Documents are built in memory, so their size is capped.
  static constexpr uint64_t kMaxDocumentSize = 64ULL << 20;

 private:
  std::mutex Mutex;
  std::map<std::pair<std::string, uint64_t>, std::shared_ptr<const Body>> Files;
};

// The bytes of a stand-in document: a tiny PDF for ".pdf" names, filler text otherwise.
std::string makeDocument(std::string_view name, uint64_t size);

}  // namespace pultwacht::fakevendor
