// Test support for the install tests: reads Desktop Entry files back the way a desktop does,
// independently of the code that writes them, so a test sees what a desktop would start.
//
// Plain functions; safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pultwacht::testkit {

// The groups of a Desktop Entry file ("Desktop Entry", "Desktop Action uninstall") with their
// keys and raw values. nullopt for a line that is neither a group, a key, a comment nor blank,
// or a key outside a group or given twice.
using EntryGroups = std::map<std::string, std::map<std::string, std::string>>;

inline std::optional<EntryGroups> parseEntryFile(const std::string& text) {
  EntryGroups groups;
  std::string group;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return std::nullopt;
      group = line.substr(1, line.size() - 2);
      if (groups.count(group)) return std::nullopt;
      groups[group];
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || group.empty()) return std::nullopt;
    if (!groups[group].emplace(line.substr(0, eq), line.substr(eq + 1)).second) return std::nullopt;
  }
  return groups;
}

// Splits the raw value of an Exec key into the program and its arguments, step by step as
// the Desktop Entry rules have it: first the escapes of every string value (\s \n \t \r \\),
// then the field codes (only "%%" is expected, for a literal percent sign), then the quoting
// (an argument is either plain, without reserved characters, or quoted as a whole in double
// quotes, inside which only \" \` \$ \\ are escapes). Anything those rules do not allow gives
// nullopt, so a sloppy writer is caught, not excused.
inline std::optional<std::vector<std::string>> parseExec(const std::string& raw) {
  std::string value;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      value += raw[i];
      continue;
    }
    if (++i == raw.size()) return std::nullopt;
    switch (raw[i]) {
      case 's':
        value += ' ';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case '\\':
        value += '\\';
        break;
      default:
        return std::nullopt;
    }
  }

  std::string expanded;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      expanded += value[i];
      continue;
    }
    if (++i == value.size() || value[i] != '%') return std::nullopt;
    expanded += '%';
  }

  const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::vector<std::string> argv;
  size_t i = 0;
  while (i < expanded.size()) {
    if (expanded[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (expanded[i] == '"') {
      ++i;
      bool closed = false;
      while (i < expanded.size()) {
        const char c = expanded[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i == expanded.size()) return std::nullopt;
          const char next = expanded[i++];
          if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
          arg += next;
          continue;
        }
        if (c == '`' || c == '$') return std::nullopt;  // must have been escaped
        arg += c;
      }
      if (!closed) return std::nullopt;
      if (i < expanded.size() && expanded[i] != ' ') return std::nullopt;  // quoted in whole only
    } else {
      while (i < expanded.size() && expanded[i] != ' ') {
        if (reserved.find(expanded[i]) != std::string::npos) return std::nullopt;
        arg += expanded[i++];
      }
    }
    argv.push_back(arg);
  }
  if (argv.empty()) return std::nullopt;
  return argv;
}

}  // namespace pultwacht::testkit
