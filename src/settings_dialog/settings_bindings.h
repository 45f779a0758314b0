// The settings dialog's page call: goSaveSettings(record).
//
// Added to the window's table on the UI thread before the page loads; the handler runs on
// the UI thread (see saveSettings for how long it may take).
#pragma once

#include "app/app.h"
#include "app/bindings.h"

namespace pultwacht {

// goSaveSettings takes one argument, the page's settings record (settingsFromJson). It
// resolves with {"settings": the state reached, "view": the view}; it rejects with the
// decoding error, the failed first save, or, when single steps failed, their lines joined
// by line feeds (the page then reads the state again through goInit).
void addSettingsBindings(App& app, Bindings& table);

}  // namespace pultwacht
