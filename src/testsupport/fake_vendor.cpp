/*
 * Reaches the running site over loopback HTTP, at the port the platform's constructor stored in
 * port_.
 */
#include "testsupport/fake_vendor.h"

#include <chrono>
#include <memory>

#include "util/cancel.h"
#include "util/http.h"

namespace pultwacht::testkit {

std::string FakeVendor::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string FakeVendor::get(const std::string& pathAndQuery) const {
  // Built on the first call and then shared by every FakeVendor in the program.
  static std::unique_ptr<HttpClient> client = newCurlHttpClient();
  auto r = httpGetText(*client, baseUrl() + pathAndQuery, CancelToken().withTimeout(std::chrono::seconds(10)),
                       size_t{64} << 20);
  return r ? r->Body : std::string();
}

}  // namespace pultwacht::testkit
