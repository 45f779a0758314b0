#include "app/bindings.h"

namespace pultwacht {
namespace {

const char* typeName(const Json& v) {
  return v.type_name();
}

}  // namespace

Expected<std::string> argString(const Json& value) {
  if (!value.is_string())
    return fail(ErrorKind::InvalidInput,
                std::string("json: cannot unmarshal ") + typeName(value) + " into string");
  return value.get<std::string>();
}

Expected<std::vector<std::string>> argStringList(const Json& value) {
  if (value.is_null()) return std::vector<std::string>{};
  if (!value.is_array())
    return fail(ErrorKind::InvalidInput,
                std::string("json: cannot unmarshal ") + typeName(value) + " into []string");
  std::vector<std::string> out;
  for (const Json& item : value) {
    if (!item.is_string())
      return fail(ErrorKind::InvalidInput,
                  std::string("json: cannot unmarshal ") + typeName(item) + " into string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace pultwacht
