#include "install/desktop_entry.h"

#include <string_view>

namespace pultwacht {
namespace {

// The characters after which a desktop would split, expand or redirect an unquoted argument.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

bool needsQuotes(const std::string& arg) {
  return arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
}

std::string quoted(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The escaping every string value of a Desktop Entry file gets, on top of the quoting: a
// backslash is written twice. (The other escapes, \s \n \t \r, are for characters that
// execLine has already refused or put in quotes.) A percent sign would start a field code.
std::string valueEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

}  // namespace

Expected<std::string> execLine(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty())
    return fail(ErrorKind::InvalidInput, "Für den Starteintrag fehlt der Pfad des Programms.");
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    for (char c : arg) {
      if (isControl(static_cast<unsigned char>(c)))
        return fail(ErrorKind::InvalidInput,
                    "Der Pfad enthält ein Steuerzeichen (etwa einen Zeilenumbruch) und kann in keinem "
                    "Starteintrag stehen. Bitte einen Ordner ohne solche Zeichen verwenden.");
    }
    if (i > 0) line += ' ';
    line += (i == 0 || needsQuotes(arg)) ? quoted(arg) : arg;
  }
  return valueEscaped(line);
}

Expected<std::string> desktopEntryText(EntryKind kind, const std::string& program) {
  const bool autostart = kind == EntryKind::Autostart;
  Expected<std::string> exec = autostart ? execLine({program, "--autostart"}) : execLine({program});
  if (!exec) return fail(std::move(exec.error()));

  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  // The newest version whose keys we use (Actions is 1.1): the validators of Debian 12 and
  // Ubuntu 22.04 refuse a 1.5 they do not know yet, and no key of 1.5 is written here.
  text += "Version=1.4\n";
  text += "Name=Pultwacht\n";
  text += "Comment=Zeigt neue grandMA3-Versionen an und lädt sie herunter\n";
  text += "Exec=" + *exec + "\n";
  text += "Icon=pultwacht\n";
  text += "Terminal=false\n";
  if (autostart) {
    text += "X-GNOME-Autostart-enabled=true\n";
    text += "NoDisplay=true\n";
    return text;
  }
  Expected<std::string> uninstall = execLine({program, "--uninstall"});
  if (!uninstall) return fail(std::move(uninstall.error()));
  text += "Categories=Utility;\n";
  text += "StartupNotify=true\n";
  text += "Actions=uninstall;\n";
  text += "\n";
  text += "[Desktop Action uninstall]\n";
  text += "Name=Pultwacht deinstallieren\n";
  text += "Exec=" + *uninstall + "\n";
  return text;
}

}  // namespace pultwacht
