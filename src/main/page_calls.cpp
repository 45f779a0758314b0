#include "main/page_calls.h"

#include "app/handlers.h"
#include "download/download_bindings.h"

namespace pultwacht {

Bindings pageCalls(App& app) {
  Bindings b = appHandlers(app);
  // Downloads: goDownload, goListOld, goDownloadOld. The stick (goListSticks, goToStick)
  // and the settings dialog (goSaveSettings) join here as they are built; until then the
  // page's calls of those names resolve with null, as for any unbound name.
  addDownloadBindings(app, b);
  return b;
}

}  // namespace pultwacht
