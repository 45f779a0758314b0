// What the page bridge needs of a window: a way onto the UI thread and a way to run a
// script in the document.
//
// post() may be called from any thread; the functions run on the UI thread in the order
// they were posted. evaluate() runs on the UI thread only and does not wait for the
// script's result.
#pragma once

#include <functional>
#include <string>

namespace pultwacht {

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  virtual void post(std::function<void()> fn) = 0;
  virtual void evaluate(const std::string& script) = 0;
};

}  // namespace pultwacht
