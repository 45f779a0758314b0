#include "app/handlers.h"

#include "app/version.h"
#include "app/view.h"
#include "platform/wording.h"
#include "release/catalog.h"
#include "release/vendor.h"
#include "util/files.h"

namespace pultwacht {
namespace {

Binding noArgs(std::function<Expected<Json>()> fn) {
  return Binding{0, [fn = std::move(fn)](const Json&) { return fn(); }};
}

}  // namespace

Json initPayload(const App& app, Json settings) {
  Json pkgs = Json::array();
  for (const Package& p : packages())
    pkgs.push_back(Json{{"key", p.Key}, {"name", p.Name}, {"badge", p.Badge}});
  const bool firstRun = app.config().isNew();
  // The result is read once, so the view and hasResult agree.
  std::shared_ptr<const CheckResult> result = app.result();
  return Json{{"appVersion", kAppVersion},
              {"platform", platformName()},
              {"packages", pkgs},
              {"settings", std::move(settings)},
              {"view", toJson(buildView(result, app.config().snapshot()))},
              {"hasResult", result != nullptr},
              {"firstRun", firstRun}};
}

Bindings appHandlers(App& app, SettingsRecordFn settings) {
  Shell& shell = *app.env().DesktopShell;
  Bindings b;
  // The settings record may wait about a second for another tool's settings file; it is
  // read before the view, so the view is as fresh as the slow part allows.
  b["goInit"] =
      onTask(app.pageTasks(), 0, [&app, settings = std::move(settings)](const Json&) -> Expected<Json> {
        Json record = settings ? settings() : Json();
        return initPayload(app, std::move(record));
      });

  b["goCheck"] = noArgs([&app]() -> Expected<Json> {
    app.startCheck();
    return Json();
  });

  b["goCancel"] = noArgs([&app]() -> Expected<Json> {
    app.jobs().cancel();
    return Json();
  });

  b["goOpenFolder"] = noArgs([&app, &shell]() -> Expected<Json> {
    const std::string dir = app.config().snapshot().DownloadDir;
    if (!isAbsolutePath(dir)) return Json();  // no folder known (no home): nothing to open
    (void)makeDirs(dir);  // opening is the point; a folder that cannot be made just fails to open
    shell.openPath(dir);
    return Json();
  });

  b["goShowFile"] = Binding{1, [&app, &shell](const Json& params) -> Expected<Json> {
                              auto key = argString(params[0]);
                              if (!key) return fail(key.error());
                              auto res = app.result();
                              if (!res) return Json();
                              auto it = res->Files.find(*key);
                              const std::string dir = app.config().snapshot().DownloadDir;
                              if (it == res->Files.end() || !isAbsolutePath(dir)) return Json();
                              shell.revealFile(joinPath(dir, it->second.FileName));
                              return Json();
                            }};

  b["goOpenPage"] = noArgs([&app, &shell]() -> Expected<Json> {
    shell.openPath(app.pageSource().Site.pageUrl());
    return Json();
  });

  b["goResetHistory"] = noArgs([&app]() -> Expected<Json> {
    (void)app.config().resetHistory();  // the reset holds for this run even when the file cannot be written
    return toJson(app.view());
  });

  return b;
}

Binding chooseFolderBinding(App& app, PostFn post, ChooseFolderFn choose) {
  return Binding{
      1, [&app, post = std::move(post), choose = std::move(choose)](const Json& params) -> Expected<Json> {
        auto start = argString(params[0]);
        if (!start) return fail(start.error());
        post([&app, choose, dir = *start] {
          PickedFolder picked = choose(dir);
          app.publish(FolderPicked{picked.Ok, picked.Path});
        });
        return Json();
      }};
}

}  // namespace pultwacht
