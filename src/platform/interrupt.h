// Ctrl-C on the command line. While an InterruptWatch lives, SIGINT and SIGTERM (on
// Windows: the console's Ctrl-C, Ctrl-Break and close events, through
// SetConsoleCtrlHandler) no longer end the process: each calls `onInterrupt` on the watch's
// own thread, so a running job can be cancelled like "Abbrechen" and clean up after itself.
// The previous handling comes back when the watch goes. One watch at a time; create and destroy it on one
// thread.
#pragma once

#include <functional>
#include <memory>

namespace pultwacht {

class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> onInterrupt);
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  ~InterruptWatch();

  // Whether a signal arrived while the watch lived.
  bool interrupted() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pultwacht
