/*
 * Writes and removes the registry entry of one installation. Registering stores a quoted uninstall
 * command, and unregistering parses the path back out of it to tell whose entry it is, so
 * uninstallCommand and programOf must keep to the same quoting.
 */
#include "install/program_entry.h"

#include "app/version.h"
#include "install/registry_win.h"
#include "platform/folders.h"
#include "util/file_system.h"

namespace pultwacht {
namespace {

// The quotes keep a path with spaces in one piece.
std::string uninstallCommand(const std::string& program) {
  return "\"" + program + "\" --uninstall";
}

// The program an uninstall command starts: the quoted path at its front.
std::string programOf(const std::string& command) {
  if (command.size() < 2 || command.front() != '"') return {};
  const size_t close = command.find('"', 1);
  // For "C:\a.exe" --uninstall the closing quote is at 9, so the 8 characters from 1 on are the
  // path.
  return close == std::string::npos ? std::string() : command.substr(1, close - 1);
}

}  // namespace

void registerProgram(const InstallPlace& place) {
  Expected<RegistryKey> key = RegistryKey::openForWriting(place.UninstallKey);
  if (!key) return;
  // The order Windows' own list and the tools that read it are used to.
  (void)key->setText("DisplayName", "Pultwacht");
  (void)key->setText("DisplayVersion", kAppVersion);
  (void)key->setText("Publisher", "Lumarik");
  (void)key->setText("DisplayIcon", place.Program + ",0");
  (void)key->setText("InstallLocation", place.Dir);
  (void)key->setText("UninstallString", uninstallCommand(place.Program));
  (void)key->setNumber("NoModify", 1);
  (void)key->setNumber("NoRepair", 1);
  // 1536 bytes give 1; the 32-bit value holds sizes below 4 TiB.
  if (Expected<FileFacts> facts = examine(place.Program); facts && facts->Type == FileType::Regular)
    (void)key->setNumber("EstimatedSize", static_cast<uint32_t>(facts->Size / 1024));
}

void unregisterProgram(const InstallPlace& place) {
  {
    // Lives only in this block, so it is destroyed before removeRegistryKey runs.
    std::optional<RegistryKey> key = RegistryKey::openForReading(place.UninstallKey);
    if (!key) return;
    const std::string program = programOf(key->text("UninstallString").value_or(""));
    // A missing or unquoted command gives an empty path, and the entry stays.
    if (program.empty() || !samePath(program, place.Program)) return;
  }
  (void)removeRegistryKey(place.UninstallKey);
}

}  // namespace pultwacht
