#include "app/handlers.h"
#include "platform/wording.h"

#include <thread>

#include "app/settings_read.h"
#include "app/version.h"
#include "app/view.h"
#include "download/download_bindings.h"
#include "release/catalog.h"
#include "release/vendor.h"
#include "util/files.h"

namespace pultwacht {
namespace {

Binding noArgs(std::function<Expected<Json>()> fn) {
  return Binding{0, [fn = std::move(fn)](const Json&) { return fn(); }};
}

}  // namespace

Json initPayload(const App& app) {
  Json pkgs = Json::array();
  for (const Pkg& p : packages()) pkgs.push_back(Json{{"key", p.Key}, {"name", p.Name}, {"badge", p.Badge}});
  bool firstRun = false;
  {
    std::lock_guard lock(app.cfg.mu);
    firstRun = app.cfg.isNew;
  }
  return Json{{"appVersion", kAppVersion},  {"platform", platformName()},
              {"packages", pkgs},           {"settings", toJson(readSettings(app))},
              {"view", toJson(app.view())}, {"hasResult", app.result() != nullptr},
              {"firstRun", firstRun}};
}

Bindings appHandlers(App& app, const ShellCalls& shell) {
  Bindings b;
  b["goInit"] = noArgs([&app]() -> Expected<Json> { return initPayload(app); });

  b["goCheck"] = noArgs([&app]() -> Expected<Json> {
    // Checks are not serialised: each call runs its own and reports its own "onCheck".
    std::thread([&app] { app.check(); }).detach();
    return Json();
  });

  b["goCancel"] = noArgs([&app]() -> Expected<Json> {
    app.cancelJob();
    return Json();
  });

  b["goOpenFolder"] = noArgs([&app, shell]() -> Expected<Json> {
    const std::string dir = app.cfg.Copy().DownloadDir;
    (void)makeDirs(dir);  // opening is the point; a folder that cannot be made just fails to open
    shell.OpenPath(dir);
    return Json();
  });

  b["goShowFile"] = Binding{1, [&app, shell](const Json& params) -> Expected<Json> {
                              auto key = argString(params[0]);
                              if (!key) return std::unexpected(key.error());
                              auto res = app.result();
                              if (!res) return Json();
                              auto it = res->Files.find(*key);
                              if (it == res->Files.end()) return Json();
                              shell.RevealFile(joinPath(app.cfg.Copy().DownloadDir, it->second.FileName));
                              return Json();
                            }};

  b["goOpenPage"] = noArgs([shell]() -> Expected<Json> {
    shell.OpenPath(vendorPageUrl());
    return Json();
  });

  b["goResetHistory"] = noArgs([&app]() -> Expected<Json> {
    {
      std::lock_guard lock(app.cfg.mu);
      app.cfg.Downloaded.clear();
    }
    (void)app.cfg.Save();  // the reset holds for this run even when the file cannot be written
    return toJson(app.view());
  });

  // ---- Feature calls ------------------------------------------------------------------
  // Each feature adds its entries here: downloads (goDownload, goListOld, goDownloadOld)
  // below; the stick (goListSticks, goToStick) and settings changes (goSaveSettings) as
  // they are built. Until then the page's calls of those names resolve with null, as for
  // any unbound name.
  addDownloadBindings(app, b);
  // -------------------------------------------------------------------------------------
  return b;
}

Binding chooseFolderBinding(App& app, PostFn post, ChooseFolderFn choose) {
  return Binding{
      1, [&app, post = std::move(post), choose = std::move(choose)](const Json& params) -> Expected<Json> {
        auto start = argString(params[0]);
        if (!start) return std::unexpected(start.error());
        post([&app, choose, dir = *start] {
          PickedFolder picked = choose(dir);
          app.emit("onFolder", Json{{"ok", picked.Ok}, {"path", picked.Ok ? picked.Path : ""}});
        });
        return Json();
      }};
}

}  // namespace pultwacht
