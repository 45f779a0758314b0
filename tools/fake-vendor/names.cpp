/*
 * Recognises package file names, builds them and compares their versions. matchPackage and
 * packageFileName work in opposite directions over the same table: both split a pattern at its
 * "%s", and the table index links them. The remaining functions are small string helpers without
 * shared state.
 */
#include "names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace pultwacht::fakevendor {

namespace {

// The position is the index that matchPackage returns and packageFileName takes, so reordering
// changes its meaning. Each pattern must contain "%s", since both functions split there.
constexpr std::array<PackagePattern, 5> kPatterns = {{
    {"grandMA3 Software", "grandMA3_stick_v%s.zip"},
    {"grandMA3 onPC Software für Windows", "grandMA3_onPC_win_v%s.zip"},
    {"grandMA3 Full Package", "grandMA3_v%s_full_package.zip"},
    {"grandMA3 onPC Software für macOS", "grandMA3_onPC_mac_v%s.zip"},
    {"grandMA3 Software für viz-key und net duct", "grandMA3_viz_key_net_duct_v%s.zip"},
}};

bool isVersion(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    const size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // An empty run of digits is refused, which rules out "", "2..1" and a trailing dot as in
    // "2.1.0.".
    if (i == start) return false;
    ++parts;
    if (i == text.size()) break;
    if (text[i] != '.') return false;
    ++i;
  }
  return parts == 3 || parts == 4;
}

std::vector<uint64_t> versionParts(std::string_view v) {
  // Starting with one zero part makes an empty text {0}; "2.10.3" becomes {2, 10, 3}.
  std::vector<uint64_t> parts(1, 0);
  for (char c : v) {
    if (c == '.') {
      parts.push_back(0);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      parts.back() = parts.back() * 10 + uint64_t(c - '0');
    }
  }
  return parts;
}

}  // namespace

std::span<const PackagePattern> packagePatterns() {
  return kPatterns;
}

std::optional<PackageMatch> matchPackage(std::string_view fileName) {
  for (size_t i = 0; i < kPatterns.size(); ++i) {
    const std::string_view pattern = kPatterns[i].Pattern;
    const size_t hole = pattern.find("%s");
    const std::string_view prefix = pattern.substr(0, hole);
    const std::string_view suffix = pattern.substr(hole + 2);
    // Demands at least one character of version and keeps prefix and suffix from overlapping, so
    // the length computed below cannot wrap.
    if (fileName.size() <= prefix.size() + suffix.size()) continue;
    if (!fileName.starts_with(prefix) || !fileName.ends_with(suffix)) continue;
    const std::string_view version =
        fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    if (isVersion(version)) return PackageMatch{i, std::string(version)};
  }
  return std::nullopt;
}

std::string packageFileName(size_t index, std::string_view version) {
  // at() throws std::out_of_range for a bad index; the version is inserted unchecked.
  const std::string_view pattern = kPatterns.at(index).Pattern;
  const size_t hole = pattern.find("%s");
  return std::string(pattern.substr(0, hole)) + std::string(version) + std::string(pattern.substr(hole + 2));
}

int compareVersions(std::string_view a, std::string_view b) {
  const auto pa = versionParts(a);
  const auto pb = versionParts(b);
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const uint64_t x = i < pa.size() ? pa[i] : 0;
    const uint64_t y = i < pb.size() ? pb[i] : 0;
    // The first differing part decides: "2.10" is above "2.9", while "2.1" equals "2.1.0".
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) !=
        std::tolower(static_cast<unsigned char>(suffix[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view baseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  // A path that ends in a slash gives an empty name.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

uint64_t nameHash(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) {
    // The cast stops bytes above 127 from being sign-extended, which would change the hash on
    // platforms where char is signed.
    h ^= uint8_t(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace pultwacht::fakevendor
