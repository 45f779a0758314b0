#include "release/check.h"

#include <cerrno>

#include <fmt/format.h>

#include "util/files.h"

namespace pultwacht {
namespace {

Unexpected pageTooLarge() {
  return failNet(NetFailure::TooLarge, fmt::format("Die Download-Seite von {} ist zu groß (über {} MiB).",
                                                   kVendorDomain, kMaxPageBytes >> 20));
}

}  // namespace

Expected<std::string> fetchPage(const PageSource& source, const CancelToken& token) {
  if (!source.TestPage.empty()) {
    // One byte over the cap is enough to know the page is too large.
    Expected<std::string> page = readFile(source.TestPage, Links::Follow, kMaxPageBytes + 1);
    if (!page && page.error().Code == EFBIG) return pageTooLarge();
    if (page && page->size() > kMaxPageBytes) return pageTooLarge();
    return page;
  }

  std::string body;
  HttpHandlers h;
  h.OnHead = [&](const HttpHead& head) -> Status {
    if (head.Status != 200)
      return fail(ErrorKind::HttpStatus,
                  fmt::format("{} antwortet mit Fehler {}", kVendorDomain, head.Status),
                  static_cast<int>(head.Status));
    // An announced length over the limit is refused before a byte is stored.
    if (head.ContentLength > static_cast<int64_t>(kMaxPageBytes)) return pageTooLarge();
    return {};
  };
  h.OnData = [&](std::string_view chunk) -> Status {
    // The limit counts what the page becomes after decompression, so neither an endless
    // answer nor a small compressed one that inflates hugely can exhaust the memory.
    if (chunk.size() > kMaxPageBytes - body.size()) return pageTooLarge();
    body.append(chunk);
    return {};
  };
  if (Status s = source.Http->get(source.Site.pageUrl(), token, h); !s) return fail(std::move(s).error());
  return body;
}

Expected<CheckResult> runCheck(const PageSource& source, const CancelToken& token) {
  // One deadline for fetching and reading: a page that is slow to read uses up the same
  // time as one that is slow to arrive.
  CancelToken limited = token.withTimeout(kCheckTimeout);
  Expected<std::string> page = fetchPage(source, limited);
  if (!page) return fail(std::move(page).error());
  return parsePage(*page, limited);
}

}  // namespace pultwacht
