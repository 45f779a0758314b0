#include "release/page_reader.h"

#include <re2/re2.h>

#include <algorithm>
#include <unordered_map>

#include "release/catalog.h"
#include "release/version.h"
#include "util/base64.h"
#include "util/html_entities.h"
#include "util/url_codec.h"

namespace pultwacht {
namespace {

const RE2& tokenRe() {
  static const RE2 re(R"(download(?:%5D|\])?=([A-Za-z0-9%+/=_-]{20,}))");
  return re;
}
const RE2& tokenURLRe() {
  static const RE2 re(R"re(s:1:"u";s:\d+:"([^"]+)")re");
  return re;
}
const RE2& tokenFileRe() {
  static const RE2 re(R"re(s:1:"f";s:\d+:"([^"]+)")re");
  return re;
}

// The name, in lower case, begins with "grandma3" and ends with ".zip".
bool isGrandma3Zip(std::string_view name) {
  auto equalsLower = [](std::string_view s, std::string_view lower) {
    return std::equal(s.begin(), s.end(), lower.begin(), [](char c, char l) {
      return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == l;
    });
  };
  constexpr std::string_view prefix = "grandma3", suffix = ".zip";
  return name.size() >= prefix.size() && equalsLower(name.substr(0, prefix.size()), prefix) &&
         equalsLower(name.substr(name.size() - suffix.size()), suffix);
}

}  // namespace

std::optional<FileInfo> decodeToken(std::string_view text) {
  std::optional<std::string> token = unescapePathSegment(text);
  if (!token) return std::nullopt;
  while (token->size() % 4 != 0) token->push_back('=');
  std::optional<std::string> decoded = base64Decode(*token);
  if (!decoded) return std::nullopt;
  std::string url, file;
  if (!RE2::PartialMatch(*decoded, tokenURLRe(), &url)) return std::nullopt;
  if (!RE2::PartialMatch(*decoded, tokenFileRe(), &file)) return std::nullopt;
  return FileInfo{std::move(url), std::move(file), std::move(*token)};
}

Expected<Result> ParsePage(std::string_view text) {
  const std::string page = decodeHtmlCharRefs(text);

  std::unordered_map<std::string, FileInfo> recorded;
  re2::StringPiece rest(page);
  re2::StringPiece token;
  while (RE2::FindAndConsume(&rest, tokenRe(), &token)) {
    std::optional<FileInfo> info = decodeToken(std::string_view(token.data(), token.size()));
    if (!info) continue;
    std::string name = info->FileName;
    recorded.try_emplace(std::move(name), std::move(*info));
  }

  std::string newest;
  bool found = false;
  for (const auto& [name, info] : recorded) {
    if (!isGrandma3Zip(name)) continue;
    std::string version;
    if (!RE2::PartialMatch(name, versionRe(), &version)) continue;
    if (!found || cmpVer(version, newest) > 0) {
      newest = std::move(version);
      found = true;
    }
  }
  if (!found) return fail(ErrorKind::InvalidInput, kNoVersionMessage);

  Result r;
  r.Version = newest;
  for (const Pkg& pkg : packages()) {
    auto current = recorded.find(fileNameFor(pkg, newest));
    if (current != recorded.end()) r.Files[pkg.Key] = current->second;

    std::unique_ptr<RE2> re = patternRe(pkg);
    std::vector<OldFile> older;
    for (const auto& [name, info] : recorded) {
      std::string version;
      if (RE2::FullMatch(name, *re, &version) && cmpVer(version, newest) < 0)
        older.push_back(OldFile{std::move(version), info});
    }
    std::stable_sort(older.begin(), older.end(), [](const OldFile& a, const OldFile& b) {
      return cmpVer(a.Version, b.Version) > 0;
    });
    r.Archive[pkg.Key] = std::move(older);
  }
  r.CheckedAt = std::chrono::system_clock::now();
  return r;
}

}  // namespace pultwacht
