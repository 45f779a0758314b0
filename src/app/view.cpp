/*
 * Turns a check result and a settings snapshot into the rows and texts the page shows, then into
 * JSON. buildView walks the package catalogue, so rows come in catalogue order whatever the order
 * of the maps, and settles each state by looking first at the result, then at the recorded
 * download, then at the disk. The JSON functions only translate the finished view.
 */
#include "app/view.h"

#include <fmt/format.h>

#include "app/current_file.h"
#include "release/catalog.h"
#include "util/files.h"
#include "util/folder_check.h"
#include "util/local_time.h"

namespace pultwacht {

std::string formatCheckTime(std::chrono::system_clock::time_point t) {
  // If the local time cannot be worked out, a default CivilTime is formatted instead of reporting
  // an error.
  const CivilTime local = localTime(std::chrono::system_clock::to_time_t(t)).value_or(CivilTime{});
  return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", local.Day, local.Month, local.Year, local.Hour,
                     local.Minute);
}

std::string settingsNotice(const ConfigData& snap) {
  // A refused folder is reported first, even when no folder is left to use; the sentence then ends
  // without naming a replacement.
  if (!snap.RefusedDownloadDir.empty()) {
    std::string text = "Der Downloadordner „" + shownPath(snap.RefusedDownloadDir) +
                       "“ aus der Einstellungsdatei " + folderProblem(snap.RefusedDownloadDir).Reason +
                       " und wird nicht verwendet";
    if (snap.DownloadDir.empty()) return text + ".";
    return text + "; stattdessen wird „" + snap.DownloadDir + "“ verwendet.";
  }
  if (snap.DownloadDir.empty())
    return "Kein Downloadordner bekannt (HOME ist nicht gesetzt); bitte in den Einstellungen einen "
           "vollständigen Pfad angeben.";
  return std::string();
}

View buildView(const std::shared_ptr<const CheckResult>& result, const ConfigData& snap) {
  View v;
  v.DownloadDir = snap.DownloadDir;
  v.Notice = settingsNotice(snap);
  // Before the first result the folder and the notice are already filled in; everything else keeps
  // its empty default.
  if (!result) return v;

  v.Version = result->Version;
  v.CheckedAt = formatCheckTime(result->CheckedAt);
  for (const Package& pkg : packages()) {
    auto enabled = snap.Enabled.find(pkg.Key);
    // A package without an entry counts as switched off, the same as one set to false.
    if (enabled == snap.Enabled.end() || !enabled->second) continue;

    PkgView row{pkg.Key, pkg.Name, pkg.Badge, PkgState::Missing, "", "", 0};
    if (auto have = snap.Downloaded.find(pkg.Key); have != snap.Downloaded.end()) row.Have = have->second;
    if (auto old = result->Archive.find(pkg.Key); old != result->Archive.end())
      row.Older = static_cast<int>(old->second.size());

    auto file = result->Files.find(pkg.Key);
    if (file == result->Files.end()) {
      row.State = PkgState::Missing;
    } else {
      row.File = file->second.FileName;
      if (std::optional<CurrentFile> current = recordedCurrentFile(*result, snap, pkg.Key)) {
        // The record alone is not enough: the file is looked for on every build, so deleting or
        // restoring it changes the state without a new check.
        row.State = pathExists(current->Path) ? PkgState::Current : PkgState::Gone;
      } else {
        row.State = PkgState::New;
        // Counts only rows that are shown and New; a Gone package does not add to it.
        ++v.NewCount;
      }
    }
    v.Packages.push_back(std::move(row));
  }
  return v;
}

std::string_view stateName(PkgState state) {
  switch (state) {
    case PkgState::New:
      return "new";
    case PkgState::Current:
      return "current";
    case PkgState::Gone:
      return "gone";
    case PkgState::Missing:
      return "missing";
  }
  // Reached only by a value outside the enum. With no default case, a compiler can warn when a new
  // state is left out above.
  return "missing";
}

Json toJson(const PkgView& row) {
  return Json{{"key", row.Key},   {"name", row.Name}, {"badge", row.Badge}, {"state", stateName(row.State)},
              {"have", row.Have}, {"file", row.File}, {"older", row.Older}};
}

Json toJson(const View& view) {
  // Created as an array at once, so a view without rows encodes as [] and not as null.
  Json rows = Json::array();
  for (const PkgView& r : view.Packages) rows.push_back(toJson(r));
  return Json{{"version", view.Version},   {"checkedAt", view.CheckedAt},     {"packages", std::move(rows)},
              {"newCount", view.NewCount}, {"downloadDir", view.DownloadDir}, {"notice", view.Notice}};
}

}  // namespace pultwacht
