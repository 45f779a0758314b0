// What the page shows: the newest version, when it was checked, and one row per enabled
// package with its state. The state is a name only in JSON ("new", "current", "gone",
// "missing", the page's words); in the program it is PkgView::State.
//
// Built afresh on every request from a CheckResult and a snapshot of the settings; plain value.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "release/page_reader.h"
#include "settings/config.h"
#include "util/json.h"

namespace pultwacht {

enum class PkgState {
  New,      // on the download page, not downloaded in that version
  Current,  // downloaded in that version and its file is in the download folder
  Gone,     // downloaded in that version, but its file is no longer there
  Missing,  // not on the download page
};

struct PkgView {
  std::string Key;
  std::string Name;
  std::string Badge;
  PkgState State = PkgState::Missing;
  std::string Have;
  std::string File;
  int Older = 0;
};

struct View {
  std::string Version;
  std::string CheckedAt;
  std::vector<PkgView> Packages;
  int NewCount = 0;
  std::string DownloadDir;
  // A problem with the settings the user should know of (a download folder from the file
  // that is not used, no download folder at all); empty when there is none.
  std::string Notice;
};

// Touches the file system only to test whether the current files exist in the download
// folder.
View buildView(const std::shared_ptr<const CheckResult>& result, const ConfigData& settings);

// The German sentence for a problem with the settings in `snap` (see View::Notice), or
// empty text.
std::string settingsNotice(const ConfigData& snap);

// "07.03.2025 14:05" on the local clock.
std::string formatCheckTime(std::chrono::system_clock::time_point t);

// The state's name in the page's JSON.
std::string_view stateName(PkgState state);

Json toJson(const PkgView& row);
Json toJson(const View& view);

}  // namespace pultwacht
