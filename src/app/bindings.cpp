/*
 * Builds bindings that answer from a task, waits for a binding's answer whichever form it has, and
 * decodes JSON arguments. Decoders return an error value for a wrong type, which a handler can
 * pass on as its own answer.
 */
#include "app/bindings.h"

#include <exception>
#include <future>
#include <memory>

#include "util/json_file.h"

namespace pultwacht {
namespace {

Unexpected wrongType(const char* wanted, const char* foundPrefix, const Json& found) {
  return fail(ErrorKind::InvalidInput, std::string("Ungültiger Aufruf: ") + wanted + " erwartet, " +
                                           foundPrefix + jsonTypeWord(found) + " erhalten.");
}

}  // namespace

Binding onTask(TaskGroup& tasks, size_t arity, Handler work) {
  // Copies of the binding share this one handler, and calls may overlap, so it must bear being run
  // by several threads at once.
  auto shared = std::make_shared<const Handler>(std::move(work));
  Binding b;
  b.Arity = arity;
  b.Later = [&tasks, shared](const Json& params, Reply reply) {
    // The arguments are copied into the task, since the caller's reference may end as soon as
    // Later returns.
    tasks.spawn([shared, params, reply = std::move(reply)](const CancelToken&) {
      // Nothing may be thrown out of a task's thread; the page gets the message instead.
      try {
        reply((*shared)(params));
      } catch (const std::exception& e) {
        reply(fail(ErrorKind::Generic, jsonErrorText(e)));
      }
    });
  };
  return b;
}

Expected<Json> callAndWait(const Binding& binding, const Json& params) {
  if (!binding.Later) return binding.Fn(params);
  auto answer = std::make_shared<std::promise<Expected<Json>>>();
  // A promise takes one value and throws on a second, so later answers are dropped here. Both
  // objects are shared because std::function needs a copyable callback.
  auto answered = std::make_shared<std::once_flag>();
  std::future<Expected<Json>> future = answer->get_future();
  binding.Later(params, [answer, answered](Expected<Json> result) {
    std::call_once(*answered, [&] { answer->set_value(std::move(result)); });
  });
  return future.get();
}

const char* jsonTypeWord(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "kein Wert";
    case Json::value_t::boolean:
      return "Wahrheitswert";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "Zahl";
    case Json::value_t::string:
      return "Text";
    case Json::value_t::array:
      return "Liste";
    case Json::value_t::object:
      return "Objekt";
    default:
      return "Binärdaten";
  }
}

Expected<std::string> argString(const Json& value) {
  if (!value.is_string()) return wrongType("Text", "", value);
  return value.get<std::string>();
}

Expected<std::vector<std::string>> argStringList(const Json& value) {
  if (value.is_null()) return std::vector<std::string>{};
  if (!value.is_array()) return wrongType("Liste von Texten", "", value);
  std::vector<std::string> out;
  for (const Json& item : value) {
    // The first wrong item rejects the whole list: ["a", 3] gives "Ungültiger Aufruf: Liste von
    // Texten erwartet, darin Zahl erhalten."
    if (!item.is_string()) return wrongType("Liste von Texten", "darin ", item);
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace pultwacht
