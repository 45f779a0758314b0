#include "install/uninstall_command.h"

#include <cctype>

#include "install/install.h"
#include "install/processes.h"
#include "platform/shell.h"
#include "platform/terminal.h"
#include "util/text.h"

namespace pultwacht {
namespace {

// One line from the terminal, at most a short answer's worth; the rest of a longer line
// is read and dropped so it does not reach the shell afterwards.
std::string readAnswer(std::FILE* in) {
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF && c != '\n';)
    if (line.size() < 16) line.push_back(char(c));
  return line;
}

bool saysYes(std::string_view line) {
  std::string answer(trimSpace(line));
  for (char& c : answer) c = char(std::tolower(static_cast<unsigned char>(c)));
  return answer == "j" || answer == "ja" || answer == "y" || answer == "yes";
}

}  // namespace

UninstallPrompts desktopPrompts(std::FILE* in, std::FILE* out, std::FILE* err, MessageAsker box) {
  const UninstallPrompts boxes = {[box](const std::string& question) {
                                    return box(question, MessageStyle::YesNoQuestion) == MessageAnswer::Yes
                                               ? Confirmation::Yes
                                               : Confirmation::No;
                                  },
                                  [box](const std::string& text) { box(text, MessageStyle::OkInfo); }};
  const UninstallPrompts terminal = {
      [in, err](const std::string& question) {
        std::fprintf(err, "%s\n[j/N] ", question.c_str());
        std::fflush(err);
        return saysYes(readAnswer(in)) ? Confirmation::Yes : Confirmation::No;
      },
      [out](const std::string& text) { std::fprintf(out, "%s\n", text.c_str()); }};
  const bool inTerminal = isTerminal(in) && isTerminal(err);
  if (inTerminal && terminalBeforeWindows()) return terminal;
  if (canShowWindows()) return boxes;
  if (inTerminal) return terminal;
  return {[](const std::string&) { return Confirmation::Impossible; },
          [out](const std::string& text) { std::fprintf(out, "%s\n", text.c_str()); }};
}

std::string uninstallFailedText(const Error& error) {
  if (error.Kind == ErrorKind::NotConfigured) return std::string(kNotUninstalledPrefix) + error.Message;
  return std::string(kUninstallIncompletePrefix) + error.Message;
}

int runUninstallCommand(const InstallPlace& place, const UninstallPrompts& prompts, std::FILE* err,
                        std::chrono::seconds removalDelay) {
  // Without a home nothing can be found or removed safely: refused before anyone is asked.
  if (Status known = placeKnown(place); !known) {
    std::fprintf(err, "%s\n", uninstallFailedText(known.error()).c_str());
    return 1;
  }
  switch (prompts.Confirm(kUninstallQuestion)) {
    case Confirmation::Yes:
      break;
    case Confirmation::No:
      return 0;
    case Confirmation::Impossible:
      std::fprintf(
          err,
          "Pultwacht wurde nicht deinstalliert: Ohne Bildschirm und ohne Terminal kann nicht nachgefragt "
          "werden.\n");
      return 1;
  }
  // An open window or a quiet check at login would otherwise keep running from files that
  // are about to go, and write its settings again afterwards.
  endOtherCopies(place.Program);
  if (Status removed = doUninstall(place, removalDelay); !removed) {
    const std::string text = uninstallFailedText(removed.error());
    std::fprintf(err, "%s\n", text.c_str());
    prompts.Inform(text);
    return 1;
  }
  prompts.Inform(kUninstalledText);
  return 0;
}

void uninstallAfterWindow(const InstallPlace& place, const std::function<void(const std::string&)>& inform,
                          std::chrono::seconds removalDelay) {
  if (Status removed = doUninstall(place, removalDelay); !removed) {
    inform(uninstallFailedText(removed.error()));
    return;
  }
  inform(kUninstalledFromPageText);
}

}  // namespace pultwacht
