/*
 * Judges by its folder whether the running program file is the installed one, and gathers from
 * that same path what an install copies.
 */
#include "install/setup_choice.h"

#include "app/window_icons.h"
#include "platform/gui_api.h"
#include "platform/program_file.h"
#include "util/files.h"

namespace pultwacht {

bool runsAsApplication(const Expected<std::string>& programFile, const InstallPlace& place,
                       Portable portable) {
  if (portable == Portable::Yes) return true;
  // An unknown program file ends the test here, so `*programFile` is read only when it holds a
  // path.
  return programFile && sameFolder(folderOf(*programFile), place.Dir);
}

Expected<InstallSource> runningInstallSource(const Expected<std::string>& programFile) {
  if (!programFile) return fail(programFile.error());
  InstallSource source;
  source.Program = *programFile;
  source.Module = joinPath(folderOf(*programFile), kGuiModuleName);
  for (const IconPng& icon : programIcons()) source.Icons.push_back({icon.Size, icon.Png});
  return source;
}

}  // namespace pultwacht
