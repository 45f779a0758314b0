#include "release/page_reader.h"

#include <re2/re2.h>

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "release/catalog.h"
#include "release/vendor.h"
#include "release/version.h"
#include "util/base64.h"
#include "util/html_entities.h"
#include "util/http.h"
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

std::string readTimeoutMessage() {
  return fmt::format("Die Download-Seite von {} konnte nicht rechtzeitig gelesen werden.", kVendorDomain);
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

namespace {

// The download links of a page, decoded piece by piece. A page is decoded in slices that
// end just before an "&" (a character reference never runs across an "&", so each slice
// decodes exactly as it would within the whole text), and each decoded slice is searched
// while it is still in the cache; only the tail that might be the start of an unfinished
// link is carried into the next slice. That keeps big pages at the speed of small ones.
//
// Every byte is looked at a bounded number of times, whatever the page: a hostile page
// must not be able to make reading slower than linear in its size.
class TokenScanner {
 public:
  using Record = std::unordered_map<std::string, FileInfo>;

  TokenScanner(Record& out, const CancelToken& token) : out_(out), token_(token) {}

  Status scan(std::string_view text) {
    size_t pos = 0;
    do {
      if (Status s = checkToken(); !s) return s;
      size_t end = text.size();
      if (text.size() - pos > kSlice) {
        end = text.find('&', pos + kSlice);
        if (end == std::string_view::npos) end = text.size();
      }
      dropScanned();
      append(decodeHtmlCharRefs(text.substr(pos, end - pos)));
      pos = end;
      if (Status s = searchBuffer(pos >= text.size() ? Input::Complete : Input::MoreToCome); !s) return s;
    } while (pos < text.size());
    return {};
  }

 private:
  enum class Input { Complete, MoreToCome };
  static constexpr size_t kSlice = size_t{256} * 1024;
  static constexpr std::string_view kParam = "download";
  // How many candidate links are tried between two looks at the token.
  static constexpr unsigned kPollEvery = 1024;

  static bool isTokenByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%' ||
           c == '+' || c == '/' || c == '=' || c == '_' || c == '-' || c == ']';
  }

  Status checkToken() const {
    if (token_.cancelled()) return fail(ErrorKind::Cancelled, kCancelledMessage);
    if (token_.expired()) return fail(ErrorKind::Generic, readTimeoutMessage());
    return {};
  }

  // Only the bytes appended are looked at for the last byte that ends a link, so a long
  // run of token bytes carried over many slices is not scanned again for every slice.
  void append(const std::string& decoded) {
    size_t from = buf_.size();
    buf_ += decoded;
    for (size_t i = buf_.size(); i > from; --i) {
      if (!isTokenByte(static_cast<unsigned char>(buf_[i - 1]))) {
        lastStop_ = i - 1;
        break;
      }
    }
  }

  // Drops what has been searched once it is at least half the buffer: each kept byte is
  // moved at most once for every byte dropped, so carrying a long tail costs linear time.
  void dropScanned() {
    if (scanned_ == 0 || scanned_ < buf_.size() - scanned_) return;
    buf_.erase(0, scanned_);
    lastStop_ =
        lastStop_ != std::string::npos && lastStop_ >= scanned_ ? lastStop_ - scanned_ : std::string::npos;
    scanned_ = 0;
  }

  // Whether the bytes after a "download" at `at` decide the match: some byte beyond it
  // can be neither part of the parameter's suffix nor of a token. That is the case exactly
  // when the last such byte of the buffer lies beyond the parameter's name.
  bool decided(size_t at) const { return lastStop_ != std::string::npos && lastStop_ >= at + kParam.size(); }

  // Every match of the token expression starts with "download", so the search jumps from
  // one occurrence to the next and tries the expression anchored there: the same leftmost,
  // non-overlapping matches as an unanchored search, several times faster.
  Status searchBuffer(Input input) {
    for (unsigned tried = 1;; ++tried) {
      if (tried % kPollEvery == 0) {
        if (Status s = checkToken(); !s) return s;
      }
      size_t at = buf_.find(kParam, scanned_);
      if (at == std::string::npos) {
        // Keep a partial "download" at the end for the next slice.
        size_t keep = input == Input::Complete ? 0 : kParam.size() - 1;
        scanned_ = std::max(scanned_, buf_.size() > keep ? buf_.size() - keep : 0);
        return {};
      }
      if (input == Input::MoreToCome && !decided(at)) {
        scanned_ = at;
        return {};
      }
      re2::StringPiece rest(buf_.data() + at, buf_.size() - at);
      re2::StringPiece match[2];
      if (!tokenRe().Match(rest, 0, rest.size(), RE2::ANCHOR_START, match, 2)) {
        scanned_ = at + 1;
        continue;
      }
      scanned_ = at + match[0].size();
      std::optional<FileInfo> info = decodeToken(std::string_view(match[1].data(), match[1].size()));
      if (!info) continue;
      std::string name = info->FileName;
      out_.try_emplace(std::move(name), std::move(*info));
    }
  }

  Record& out_;
  const CancelToken& token_;
  std::string buf_;
  size_t scanned_ = 0;
  // Where in buf_ the last byte that is neither a token byte nor "]" stands, or npos.
  size_t lastStop_ = std::string::npos;
};

}  // namespace

Expected<CheckResult> parsePage(std::string_view text, const CancelToken& token) {
  std::unordered_map<std::string, FileInfo> recorded;
  if (Status s = TokenScanner(recorded, token).scan(text); !s) return fail(std::move(s).error());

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

  CheckResult r;
  r.Version = newest;
  for (const Package& pkg : packages()) {
    if (token.cancelled()) return fail(ErrorKind::Cancelled, kCancelledMessage);
    if (token.expired()) return fail(ErrorKind::Generic, readTimeoutMessage());
    auto current = recorded.find(fileNameFor(pkg, newest));
    if (current != recorded.end()) r.Files[pkg.Key] = current->second;

    std::unique_ptr<RE2> re = patternRe(pkg);
    std::vector<OldFile> older;
    for (const auto& [name, info] : recorded) {
      std::string version;
      if (RE2::FullMatch(name, *re, &version) && cmpVer(version, newest) < 0)
        older.push_back(OldFile{std::move(version), info});
    }
    std::stable_sort(older.begin(), older.end(),
                     [](const OldFile& a, const OldFile& b) { return cmpVer(a.Version, b.Version) > 0; });
    r.Archive[pkg.Key] = std::move(older);
  }
  r.CheckedAt = std::chrono::system_clock::now();
  return r;
}

}  // namespace pultwacht
