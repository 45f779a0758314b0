/*
 * Turns a settings record into the page's JSON object, members in the order written and the
 * package flags nested under "enabled".
 */
#include "app/settings_record.h"

namespace pultwacht {

Json toJson(const Settings& s) {
  Json enabled = Json::object();
  for (const auto& [k, v] : s.Enabled) enabled[k] = v;
  return Json{{"enabled", std::move(enabled)},  {"downloadDir", s.DownloadDir}, {"desktop", s.Desktop},
              {"autostart", s.Autostart},       {"stapelo", s.Stapelo},         {"vielfalto", s.Vielfalto},
              {"stapeloAvailable", s.StapeloOK}};
}

}  // namespace pultwacht
