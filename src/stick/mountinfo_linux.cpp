#include "stick/mountinfo_linux.h"

#include <charconv>
#include <cstdint>

namespace pultwacht {
namespace {

bool isOctal(char c) {
  return c >= '0' && c <= '7';
}

// A decimal number of the kernel's "%u" form: digits only, fits 32 bits.
bool parseUnsigned(std::string_view text, unsigned& out) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > UINT32_MAX) return false;
  out = static_cast<unsigned>(value);
  return true;
}

// The kernel writes single blanks between fields; an empty field is possible (a mount whose
// source was given as ""), so two blanks in a row make an empty field, not one separator.
std::vector<std::string_view> splitOnBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t blank = line.find(' ', start);
    if (blank == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
}

bool decodeField(std::string_view field, std::string& out) {
  out = decodeOctalEscapes(field);
  return out.find('\0') == std::string::npos;
}

// Calls `onLine` for each line of `text`; the last line needs no newline.
template <class F>
void forEachLine(std::string_view text, F onLine) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    onLine(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string decodeOctalEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "\ooo" up to \377: one byte. Anything else after a backslash is not ours to change.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' &&
        isOctal(text[i + 2]) && isOctal(text[i + 3])) {
      out.push_back(
          static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

bool parseMountInfoLine(std::string_view line, MountEntry& out) {
  if (line.size() > kMaxMountInfoLine || line.find('\n') != std::string_view::npos) return false;
  const std::vector<std::string_view> f = splitOnBlanks(line);
  // id parent major:minor root mountpoint options, then optional fields up to "-".
  if (f.size() < 6 + 1 + 2) return false;
  unsigned id = 0, parent = 0;
  if (!parseUnsigned(f[0], id) || !parseUnsigned(f[1], parent)) return false;
  const size_t colon = f[2].find(':');
  if (colon == std::string_view::npos) return false;
  if (!parseUnsigned(f[2].substr(0, colon), out.Major) || !parseUnsigned(f[2].substr(colon + 1), out.Minor))
    return false;
  size_t sep = 6;
  while (sep < f.size() && f[sep] != "-") ++sep;
  // After the separator: fstype, source, super options. Later kernels may add fields; only
  // the first two are needed.
  if (sep + 2 >= f.size()) return false;
  if (!decodeField(f[3], out.Root) || !decodeField(f[4], out.MountPoint) ||
      !decodeField(f[sep + 1], out.FsType) || !decodeField(f[sep + 2], out.Source))
    return false;
  return out.MountPoint.starts_with('/');
}

std::vector<MountEntry> parseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  forEachLine(text, [&](std::string_view line) {
    MountEntry e;
    if (parseMountInfoLine(line, e)) entries.push_back(std::move(e));
  });
  return entries;
}

std::vector<std::string> parseSwapPartitions(std::string_view text) {
  std::vector<std::string> devices;
  forEachLine(text, [&](std::string_view line) {
    if (line.size() > kMaxMountInfoLine) return;
    // "Filename  Type  Size  Used  Priority", padded with blanks and tabs; the file name is
    // escaped, so it holds neither.
    auto nextField = [&line]() {
      size_t start = line.find_first_not_of(" \t");
      if (start == std::string_view::npos) return std::string_view();
      size_t end = line.find_first_of(" \t", start);
      if (end == std::string_view::npos) end = line.size();
      std::string_view field = line.substr(start, end - start);
      line.remove_prefix(end);
      return field;
    };
    const std::string_view name = nextField();
    const std::string_view type = nextField();
    if (type != "partition" || !name.starts_with('/')) return;
    std::string decoded;
    if (decodeField(name, decoded)) devices.push_back(std::move(decoded));
  });
  return devices;
}

}  // namespace pultwacht
