#include "stick/stick_bindings.h"

#include "stick/stick_job.h"

namespace pultwacht {

void addStickBindings(App& app, const DriveLister& drives, Bindings& table) {
  // Both read the drives, which a stick that does not answer can hold up for as long as it
  // likes: they run on the App's page tasks.
  table["goListSticks"] = onTask(app.pageTasks(), 0, [&drives](const Json&) -> Expected<Json> {
    // null, not an empty array: the dialog then says there is no stick.
    std::vector<Drive> sticks = drives.listSticks();
    if (sticks.empty()) return Json();
    Json out = Json::array();
    for (const Drive& d : sticks) out.push_back(toJson(d));
    return out;
  });
  table["goToStick"] = onTask(app.pageTasks(), 1, [&app, &drives](const Json& params) -> Expected<Json> {
    Expected<std::string> root = argString(params.at(0));
    if (!root) return fail(root.error());
    if (Status started = toStick(app, drives, *root); !started) return fail(started.error());
    return Json();
  });
}

void addEjectBinding(App& app, const DriveLister& drives, const StickEjector& ejector, Bindings& table) {
  // Unmounting waits for the stick to take what the system still holds for it: a task.
  table["goEjectStick"] =
      onTask(app.pageTasks(), 1, [&app, &drives, &ejector](const Json& params) -> Expected<Json> {
        Expected<std::string> root = argString(params.at(0));
        if (!root) return fail(root.error());
        // A job writing to a stick keeps it: unmounting it now would cut the job off.
        if (app.busy()) return fail(ErrorKind::Busy, kStickBusyMessage);
        if (Status ejected = ejectStick(drives, ejector, *root); !ejected) return fail(ejected.error());
        return Json(kEjectedMessage);
      });
}

}  // namespace pultwacht
