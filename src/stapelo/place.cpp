#include "stapelo/place.h"

#include <thread>

#include "stapelo/json_fields.h"
#include "util/files.h"
#include "util/folder_check.h"
#include "util/text.h"

namespace pultwacht {
namespace {

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void pause(const StapeloPlace& place, std::chrono::milliseconds d) {
  if (place.Pause)
    place.Pause(d);
  else
    std::this_thread::sleep_for(d);
}

Unexpected damaged(const std::string& path, const std::string& reason) {
  return fail(ErrorKind::InvalidInput,
              "Einstellungen des Stapelos sind fehlerhaft (" + path + "): " + reason);
}

}  // namespace

std::string expandVars(std::string_view text, const EnvLookup& vars, std::vector<std::string>* unsetOrEmpty) {
  auto value = [&](std::string_view name) -> std::string {
    std::string v = vars ? vars(name).value_or("") : std::string();
    if (v.empty() && unsetOrEmpty) unsetOrEmpty->emplace_back(name);
    return v;
  };
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '$' || i + 1 >= text.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (text[i + 1] == '{') {
      size_t j = i + 2;
      while (j < text.size() && isNameChar(text[j])) ++j;
      if (j > i + 2 && j < text.size() && text[j] == '}') {
        out += value(text.substr(i + 2, j - i - 2));
        i = j + 1;
      } else {
        out.push_back('$');  // "${}", "${a-b}" or no closing brace: written as it stands
        ++i;
      }
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && isNameChar(text[j])) ++j;
    if (j == i + 1) {
      out.push_back('$');
      ++i;
      continue;
    }
    out += value(text.substr(i + 1, j - i - 1));
    i = j;
  }
  return out;
}

Expected<std::string> stapeloGroupsDir(const StapeloPlace& place) {
  const std::string& path = place.SettingsPath;
  if (path.empty()) return fail(ErrorKind::NotConfigured, kStapeloNotSetUp);

  // Stapelo writes its settings in place and holds the file while it does; a read that
  // fails for another reason than absence is tried again after a pause.
  Expected<std::string> text = fail(ErrorKind::Generic, "");
  for (int read = 0; read < kSettingsReads; ++read) {
    // Stapelo's own file in its own folder: a link there is the user's (a dotfile manager),
    // so it is followed, as the settings dialog does when it asks whether Stapelo is set up.
    text = readFile(path, Links::Follow, kReadFileLimit);
    if (text || text.error().Kind == ErrorKind::NotFound) break;
    pause(place, kSettingsRetryPause);
  }
  if (!text) {
    if (text.error().Kind == ErrorKind::NotFound)
      return fail(ErrorKind::NotConfigured, std::string(kStapeloNotSetUp) + " (gesucht: " + path + ")");
    return fail(ErrorKind::FileSystem,
                "Einstellungen des Stapelos können nicht gelesen werden: " + text.error().Message,
                text.error().Code);
  }

  Expected<OrderedJson> doc = parseOrderedJsonText(*text);
  if (!doc) return damaged(path, doc.error().Message);
  if (!doc->is_object()) return damaged(path, "kein JSON-Objekt");

  std::string storage;
  if (const OrderedJson* field = findField(*doc, "StoragePath"); field && !field->is_null()) {
    if (!field->is_string()) return damaged(path, "\"StoragePath\" ist kein Text");
    storage = std::string(trimSpace(field->get_ref<const std::string&>()));
  }
  std::vector<std::string> unset;
  std::string groups = storage.empty() ? joinPath(joinPath(place.DocumentsDir, "Stapelo"), "Gruppen")
                                       : expandVars(storage, place.Vars, &unset);
  // "$UNSET/x" would become "/x": a folder at the root that Stapelo never meant, made by us
  // (as root, even created there). A variable without value leaves the path unknown.
  if (!unset.empty())
    return damaged(path, "die Variable $" + unset.front() + " im Gruppenordner \"" + storage +
                             "\" ist nicht gesetzt oder leer");
  // A relative folder would land wherever the program happens to run (a missing documents
  // folder leaves "Stapelo/Gruppen"); Stapelo could not find it there either.
  if (!isAbsolutePath(groups) && !hasControlCharacter(groups))
    return damaged(path, "der Gruppenordner ist kein absoluter Pfad: \"" + groups + "\"");
  // A control character (a NUL cuts the path short where the system reads it) and, on
  // Windows, a device name or a stream in the folder are no folder Stapelo could mean.
  if (const FolderProblem problem = folderProblem(groups))
    return damaged(path, "der Gruppenordner \"" + shownPath(groups) + "\" " + problem.Reason);
  return groups;
}

Expected<std::string> stapeloGroupDir(const StapeloPlace& place) {
  Expected<std::string> groups = stapeloGroupsDir(place);
  if (!groups) return groups;
  return joinPath(*groups, kStapeloGroupName);
}

Expected<std::string> ensureStapeloGroup(const StapeloPlace& place) {
  Expected<std::string> dir = stapeloGroupDir(place);
  if (!dir) return dir;
  if (Status made = makeDirs(*dir); !made)
    return fail(made.error().withPrefix("Gruppenordner kann nicht angelegt werden: "));
  return dir;
}

Expected<std::string> vielfaltoDir(const StapeloPlace& place) {
  Expected<std::string> dir = stapeloGroupDir(place);
  if (!dir) return dir;
  // The group folder is always <groups folder>/<name> after joinPath, so its folder is the
  // groups folder.
  return joinPath(folderOf(*dir), kVielfaltoGroupName);
}

}  // namespace pultwacht
