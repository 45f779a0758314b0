#include "download/archive_check.h"

#include <vector>

#include <fmt/format.h>

#include "util/http.h"
#include "util/zip_reader.h"

namespace pultwacht {
namespace {

constexpr size_t kReadSize = 256 * 1024;

Unexpected damaged(const std::string& entry, const std::string& reason) {
  if (entry.empty()) return fail(ErrorKind::InvalidInput, fmt::format("{}: {}", kDamagedZipLead, reason));
  return fail(ErrorKind::InvalidInput, fmt::format("{}: {}: {}", kDamagedZipLead, entry, reason));
}

// The reader's error as this check reports it: the archive's fault as damage (at `entry`
// when there is one), the file's own failure to read as the file reports it.
Unexpected failure(const ReadableFile& file, const std::string& entry, const Error& e) {
  if (e.Kind == ErrorKind::InvalidInput) return damaged(entry, e.Message);
  if (e.Code != 0) return fail(fileError("Datei kann nicht gelesen werden: ", file.path(), e.Code));
  return fail(e);
}

// Reads entry `index` to its end, which is what makes libzip compare its CRC.
Status readToEnd(const ReadableFile& file, const ZipReader& archive, uint64_t index,
                 std::vector<char>& buffer, const CancelToken& token) {
  Expected<ZipEntryInfo> info = archive.entry(index);
  const std::string name = info && !info->Name.empty() ? info->Name : fmt::format("#{}", index);
  if (!info) return failure(file, name, info.error());
  Expected<ZipEntryReader> entry = archive.openEntry(index);
  if (!entry) return failure(file, name, entry.error());
  for (;;) {
    if (token.cancelled()) return fail(ErrorKind::Cancelled, kCancelledMessage);
    Expected<size_t> n = entry->read(buffer.data(), buffer.size());
    if (!n) return failure(file, name, n.error());
    if (*n == 0) return {};
  }
}

}  // namespace

Status checkEveryEntry(const ReadableFile& file, const CancelToken& token) {
  // Consistency: the local headers must agree with the directory, which is what a reader
  // further on (the stick's unpacking, Stapelo) relies on too.
  Expected<ZipReader> archive = ZipReader::open(file.handle(), ZipChecks::Consistency);
  if (!archive) return failure(file, "", archive.error());
  std::vector<char> buffer(kReadSize);
  for (uint64_t i = 0; i < archive->entryCount(); ++i)
    if (Status read = readToEnd(file, *archive, i, buffer, token); !read) return read;
  return {};
}

}  // namespace pultwacht
