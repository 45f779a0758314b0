// Fuzz target: every reader of JSON from outside takes any text without crashing, however
// deeply it nests: the shared parser (util/json_file.h) and our settings, Stapelo's
// settings file, the group's index and Vielfalto's description, each as the program reads
// it. What the parser accepts nests no deeper than the limit, parses alike in both member
// orders, and reads back equal after writing; a groups folder worked out from Stapelo's
// settings is absolute, and Vielfalto's description is right after it was ensured.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "settings/config.h"
#include "stapelo/group_index.h"
#include "stapelo/place.h"
#include "stapelo/stapelo.h"
#include "util/files.h"
#include "util/json.h"
#include "util/json_file.h"

namespace {

using namespace pultwacht;

// One folder for the whole run: a Stapelo whose settings file is the input, and one whose
// settings are right, for the readers of the group's files.
struct Scene {
  Scene() {
    char templ[] = "/tmp/json-readers-fuzz-XXXXXX";
    if (!::mkdtemp(templ)) std::abort();
    root = templ;
    groups = root + "/Gruppen";
    good.SettingsPath = root + "/gut.json";
    good.DocumentsDir = root;
    write(good.SettingsPath, "{\"StoragePath\": \"" + groups + "\"}");
    fuzzed = good;
    fuzzed.SettingsPath = root + "/einstellungen.json";
    fuzzed.Pause = [](std::chrono::milliseconds) {};  // an unreadable file is not waited for
    if (!makeDirs(groups + "/Wachtfirmware") || !makeDirs(groups + "/Vielfalto")) std::abort();
  }
  static void write(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string root, groups;
  StapeloPlace good, fuzzed;
};

void sharedParser(std::string_view text) {
  Expected<nlohmann::json> plain = parseJsonText(text);
  Expected<Json> ordered = parseOrderedJsonText(text);
  if (plain.has_value() != ordered.has_value()) std::abort();
  if (!ordered) return;
  if (!jsonDepthWithin(stripBom(text))) std::abort();
  const Json copy = *ordered;
  Expected<Json> again = parseOrderedJsonText(toJsonText(copy));
  if (!again || *again != copy) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scene scene;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sharedParser(text);

  ConfigData cfg = defaultConfigData("/home/ma/Downloads/grandMA3");
  (void)mergeConfigText(text, cfg);

  Scene::write(scene.fuzzed.SettingsPath, text);
  if (Expected<std::string> dir = stapeloGroupsDir(scene.fuzzed);
      dir && (dir->empty() || dir->front() != '/'))
    std::abort();

  Scene::write(scene.groups + "/Wachtfirmware/" + kIndexFileName, text);
  (void)readIndex(scene.groups + "/Wachtfirmware");

  const std::string description = scene.groups + "/Vielfalto/" + kVielfaltoFileName;
  Scene::write(description, text);
  if (!ensureVielfalto(scene.good)) std::abort();
  Expected<std::string> after = readFile(description);
  if (!after) std::abort();
  if (*after != text) {
    // Replaced: then with the one right description.
    Expected<Json> doc = parseOrderedJsonText(*after);
    if (!doc || (*doc)["pool"] != "Wachtfirmware" || (*doc)["schema"] != 1) std::abort();
  }
  return 0;
}
