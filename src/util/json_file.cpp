#include "util/json_file.h"

#include <algorithm>

#include <fmt/format.h>

namespace pultwacht {
namespace {

// nlohmann's messages start with an id such as "[json.exception.parse_error.101] ", which
// tells a user nothing; the description after it names line, column and the problem.
std::string_view withoutId(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return what;
}

bool mentions(std::string_view what, std::string_view part) {
  return what.find(part) != std::string_view::npos;
}

// The problem a parse error names, in German; the parser's wording stays in parentheses.
const char* parseProblem(std::string_view what) {
  if (mentions(what, "unexpected end of input")) return "Der Text bricht vorzeitig ab";
  if (mentions(what, "expected end of input")) return "Nach dem Ende der Daten folgt weiterer Text";
  if (mentions(what, "UTF-8") || mentions(what, "invalid string") || mentions(what, "control character"))
    return "Ungültige Zeichenkette";
  if (mentions(what, "invalid number")) return "Ungültige Zahl";
  if (mentions(what, "invalid literal")) return "Unbekanntes Wort";
  return "Syntaxfehler";
}

template <class J>
Expected<J> parse(std::string_view text, std::string_view lead, ByteOrderMark mark = ByteOrderMark::Skip) {
  if (mark == ByteOrderMark::Refuse && stripBom(text).size() != text.size())
    return fail(ErrorKind::InvalidInput, std::string(lead) + "Byte-Order-Markierung am Anfang");
  text = stripBom(text);
  // nlohmann skips a mark by itself as well; a second one would slip through that way,
  // though no JSON reader that skips exactly one mark accepts it.
  if (stripBom(text).size() != text.size())
    return fail(ErrorKind::InvalidInput, std::string(lead) + "zweite Byte-Order-Markierung am Anfang");
  // The parser ends the text at a NUL byte, so "{}\0anything" would pass. JSON has no place
  // for one: not between values, and inside a string only escaped.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
    return fail(ErrorKind::InvalidInput, std::string(lead) + nulByteText(nul));
  // Before the parser: it, and every copy of what it builds, recurses once per level.
  if (!jsonDepthWithin(text)) return fail(ErrorKind::InvalidInput, std::string(lead) + tooDeepText());
  try {
    return J::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(ErrorKind::InvalidInput, std::string(lead) + jsonErrorText(e, text));
  } catch (const std::exception& e) {
    // Allocation failure and the like: still an error value, never an exception.
    return fail(ErrorKind::Generic, std::string(lead) + e.what());
  }
}

}  // namespace

std::string_view stripBom(std::string_view text) {
  if (text.size() >= 3 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

bool jsonDepthWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;  // the escaped character, a quote among them, never ends the string
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::string nulByteText(size_t offset) {
  return fmt::format("Ein NUL-Zeichen steht im Text (Byte {})", offset + 1);
}

std::string tooDeepText() {
  return fmt::format("Die Daten sind tiefer als {} Ebenen verschachtelt", kMaxJsonDepth);
}

std::string jsonErrorText(const std::exception& e, std::optional<std::string_view> text) {
  const std::string_view what = withoutId(e.what());
  if (const auto* parseError = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
    if (!text) return fmt::format("{} ({})", parseProblem(what), what);
    if (text->find_first_not_of(" \t\r\n") == std::string_view::npos)
      return fmt::format("Der Text ist leer ({})", what);
    // The byte the parser stopped at, counted from 1; line and column worked out from it.
    // (The parser's own figures count a line feed it stopped at as column 0 of the next
    // line; the German names the character itself.)
    const size_t at = std::min<size_t>(parseError->byte, text->size() + 1);
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i + 1 < at; ++i) {
      if ((*text)[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
    }
    const size_t column = at > lineStart ? at - lineStart : 1;
    return fmt::format("{} in Zeile {}, Spalte {} ({})", parseProblem(what), line, column, what);
  }
  if (dynamic_cast<const nlohmann::json::out_of_range*>(&e))
    return fmt::format("Eine Zahl liegt außerhalb des lesbaren Bereichs ({})", what);
  if (dynamic_cast<const nlohmann::json::type_error*>(&e)) {
    if (mentions(what, "UTF-8")) return fmt::format("Ein Text ist kein gültiges UTF-8 ({})", what);
    return fmt::format("Ein Wert hat nicht die erwartete Art ({})", what);
  }
  if (dynamic_cast<const nlohmann::json::exception*>(&e))
    return fmt::format("Die JSON-Daten sind fehlerhaft ({})", what);
  return e.what();  // not the JSON library's: the caller's own wording stands
}

Expected<nlohmann::json> parseJsonText(std::string_view text, ByteOrderMark mark) {
  return parse<nlohmann::json>(text, "Ungültiges JSON: ", mark);
}

Expected<nlohmann::ordered_json> parseOrderedJsonText(std::string_view text) {
  return parse<nlohmann::ordered_json>(text, "");
}

Expected<nlohmann::json> readJsonFile(const std::string& path, Links links) {
  Expected<std::string> content = readFile(path, links);
  if (!content) return fail(std::move(content.error()));
  return parse<nlohmann::json>(*content, "Ungültiges JSON in " + path + ": ");
}

}  // namespace pultwacht
