#include "release/check.h"

#include <cstdlib>

#include <fmt/format.h>

#include "release/vendor.h"
#include "util/files.h"
#include "util/http.h"

namespace pultwacht {

Expected<std::string> FetchPage(const CancelToken& token) {
  const char* testPage = std::getenv("PULTWACHT_TESTPAGE");
  if (testPage && *testPage) return readFile(testPage);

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
  if (Status s = httpGet(vendorPageUrl(), token, h); !s) return fail(s.error());
  return body;
}

Expected<Result> Check(const CancelToken& token) {
  Expected<std::string> page = FetchPage(token.withTimeout(kCheckTimeout));
  if (!page) return fail(page.error());
  return ParsePage(*page);
}

}  // namespace pultwacht
