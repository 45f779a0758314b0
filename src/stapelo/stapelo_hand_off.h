// The Stapelo hand-off as the program sees it: after a finished download of the stick
// software, with either option on, the archive goes into Stapelo's group "Wachtfirmware"
// (and the Vielfalto group is checked), announced to the page as HandOffStarted.
//
// It fills two faces of the kernel: HandOff for finished downloads, and the switches the
// settings dialog works (HandOffSwitches), whose enableHandOff, enableExtraGroup and
// disableExtraGroup go to the engine's enableStapelo, enableVielfalto and
// disableVielfalto; switching on catches up with the stick archive of the held check when
// the settings record that very version as downloaded. It holds nothing but where
// Stapelo is: every call receives the state it works on.
//
// Made once at start-up in the composition root. Thread-safe: afterDownload and catchUp
// run on a job's thread or a check's task, available on any, the switches on the thread
// that saves the settings; the group lock inside the engine orders the writers, and mu_
// guards only the memo of what was last found alike (never held while files are read).
#pragma once

#include <optional>
#include <string>

#include "app/feature_event.h"
#include "app/hand_off.h"
#include "app/hand_off_switches.h"
#include "platform/environment.h"
#include "stapelo/stapelo.h"
#include "util/mutex.h"

namespace pultwacht {

// A finished archive is being handed over to Stapelo's group: the page's "onStapelo".
struct HandOffStarted {
  std::string Key;
};
std::optional<PageEvent> pageEventOf(const HandOffStarted& e);
// On the terminal: "Übergabe an Stapelo …".
void printOnTerminal(const HandOffStarted& e, JobPrinter& printer);

// The archive is in the group with its index: said on the terminal, so that whatever ends
// the job afterwards (Ctrl-C among others), what was done has been said. No page event:
// the job's end tells the page.
struct HandOffDone {
  std::string Key;
};
std::optional<PageEvent> pageEventOf(const HandOffDone& e);
// On the terminal: "Archiv an Stapelo übergeben."
void printOnTerminal(const HandOffDone& e, JobPrinter& printer);

// A hand-off cut short is being put right after a check or a job: said on the terminal
// only. The page has drawn its rows by then and nothing of the page's would take the row
// back from "being handed over"; the catch-up is the program's own business.
struct HandOffCatchUp {
  std::string Key;
};
std::optional<PageEvent> pageEventOf(const HandOffCatchUp& e);
// On the terminal: "Übergabe an Stapelo wird nachgeholt …".
void printOnTerminal(const HandOffCatchUp& e, JobPrinter& printer);

// Where Stapelo's settings and groups are for this environment: PULTWACHT_STAPELO_SETTINGS,
// else <config>/Stapelo/einstellungen.json; the documents folder for the default groups
// folder.
StapeloPlace stapeloPlace(const Environment& env);

class StapeloHandOff final : public HandOff, public HandOffSwitches {
 public:
  explicit StapeloHandOff(StapeloPlace place) : place_(std::move(place)) {}

  // Errors: "Stapelo: <message>" or "Stapelo (Vielfalto): <message>" (see stapeloPush).
  Status afterDownload(const FinishedDownload& file, const ConfigData& settings,
                       const PublishFn& publish) override;
  // With either option on, the stick archive the settings record for the checked version
  // is put into the group when a hand-off of it was cut short (repairStapelo), announced
  // like a download's. Errors: "Stapelo: <message>".
  Status catchUp(const CheckResult& checked, const ConfigData& settings, const PublishFn& publish) override;
  // Stapelo counts as set up when its groups folder can be worked out.
  bool available() const override;
  Status enableHandOff(const HandOffState& now) override;
  // The extra group is Vielfalto.
  Status enableExtraGroup(const HandOffState& now) override;
  Status disableExtraGroup() override;

 private:
  const StapeloPlace place_;
  // The current archive and its copy in the group as last found alike, so that a catch-up
  // after every check and job reads them again only when one has changed.
  mutable Mutex mu_;
  std::optional<AlikeMemo> alike_ GUARDED_BY(mu_);
};

}  // namespace pultwacht
