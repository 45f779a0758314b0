// The window module's one exported symbol: the table of its functions.
#include "platform/gui_api.h"
#include "platform/gui_impl_linux.h"

extern "C" __attribute__((visibility("default"))) const pultwacht::GuiApi* pultwachtGuiApi() {
  static const pultwacht::GuiApi api{
      pultwacht::kGuiApiVersion,      pultwacht::gtk::newWindow,  pultwacht::gtk::focusExistingWindow,
      pultwacht::gtk::openPath,       pultwacht::gtk::revealFile, pultwacht::gtk::messageBox,
      pultwacht::gtk::canShowWindows,
  };
  return &api;
}
