#include "settings_dialog/settings_record.h"

namespace pultwacht {

Json toJson(const Settings& s) {
  Json enabled = Json::object();
  for (const auto& [k, v] : s.Enabled) enabled[k] = v;
  return Json{{"enabled", std::move(enabled)},  {"downloadDir", s.DownloadDir}, {"desktop", s.Desktop},
              {"autostart", s.Autostart},       {"stapelo", s.Stapelo},         {"vielfalto", s.Vielfalto},
              {"stapeloAvailable", s.StapeloOK}};
}

Settings readSettings(const App& app, const HandOffSwitches& handOff) {
  ConfigData snap = app.config().snapshot();
  Settings s;
  s.Enabled = std::move(snap.Enabled);
  s.DownloadDir = std::move(snap.DownloadDir);
  s.StapeloOK = handOff.available();
  const DesktopEntries& entries = app.desktopEntries();
  s.Desktop = entries.desktopEnabled();
  s.Autostart = entries.autostartEnabled();
  // Read last, as they are now: a switch may have been saved meanwhile.
  s.Stapelo = app.config().stapeloOn();
  s.Vielfalto = app.config().vielfaltoOn();
  return s;
}

namespace {

// Stands in while no hand-off is wired in (tests, a program without Stapelo).
class NoHandOffSwitches final : public HandOffSwitches {
 public:
  bool available() const override { return false; }
  Status enableStapelo(const HandOffState&) override {
    return fail(ErrorKind::NotConfigured, kNoHandOffMessage);
  }
  Status enableVielfalto(const HandOffState&) override {
    return fail(ErrorKind::NotConfigured, kNoHandOffMessage);
  }
  Status disableVielfalto() override { return {}; }
};

}  // namespace

HandOffSwitches& noHandOffSwitches() {
  static NoHandOffSwitches none;
  return none;
}

}  // namespace pultwacht
