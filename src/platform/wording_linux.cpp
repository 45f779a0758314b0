#include "platform/wording.h"

#include <array>

namespace pultwacht {

std::span<const Wording> platformWordings() {
  static constexpr std::array<Wording, 3> list = {{
      {"Mit Windows starten", "Beim Anmelden starten"},
      {"Bitte vorher in Windows „Auswerfen“ wählen.", "Bitte vorher im Dateimanager „Auswerfen“ wählen."},
      {"Sie finden es im Startmenü", "Sie finden es im Anwendungsmenü"},
  }};
  return list;
}

std::string_view platformName() {
  return "linux";
}

}  // namespace pultwacht
