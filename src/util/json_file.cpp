#include "util/json_file.h"

namespace pultwacht {
namespace {

// nlohmann's messages start with an id such as "[json.exception.parse_error.101] ", which
// tells a user nothing; the description after it names line, column and the problem.
std::string parserDescription(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (!what.empty() && what.front() == '[') {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

Expected<nlohmann::json> parse(std::string_view text, std::string_view lead) {
  text = stripBom(text);
  // nlohmann skips a mark by itself as well; a second one would slip through that way,
  // though no JSON reader that skips exactly one mark accepts it.
  if (stripBom(text).size() != text.size())
    return fail(ErrorKind::InvalidInput, std::string(lead) + "zweite Byte-Order-Markierung am Anfang");
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(ErrorKind::InvalidInput, std::string(lead) + parserDescription(e));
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

Expected<nlohmann::json> parseJsonText(std::string_view text) {
  return parse(text, "Ungültiges JSON: ");
}

Expected<nlohmann::json> readJsonFile(const std::string& path, Links links) {
  Expected<std::string> content = readFile(path, links);
  if (!content) return fail(std::move(content.error()));
  return parse(*content, "Ungültiges JSON in " + path + ": ");
}

}  // namespace pultwacht
