// The settings dialog's page call: goSaveSettings(record).
//
// Added to the window's table on the UI thread before the page loads; the handler runs on
// the UI thread (see saveSettings for how long it may take).
#pragma once

#include <functional>
#include <memory>

#include "app/app.h"
#include "app/bindings.h"
#include "settings_dialog/hand_off_switches.h"

namespace pultwacht {

// goSaveSettings takes one argument, the page's settings record (settingsFromJson). It
// resolves with {"settings": the state reached, "view": the view}; it rejects with the
// decoding error, the failed first save, or, when single steps failed, their lines joined
// by line feeds (the page then reads the state again through goInit).
// `handOff` is the Stapelo hand-off's switches, as the composition root made them.
void addSettingsBindings(App& app, std::shared_ptr<HandOffSwitches> handOff, Bindings& table);

// The record for goInit's "settings": readSettings as JSON, read afresh on every call (on
// the calling thread).
std::function<Json()> settingsRecordReader(const App& app, std::shared_ptr<HandOffSwitches> handOff);

}  // namespace pultwacht
