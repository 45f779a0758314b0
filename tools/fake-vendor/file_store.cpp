/*
 * Generates file content from a name and a size and caches the bodies under that pair. The name's
 * ending picks a ZIP image or an in-memory document. Lookup and insertion each take the lock, but
 * the build between them does not, so a slow build holds up no other request.
 */
#include "file_store.h"

#include <algorithm>

#include "names.h"
#include "zip_image.h"

namespace pultwacht::fakevendor {

namespace {

// Enough for every file of a test run; past it the cache starts over rather than growing.
constexpr size_t kMaxCached = 64;

}  // namespace

std::string makeDocument(std::string_view name, uint64_t size) {
  size = std::min(size, FileStore::kMaxDocumentSize);
  std::string text;
  if (endsWithNoCase(name, ".pdf")) {
    text =
        "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  }
  const std::string line = "% " + std::string(name) + " - Platzhalterinhalt der Testumgebung\n";
  const std::string_view end = endsWithNoCase(name, ".pdf") ? "%%EOF\n" : "";
  while (text.size() + end.size() < size) text += line;
  // Leaves room for the trailer: a PDF of 1000 bytes is cut to 994, then the 6 bytes of the end
  // marker complete it.
  text.resize(size > end.size() ? size - end.size() : 0);
  text += end;
  text.resize(size);
  return text;
}

std::shared_ptr<const Body> FileStore::get(std::string_view name, uint64_t size) {
  const auto key = std::pair{std::string(name), size};
  {
    std::lock_guard lock(Mutex);
    if (auto it = Files.find(key); it != Files.end()) return it->second;
  }
  std::shared_ptr<const Body> file;
  if (endsWithNoCase(name, ".zip")) {
    file = std::make_shared<ZipImage>(name, size);
  } else {
    file = std::make_shared<StringBody>(makeDocument(name, size));
  }
  std::lock_guard lock(Mutex);
  // Bodies still in use survive this through their callers' shared_ptr.
  if (Files.size() >= kMaxCached) Files.clear();
  // If another thread has stored the same key meanwhile, emplace keeps that entry and this copy is
  // dropped.
  return Files.emplace(key, file).first->second;
}

}  // namespace pultwacht::fakevendor
