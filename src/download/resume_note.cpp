/*
 * Turns the head of a server's answer into a small JSON record and back, so that a broken-off
 * download can be continued. One set of checks, fits, stands at both ends: noteFor applies it
 * before a note exists and parseNote applies it to whatever was read. Reading goes through size
 * limit, JSON parse, types and values in turn, and a failure at any step gives nullopt. Only
 * writing reports errors.
 */
#include "download/resume_note.h"

#include <algorithm>
#include <exception>

#include "download/part_file.h"
#include "util/json.h"
#include "util/json_file.h"
#include "util/web_address.h"

namespace pultwacht {
namespace {

// The largest length a note may hold; far past any archive, and small enough that the
// sums done with it cannot overflow.
constexpr int64_t kMaxTotal = int64_t{1} << 50;
// The longest address a note keeps; a longer one is not continued.
constexpr size_t kMaxAddress = 4096;

// Bytes from 0x80 up fail on either kind of char: signed they are negative, unsigned they are
// above 0x7F. An empty text passes.
bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// A strong entity tag: a quoted string of the characters RFC 9110 allows inside one.
bool strongTag(std::string_view tag) {
  // The size test comes first: front and back need a character, and a lone quote would otherwise
  // count as both ends.
  if (tag.size() < 2 || tag.size() > kMaxHeadValue || tag.front() != '"' || tag.back() != '"') return false;
  const std::string_view inside = tag.substr(1, tag.size() - 2);
  return printable(inside) && inside.find('"') == std::string_view::npos;
}

// Checks only length and characters; the text is never parsed as a date.
bool date(std::string_view text) {
  return !text.empty() && text.size() <= kMaxHeadValue && printable(text);
}

bool fits(const ResumeNote& n) {
  const bool tagFits = n.ETag.empty() || strongTag(n.ETag);
  const bool dateFits = n.LastModified.empty() || date(n.LastModified);
  // At least one validator must be there, and a length of 0 or a negative one is refused.
  return tagFits && dateFits && !(n.ETag.empty() && n.LastModified.empty()) && n.Total > 0 &&
         n.Total <= kMaxTotal && n.Address.size() <= kMaxAddress && isWebAddress(n.Address) &&
         printable(n.Address);
}

}  // namespace

std::string notePath(const std::string& partPath) {
  return partPath + ".json";
}

std::optional<ResumeNote> noteFor(const std::string& address, const HttpHead& head) {
  if (!head.ContentEncoding.empty() && head.ContentEncoding != "identity") return std::nullopt;
  // An unusable tag or date is dropped, not fatal: a weak tag beside a good date still gives a
  // note with the date alone.
  ResumeNote note{address, strongTag(head.ETag) ? head.ETag : std::string(),
                  date(head.LastModified) ? head.LastModified : std::string(), head.ContentLength};
  if (!fits(note)) return std::nullopt;
  return note;
}

std::string formatNote(const ResumeNote& note) {
  Json j{{"address", note.Address},
         {"etag", note.ETag},
         {"lastModified", note.LastModified},
         {"total", note.Total}};
  return toJsonText(j, 2) + "\n";
}

std::optional<ResumeNote> parseNote(std::string_view text) {
  // Only this program writes notes, and never with a mark.
  Expected<nlohmann::json> parsed = parseJsonText(text, ByteOrderMark::Refuse);
  // Exactly four members, together with the four lookups below, means that no foreign name can be
  // among them.
  if (!parsed || !parsed->is_object() || parsed->size() != 4) return std::nullopt;
  const nlohmann::json& j = *parsed;
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  std::optional<std::string> address = text_of("address");
  std::optional<std::string> etag = text_of("etag");
  std::optional<std::string> lastModified = text_of("lastModified");
  auto total = j.find("total");
  if (!address || !etag || !lastModified || total == j.end() || !total->is_number_integer())
    return std::nullopt;
  ResumeNote note{*address, *etag, *lastModified, 0};
  if (total->is_number_unsigned()) {
    // Compared while still unsigned: 18446744073709551615 cast to int64_t would turn into -1.
    if (total->get<uint64_t>() > static_cast<uint64_t>(kMaxTotal)) return std::nullopt;
    note.Total = static_cast<int64_t>(total->get<uint64_t>());
  } else {
    // The parser stores negative integers as signed, so they arrive here and fits refuses them.
    note.Total = total->get<int64_t>();
  }
  if (!fits(note)) return std::nullopt;
  return note;
}

Status writeNote(const std::string& path, const ResumeNote& note, FileSystem& files) {
  Expected<File> made = files.createFresh(path, Access::Open);
  if (!made) return fail(fileError("Datei kann nicht angelegt werden: ", path, made.error().Code));
  if (Status written = made->write(formatNote(note)); !written)
    return fail(fileError("Datei kann nicht geschrieben werden: ", path, written.error().Code));
  if (Status closed = made->close(); !closed)
    return fail(fileError("Datei kann nicht geschrieben werden: ", path, closed.error().Code));
  return {};
}

std::optional<ResumeNote> readNote(const std::string& path) {
  // ReadableFile opens without following and takes regular files only.
  Expected<ReadableFile> file = ReadableFile::open(path);
  if (!file) return std::nullopt;
  Expected<int64_t> size = file->size();
  // The size is checked before the read, so a huge file is never loaded.
  if (!size || *size <= 0 || *size > static_cast<int64_t>(kMaxNoteSize)) return std::nullopt;
  Expected<std::string> text = file->readAt(0, static_cast<size_t>(*size));
  if (!text) return std::nullopt;
  return parseNote(*text);
}

}  // namespace pultwacht
