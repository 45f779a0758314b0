// The Stapelo hand-off as the kernel sees it: after a finished download of the stick
// software, with either option on, the archive goes into Stapelo's group "Wachtfirmware"
// (and the Vielfalto group is checked), announced to the page as HandOffStarted.
//
// The settings dialog's switches go to the engine's enableStapelo, enableVielfalto and
// disableVielfalto; switching on catches up with the stick archive of the held check when
// the settings record that very version as downloaded.
//
// Made once at start-up and handed to App::setHandOff. Thread-safe: afterDownload runs on
// a job's thread, available on any, the switches on the UI thread; the group lock inside
// the engine orders the writers.
#pragma once

#include <memory>

#include "app/app.h"
#include "app/hand_off.h"
#include "platform/environment.h"
#include "stapelo/stapelo.h"

namespace pultwacht {

// Where Stapelo's settings and groups are for this environment: PULTWACHT_STAPELO_SETTINGS,
// else <config>/Stapelo/einstellungen.json; the documents folder for the default groups
// folder; our runtime folder for the group lock.
StapeloPlace stapeloPlace(const Environment& env);

class StapeloHandOff final : public HandOff {
 public:
  // `app` must outlive the hand-off; it reads the options from its settings and publishes.
  StapeloHandOff(App& app, StapeloPlace place) : app_(app), place_(std::move(place)) {}

  std::string afterDownload(const std::string& key, const std::string& path,
                            const std::optional<std::string>& version) override;
  // Stapelo counts as set up when its groups folder can be worked out.
  bool available() const override;
  Status enableStapelo() override;
  Status enableVielfalto() override;
  Status disableVielfalto() override;

 private:
  // The stick archive to catch up with, as the App's result and settings know it now.
  std::optional<CurrentArchive> currentArchive() const;

  App& app_;
  const StapeloPlace place_;
};

}  // namespace pultwacht
