#include "main/run_app.h"

#include <memory>

#include "app/app.h"
#include "app/bridge.h"
#include "app/event_json.h"
#include "app/handlers.h"
#include "app/page_window.h"
#include "app/web_assets.h"
#include "install/session_entries.h"
#include "install/uninstall_command.h"
#include "main/page_calls.h"
#include "platform/instance_lock.h"
#include "platform/shell.h"
#include "platform/webview.h"
#include "settings/config.h"
#include "stapelo/stapelo_hand_off.h"
#include "util/start_marks.h"

namespace pultwacht {
namespace {

const WindowLooks kMainWindow{WindowRole::Main, "Pultwacht", "", 1180, 760, 960, 640};

// The two calls that need the window: the folder picker and the uninstall. The page has
// asked the user about the uninstall already; the window closes first, and the uninstall
// runs after the loop (`uninstallRequested` tells).
void bindWindowCalls(Bridge& bridge, App& app, WebWindow& window, bool& uninstallRequested) {
  WebWindow* win = &window;
  bridge.bind("goChooseFolder", chooseFolderBinding(
                                    app, [win](std::function<void()> fn) { win->post(std::move(fn)); },
                                    [win](const std::string& start) {
                                      FolderChoice c = win->chooseFolder(start, kChooseFolderTitle);
                                      return PickedFolder{c.Ok, c.Path};
                                    }));
  bridge.bind("goUninstall", Binding{0, [&uninstallRequested, win](const Json&) -> Expected<Json> {
                                       uninstallRequested = true;
                                       win->post([win] { win->quit(); });
                                       return Json();
                                     }});
}

// Once the window has closed. Nothing reaches the window any more. Page calls still at work
// are waited for (a settings save finishes its steps; a stick lookup may still start its
// job); then a job still running is cancelled and joined (its .part stays behind), so
// nothing writes the settings after they are gone.
void closeDown(Bridge& bridge, App& app, EventHub::Subscription& toPage) {
  bridge.close();
  app.pageTasks().wait();
  app.jobs().cancel();
  app.jobs().wait();
  toPage.reset();
}

}  // namespace

int runApp(const Environment& env, const DriveLister& drives, const StickEjector& ejector, const Args& args,
           const InstallPlace& place) {
  // 1. One instance per user session. A second start brings the open window forward; a
  //    second autostart, or a start while an autostart still checks quietly, just ends.
  if (acquireInstanceLock(instanceLockName(env.Dirs)) == InstanceLock::HeldElsewhere) {
    if (!args.Autostart) focusExistingWindow();
    return 0;
  }

  // 2. Settings and the App. The App goes before the settings: it stops and joins every
  //    check and job still running when the window has closed. The Stapelo hand-off takes
  //    finished downloads (through the App) and the settings dialog's switches (handed to
  //    the dialog's page call in 6).
  std::unique_ptr<Config> cfg = Config::load(configPlace(env.Dirs.Config, env.Dirs.Home));
  App app(env, *cfg);
  startMark("settings-read");
  auto stapelo = std::make_shared<StapeloHandOff>(stapeloPlace(env));
  app.setHandOff(stapelo);
  app.setDesktopEntries(
      std::make_shared<SessionEntries>(place, gioTrustMarker(env.Vars("PATH").value_or(""))));

  // 3. The quiet check at login runs before any window or web process exists.
  if (args.Autostart && !app.autostartCheck()) return 0;

  // 4. The window; without a display the user has been told why.
  std::unique_ptr<WebWindow> window = newWindow(
      programWindowSpec(env, kMainWindow, args.Automation ? AutomationMode::On : AutomationMode::Off));
  if (!window) return 1;
  startMark("window-made");

  // 5. Events reach the page from here on, in the page's own form.
  auto bridge = std::make_shared<Bridge>(*window);
  EventHub::Subscription toPage = app.subscribe([bridge](const Event& e) {
    if (std::optional<PageEvent> pe = toPageEvent(e)) bridge->emit(pe->Name, pe->Payload);
  });

  // 6. The bound calls: the table of the kernel's and the features' calls, then the two
  //    that need the window (the folder picker and the uninstall).
  bridge->bindAll(pageCalls(app, drives, ejector, stapelo));
  bool uninstallRequested = false;
  bindWindowCalls(*bridge, app, *window, uninstallRequested);

  // 7. The page, with every call bound: the page's messages go to the bridge and the start
  //    script defines the bound functions. The catalogue and the last known view go with
  //    it (from the settings in memory, no disk), so the first paint shows them; the
  //    settings record, which may wait for Stapelo's files, the page asks for after it.
  startPage(*window, bridge, web::mainHtml(), initPayload(app, Json()));
  startMark("page-handed");

  // 8. The loop, until the window closes.
  window->run();

  // 9. The page and the work it started come to an end.
  closeDown(*bridge, app, toPage);

  // 10. The uninstall asked for from the page.
  if (uninstallRequested) {
    window.reset();
    uninstallAfterWindow(place, [&env](const std::string& text) { env.DesktopShell->showMessage(text); });
  }
  return 0;
}

}  // namespace pultwacht
