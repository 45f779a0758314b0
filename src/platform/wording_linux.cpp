/*
 * Supplies the Linux side of the wording: pairs of a Windows page text and its replacement, and
 * the platform name.
 */
#include "platform/wording.h"

#include <array>

namespace pultwacht {

std::span<const Wording> platformWordings() {
  // Static, because the returned span only points at the array and must stay valid after the call.
  static constexpr std::array<Wording, 4> list = {{
      {"Mit Windows starten", "Beim Anmelden starten"},
      {"Bitte vorher in Windows „Auswerfen“ wählen.", "Bitte vorher im Dateimanager „Auswerfen“ wählen."},
      {"Sie finden es im Startmenü", "Sie finden es im Anwendungsmenü"},
      {"Ein Eintrag im Startmenü wird immer angelegt.", "Ein Eintrag im Anwendungsmenü wird immer angelegt."},
  }};
  return list;
}

std::string_view platformName() {
  return "linux";
}

}  // namespace pultwacht
