#include "download/archive_check.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "util/http.h"

namespace pultwacht {
namespace {

constexpr size_t kReadSize = 256 * 1024;

// libzip reads the archive through this source, which reads the open file by position:
// libzip never opens anything by name.
struct HandleSource {
  const ReadableFile* file = nullptr;
  int64_t size = 0;
  int64_t position = 0;
  zip_error_t error{};
  std::optional<Error> readError;  // the file's own error, for a better message than libzip's

  static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<HandleSource*>(self)->run(data, length, command);
  }

  zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        position = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        if (position >= size) return 0;
        const size_t want =
            static_cast<size_t>(std::min<zip_uint64_t>(length, static_cast<zip_uint64_t>(size - position)));
        Expected<size_t> got = file->readInto(static_cast<char*>(data), want, position);
        if (!got) {
          readError = got.error();
          zip_error_set(&error, ZIP_ER_READ, got.error().Code);
          return -1;
        }
        position += static_cast<int64_t>(*got);
        return static_cast<zip_int64_t>(*got);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
          zip_error_set(&error, ZIP_ER_INVAL, 0);
          return -1;
        }
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(size);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, length);
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(
            static_cast<zip_uint64_t>(position), static_cast<zip_uint64_t>(size), data, length, &error);
        if (to < 0) return -1;
        position = to;
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return position;
      case ZIP_SOURCE_SUPPORTS:
        // FREE must be listed although it does nothing here: the sources libzip layers on
        // top for each entry copy this list, and a layer that does not list FREE is never
        // told to free its own state.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_SEEK,
                                              ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_FREE, -1);
      case ZIP_SOURCE_FREE:
        return 0;
      default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

Unexpected damaged(const std::string& entry, const char* reason) {
  if (entry.empty()) return fail(ErrorKind::InvalidInput, fmt::format("{}: {}", kDamagedZipLead, reason));
  return fail(ErrorKind::InvalidInput, fmt::format("{}: {}: {}", kDamagedZipLead, entry, reason));
}

struct ArchiveClose {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

}  // namespace

Status checkEveryEntry(const ReadableFile& file, const CancelToken& token) {
  Expected<int64_t> size = file.size();
  if (!size) return fail(size.error());
  HandleSource source;
  source.file = &file;
  source.size = *size;
  zip_error_init(&source.error);
  zip_error_t openError;
  zip_error_init(&openError);
  zip_source_t* src = zip_source_function_create(&HandleSource::call, &source, &openError);
  if (!src) {
    zip_error_fini(&openError);
    return fail(ErrorKind::Generic, "Nicht genug Arbeitsspeicher für die Prüfung der ZIP-Datei.");
  }
  // Consistency: the local headers must agree with the directory, which is what a reader
  // further on (the stick's unpacking, Stapelo) relies on too.
  std::unique_ptr<zip_t, ArchiveClose> archive(
      zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &openError));
  if (!archive) {
    zip_source_free(src);
    Status result = source.readError ? Status(fail(*source.readError))
                                     : Status(damaged("", zip_error_strerror(&openError)));
    zip_error_fini(&openError);
    zip_error_fini(&source.error);
    return result;
  }
  zip_error_fini(&openError);

  std::vector<char> buffer(kReadSize);
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  Status result;
  for (zip_int64_t i = 0; i < entries && result; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    const std::string name = raw ? raw : fmt::format("#{}", i);
    std::unique_ptr<zip_file_t, EntryClose> entry(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!entry) {
      result = damaged(name, zip_strerror(archive.get()));
      break;
    }
    // Only the read that reaches the end of the entry compares its CRC: read until 0.
    for (;;) {
      if (token.cancelled()) {
        result = fail(ErrorKind::Cancelled, kCancelledMessage);
        break;
      }
      const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        result = source.readError ? Status(fail(*source.readError))
                                  : Status(damaged(name, zip_file_strerror(entry.get())));
        break;
      }
    }
  }
  archive.reset();
  zip_error_fini(&source.error);
  return result;
}

}  // namespace pultwacht
