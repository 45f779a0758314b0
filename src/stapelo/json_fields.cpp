#include "stapelo/json_fields.h"

#include "util/json_file.h"

namespace pultwacht {
namespace {

std::string parserDescription(const std::exception& e) {
  std::string_view what = e.what();
  // nlohmann's messages start with an id ("[json.exception.parse_error.101] ") that tells
  // the user nothing; the rest names line, column and the problem.
  if (!what.empty() && what.front() == '[') {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
    };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

Expected<OrderedJson> parseOrderedJson(std::string_view text) {
  text = stripBom(text);
  // The parser would skip a second mark by itself; no reader that skips exactly one does.
  if (stripBom(text).size() != text.size())
    return fail(ErrorKind::InvalidInput, "zweite Byte-Order-Markierung am Anfang");
  try {
    return OrderedJson::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(ErrorKind::InvalidInput, parserDescription(e));
  } catch (const std::exception& e) {
    return fail(ErrorKind::Generic, e.what());
  }
}

const OrderedJson* findField(const OrderedJson& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  const OrderedJson* folded = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key() == name) return &it.value();
    if (equalFoldAscii(it.key(), name)) folded = &it.value();
  }
  return folded;
}

}  // namespace pultwacht
