// The settings dialog's page call: goSaveSettings(record).
//
// Added to the window's table on the UI thread before the page loads. The save runs on one
// of the App's page tasks (App::pageTasks), never on the UI thread, and answers the page
// when it is done; see saveSettings for how long that may take. One save runs at a time.
#pragma once

#include <functional>
#include <memory>

#include "app/app.h"
#include "app/bindings.h"
#include "app/hand_off_switches.h"

namespace pultwacht {

// The answer to a save asked for while another is still running.
inline constexpr const char* kSaveRunningMessage =
    "Die Einstellungen werden gerade gespeichert. Bitte warten, bis das Speichern fertig ist.";

// goSaveSettings takes one argument, the page's settings record (settingsFromJson). It
// resolves with {"settings": the state reached, "view": the view}; it rejects with the
// decoding error, the failed first save, or, when single steps failed, their lines joined
// by line feeds (the page then reads the state again through goInit). While a save runs,
// another is rejected at once with kSaveRunningMessage (ErrorKind::Busy) and changes
// nothing. `handOff` is the hand-off's switches, as the composition root made them.
void addSettingsBindings(App& app, std::shared_ptr<HandOffSwitches> handOff, Bindings& table);

// The record for goInit's "settings": readSettings as JSON, read afresh on every call (on
// the calling thread).
std::function<Json()> settingsRecordReader(const App& app, std::shared_ptr<HandOffSwitches> handOff);

}  // namespace pultwacht
