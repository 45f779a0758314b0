#include "install/setup_window.h"

#include <memory>

#include "app/bridge.h"
#include "app/page.h"
#include "app/web_assets.h"
#include "app/window_icons.h"
#include "install/processes.h"
#include "install/setup_calls.h"

namespace pultwacht {
namespace {

WindowSpec setupWindowSpec(const Environment& env, AutomationMode automation) {
  WindowSpec spec;
  spec.Title = "Pultwacht Setup";
  spec.DataDir = env.Dirs.webviewDataDir() + "-Setup";
  spec.Width = 820;
  spec.Height = 640;
  spec.MinWidth = 720;
  spec.MinHeight = 600;
  spec.IconPngs = windowIconPngs();
  spec.Automation = automation;
  spec.AutomationName = "Pultwacht";
  spec.OpenLink = [shell = env.Desktop](const std::string& uri) { shell->openPath(uri); };
  spec.BenchMarks = env.BenchMarks;
  return spec;
}

}  // namespace

int runSetup(const Environment& env, const InstallPlace& place, const Expected<InstallSource>& source,
             AutomationMode automation) {
  std::unique_ptr<WebWindow> window = newWindow(setupWindowSpec(env, automation));
  if (!window) return 1;

  auto bridge = std::make_shared<Bridge>(*window);
  WebWindow* win = window.get();
  bool launch = false;
  {
    SetupSession session(
        place,
        [&place, &source, trust = gioTrustMarker(env.Vars("PATH").value_or(""))](const InstallOptions& options) -> Status {
          if (!source) return fail(source.error());
          return doInstall(place, *source, options, trust);
        },
        [bridge](const std::string& event, const Json& payload) { bridge->emit(event, payload); },
        [win] { win->post([win] { win->quit(); }); });
    bridge->bindAll(session.calls());
    window->setMessageHandler([bridge](std::string_view text) { bridge->handleMessage(text); });
    window->addStartScript(bridgeScript(web::bridgeJs(), bridge->names()));
    window->loadHtml(page(web::setupHtml(), ""));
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
