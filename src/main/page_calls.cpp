#include "main/page_calls.h"

#include "app/handlers.h"
#include "download/download_bindings.h"
#include "settings_dialog/settings_bindings.h"
#include "stick/stick_bindings.h"

namespace pultwacht {

Bindings pageCalls(App& app, const DriveLister& drives, const StickEjector& ejector,
                   std::shared_ptr<HandOffSwitches> handOff) {
  // goInit, goCheck, goCancel, goOpenFolder, goShowFile, goOpenPage, goResetHistory.
  Bindings b = appHandlers(app, settingsRecordReader(app, handOff));
  // Downloads: goDownload, goListOld, goDownloadOld.
  addDownloadBindings(app, b);
  // The stick: goListSticks, goToStick, goEjectStick.
  addStickBindings(app, drives, b);
  addEjectBinding(app, drives, ejector, b);
  // The settings dialog: goSaveSettings.
  addSettingsBindings(app, std::move(handOff), b);
  return b;
}

}  // namespace pultwacht
