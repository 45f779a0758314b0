#include "release/check.h"

#include <fmt/format.h>

#include "util/files.h"

namespace pultwacht {

Expected<std::string> FetchPage(const PageSource& source, const CancelToken& token) {
  if (!source.TestPage.empty()) return readFile(source.TestPage, Links::Follow);

  std::string body;
  HttpHandlers h;
  h.OnHead = [&](const HttpHead& head) -> Status {
    if (head.Status != 200)
      return fail(ErrorKind::HttpStatus,
                  fmt::format("{} antwortet mit Fehler {}", kVendorDomain, head.Status),
                  static_cast<int>(head.Status));
    return {};
  };
  h.OnData = [&](std::string_view chunk) -> Status {
    body.append(chunk);
    return {};
  };
  if (Status s = source.Http->get(source.Site.pageUrl(), token, h); !s) return fail(s.error());
  return body;
}

Expected<Result> Check(const PageSource& source, const CancelToken& token) {
  Expected<std::string> page = FetchPage(source, token.withTimeout(kCheckTimeout));
  if (!page) return fail(page.error());
  return ParsePage(*page);
}

}  // namespace pultwacht
