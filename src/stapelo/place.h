// Where Stapelo keeps its groups: read from Stapelo's own settings file, the folders of our
// two groups ("Wachtfirmware" and "Vielfalto") worked out from it.
//
// Stapelo is a separate program; its settings file is only ever read here, never written.
// A StapeloPlace is a plain value built by the caller from the program's environment (no
// process variable is read here); the functions share no state and are safe from any
// thread. They take no lock: finding the folders changes nothing.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.h"
#include "stapelo/group_files.h"
#include "util/error.h"

namespace pultwacht {

// The message of ErrorKind::NotConfigured; callers test the kind, since a searched path may
// have been added to the message.
inline constexpr const char* kStapeloNotSetUp = "Stapelo ist nicht eingerichtet.";

inline constexpr const char* kStapeloGroupName = "Wachtfirmware";
inline constexpr const char* kVielfaltoGroupName = "Vielfalto";

// Everything the hand-off needs from outside.
struct StapeloPlace {
  // Stapelo's settings file: PULTWACHT_STAPELO_SETTINGS when set, else
  // $XDG_CONFIG_HOME/Stapelo/einstellungen.json. Empty: there is no place to look.
  std::string SettingsPath;
  // The user's documents folder; Stapelo's groups folder defaults to <this>/Stapelo/Gruppen.
  std::string DocumentsDir;
  // Expands $NAME and ${NAME} in Stapelo's "StoragePath". Empty: no variable is set.
  EnvLookup Vars;

  // Seams, empty in the program. Pause: how a retry waits (tests pass one that records the
  // waits or changes the file meanwhile). Hash: how an archive's checksum is computed
  // (tests and the benchmark count what is read).
  std::function<void(std::chrono::milliseconds)> Pause;
  FileHasher Hash;
};

// How long a settings file that cannot be read (Stapelo may hold it locked while saving)
// is waited for after each failed read, and how many reads are made.
inline constexpr std::chrono::milliseconds kSettingsRetryPause{300};
inline constexpr int kSettingsReads = 3;

// Stapelo's groups folder as its settings file names it: "StoragePath" (matched in any
// letter case, the exact spelling preferred), trimmed, "$NAME"/"${NAME}" expanded through
// place.Vars; a missing, null or blank value gives <DocumentsDir>/Stapelo/Gruppen.
// Errors:
//   - no SettingsPath: NotConfigured, kStapeloNotSetUp;
//   - the file does not exist: NotConfigured, "Stapelo ist nicht eingerichtet. (gesucht: <path>)";
//   - any other read failure, kSettingsReads times with kSettingsRetryPause after each:
//     FileSystem, "Einstellungen des Stapelos können nicht gelesen werden: <reason>";
//   - no JSON (util/json_file.h: broken, or nested deeper than kMaxJsonDepth), not a JSON
//     object, "StoragePath" neither text nor null, a variable in it that is not set or
//     empty, or no absolute folder: InvalidInput,
//     "Einstellungen des Stapelos sind fehlerhaft (<path>): <reason>".
Expected<std::string> stapeloGroupsDir(const StapeloPlace& place);

// The "Wachtfirmware" group folder: the groups folder joined with it (and cleaned).
Expected<std::string> stapeloGroupDir(const StapeloPlace& place);

// stapeloGroupDir, then the folder created with all missing parents. A creation failure is
// FileSystem, "Gruppenordner kann nicht angelegt werden: <reason>".
Expected<std::string> ensureStapeloGroup(const StapeloPlace& place);

// The "Vielfalto" group folder, the sibling of "Wachtfirmware"; stapeloGroupDir's error
// unchanged.
Expected<std::string> vielfaltoDir(const StapeloPlace& place);

// Replaces "$NAME" and "${NAME}" (NAME: letters, digits and underscores) by the variable's
// value, empty when it is not set. A "$" followed by anything else, an empty or unclosed
// brace, or a brace holding other characters stays as written; "%NAME%" is not touched.
// `unsetOrEmpty`, when given, receives the names (in order of appearance) whose variable is
// not set or empty.
std::string expandVars(std::string_view text, const EnvLookup& vars,
                       std::vector<std::string>* unsetOrEmpty = nullptr);

}  // namespace pultwacht
