// Reads the vendor's grandMA3 download page: finds the download links, decodes their
// tokens and works out the newest version and each package's current and older files.
//
// Pure functions with no shared state beyond read-only expressions; safe from any thread.
// Reading takes time linear in the page's size, whatever the page holds.
// A CheckResult is complete when returned and never changed afterwards: share it read-only.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/cancel.h"
#include "util/error.h"

namespace pultwacht {

struct FileInfo {
  std::string URL;       // the file's own address ("u" of the token)
  std::string FileName;  // the name on disk ("f" of the token)
  std::string Token;     // the token, unescaped and padded to a multiple of 4, not decoded
};

struct OldFile {
  std::string Version;
  FileInfo File;
};

struct CheckResult {
  std::string Version;                                  // newest version, as written
  std::map<std::string, FileInfo> Files;                // key -> file at Version
  std::map<std::string, std::vector<OldFile>> Archive;  // key -> older files, newest first
  std::chrono::system_clock::time_point CheckedAt;
};

inline constexpr const char* kNoVersionMessage =
    "Auf der Seite wurde keine grandMA3-Version gefunden. Evtl. hat MA Lighting die Seite "
    "umgebaut.";

// Decodes one token from a download link. nullopt when it is not usable (bad escape,
// not strict base64, no "u" or "f" entry).
std::optional<FileInfo> decodeToken(std::string_view text);

// Reads a page. The token is looked at now and then: a cancelled token ends reading with
// ErrorKind::Cancelled, an expired one with "Die Download-Seite von malighting.com konnte
// nicht rechtzeitig gelesen werden." (ErrorKind::Generic).
Expected<CheckResult> parsePage(std::string_view text, const CancelToken& token = CancelToken());

}  // namespace pultwacht
