/*
 * Looks up record keys in parsed JSON, letting an exact spelling win over one that differs in
 * letter case.
 */
#include "stapelo/json_fields.h"

namespace pultwacht {
namespace {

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

const OrderedJson* findField(const OrderedJson& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  const OrderedJson* folded = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key() == name) return &it.value();
    // No return here: for "latest", a later "Latest" replaces an earlier "LATEST", and an exact
    // key further on still wins.
    if (equalFoldAscii(it.key(), name)) folded = &it.value();
  }
  return folded;
}

}  // namespace pultwacht
