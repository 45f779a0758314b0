#include "app/friendly_error.h"

#include <algorithm>
#include <cctype>

#include "release/vendor.h"
#include "util/http.h"

namespace pultwacht {

std::string friendlyErr(const Error& error) {
  auto unreachable = [] {
    return std::string(kVendorDomain) + " ist nicht erreichbar. Bitte Internetverbindung prüfen.";
  };
  auto refused = [] { return std::string("Der Server hat den Download abgelehnt."); };

  switch (netFailure(error)) {
    case NetFailure::Unreachable:
      return unreachable();
    case NetFailure::Refused:
      return refused();
    default:
      break;
  }
  if (error.Kind == ErrorKind::Refused) return refused();
  std::string probe = error.Message;
  std::transform(probe.begin(), probe.end(), probe.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (probe.find("forbidden") != std::string::npos) return refused();
  return error.Message;
}

}  // namespace pultwacht
