#include "main/run_app.h"

#include <memory>

#include "app/app.h"
#include "app/bridge.h"
#include "app/event_json.h"
#include "app/handlers.h"
#include "app/page.h"
#include "app/web_assets.h"
#include "app/window_icons.h"
#include "install/session_entries.h"
#include "install/uninstall_command.h"
#include "main/page_calls.h"
#include "platform/instance_lock.h"
#include "platform/shell.h"
#include "platform/webview.h"
#include "settings/config.h"
#include "stapelo/stapelo_hand_off.h"

namespace pultwacht {
namespace {

constexpr const char* kTitle = "Pultwacht";
constexpr int kWidth = 1180, kHeight = 760, kMinWidth = 960, kMinHeight = 640;

WindowSpec mainWindowSpec(const Environment& env, const Args& args) {
  WindowSpec spec;
  spec.Title = kTitle;
  spec.DataDir = env.Dirs.webviewDataDir();
  spec.Width = kWidth;
  spec.Height = kHeight;
  spec.MinWidth = kMinWidth;
  spec.MinHeight = kMinHeight;
  spec.IconPngs = windowIconPngs();
  spec.Automation = args.Automation ? AutomationMode::On : AutomationMode::Off;
  spec.AutomationName = kTitle;
  spec.OpenLink = [shell = env.Desktop](const std::string& uri) { shell->openPath(uri); };
  spec.BenchMarks = env.BenchMarks;
  return spec;
}

}  // namespace

int runApp(const Environment& env, const DriveLister& drives, const Args& args, const InstallPlace& place) {
  // 1. One instance per user session. A second start brings the open window forward; a
  //    second autostart, or a start while an autostart still checks quietly, just ends.
  if (acquireInstanceLock(instanceLockPath(env.Dirs)) == InstanceLock::HeldElsewhere) {
    if (!args.Autostart) focusExistingWindow();
    return 0;
  }

  // 2. Settings and the App. The App goes before the settings: it stops and joins every
  //    check and job still running when the window has closed.
  std::unique_ptr<Config> cfg = Config::load(configPlace(env.Dirs.Config, env.Dirs.Home));
  App app(env, *cfg);
  app.setHandOff(std::make_shared<StapeloHandOff>(app, stapeloPlace(env)));
  app.setDesktopEntries(
      std::make_shared<SessionEntries>(place, gioTrustMarker(env.Vars("PATH").value_or(""))));

  // 3. The quiet check at login runs before any window or web process exists.
  if (args.Autostart && !app.autostartCheck()) return 0;

  // 4. The window; without a display the user has been told why.
  std::unique_ptr<WebWindow> window = newWindow(mainWindowSpec(env, args));
  if (!window) return 1;

  // 6. Events reach the page from here on, in the page's own form.
  auto bridge = std::make_shared<Bridge>(*window);
  EventHub::Subscription toPage = app.subscribe([bridge](const Event& e) {
    if (std::optional<PageEvent> pe = toPageEvent(e)) bridge->emit(pe->Name, pe->Payload);
  });

  // 7, 8. The bound calls.
  bridge->bindAll(pageCalls(app, drives));
  WebWindow* win = window.get();
  bridge->bind("goChooseFolder", chooseFolderBinding(
                                     app, [win](std::function<void()> fn) { win->post(std::move(fn)); },
                                     [win](const std::string& start) {
                                       FolderChoice c = win->chooseFolder(start, kChooseFolderTitle);
                                       return PickedFolder{c.Ok, c.Path};
                                     }));
  // goUninstall: the page has asked the user already. The window closes first; the
  // uninstall runs after the loop.
  bool uninstallRequested = false;
  bridge->bind("goUninstall", Binding{0, [&uninstallRequested, win](const Json&) -> Expected<Json> {
                                        uninstallRequested = true;
                                        win->post([win] { win->quit(); });
                                        return Json();
                                      }});

  window->setMessageHandler([bridge](std::string_view text) { bridge->handleMessage(text); });
  window->addStartScript(bridgeScript(web::bridgeJs(), bridge->names()));

  // 9. The page. The bound functions come from the start script, so the bridge text in
  //    the page itself stays empty.
  window->loadHtml(page(web::mainHtml(), ""));

  // 10. The loop, until the window closes.
  window->run();

  // 11. Nothing reaches the window any more. Page calls still at work are waited for (a
  //     settings save finishes its steps; a stick lookup may still start its job); then a
  //     job still running is cancelled and joined (its .part stays behind), so nothing
  //     writes the settings after they are gone.
  bridge->close();
  app.pageTasks().wait();
  app.jobs().cancel();
  app.jobs().wait();
  toPage.reset();

  // 12. The uninstall asked for from the page.
  if (uninstallRequested) {
    window.reset();
    uninstallAfterWindow(place, [&env](const std::string& text) { env.Desktop->showMessage(text); });
  }
  return 0;
}

}  // namespace pultwacht
