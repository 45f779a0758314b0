#include "install/setup_window.h"

#include <memory>

#include "app/bridge.h"
#include "app/page_window.h"
#include "app/web_assets.h"
#include "install/processes.h"
#include "install/setup_calls.h"

namespace pultwacht {

WindowLooks setupWindowLooks() {
  // Its own data folder: the setup's engine never shares one with the application's.
  return WindowLooks{WindowRole::Setup, "Pultwacht Setup", "-Setup", 820, 640, 720, 600};
}

int runSetup(const Environment& env, const InstallPlace& place, const Expected<InstallSource>& source,
             AutomationMode automation) {
  std::unique_ptr<WebWindow> window = newWindow(programWindowSpec(env, setupWindowLooks(), automation));
  if (!window) return 1;

  auto bridge = std::make_shared<Bridge>(*window);
  WebWindow* win = window.get();
  bool launch = false;
  {
    SetupSession session(
        place,
        [&place, &source,
         trust = gioTrustMarker(env.Vars("PATH").value_or(""))](const InstallOptions& options) -> Status {
          if (!source) return fail(source.error());
          return doInstall(place, *source, options, trust);
        },
        [bridge](const std::string& event, const Json& payload) { bridge->emit(event, payload); },
        [win] { win->post([win] { win->quit(); }); });
    bridge->bindAll(session.calls());
    startPage(*window, bridge, web::setupHtml());
    window->run();

    // The window is gone for the user; an install still running finishes first, so it
    // never stops half way through replacing the program files.
    bridge->close();
    session.wait();
    launch = session.launchWanted();
  }
  // The installed program finds itself in its install folder and runs as the application.
  if (launch) (void)launchDetached(place.Program, place.Dir);
  return 0;
}

}  // namespace pultwacht
