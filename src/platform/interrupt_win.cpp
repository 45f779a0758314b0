#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/interrupt.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

// The console calls the handler on a thread of its own; it only sets the event that the
// watch's thread waits on, as the signal handler on Linux only writes into a pipe.
std::atomic<HANDLE> wakeEvent{nullptr};

BOOL WINAPI onConsoleEvent(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (HANDLE e = wakeEvent.load()) {
        SetEvent(e);
        return TRUE;  // handled: the process is not ended for Ctrl-C
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

struct InterruptWatch::Impl {
  UniqueHandle wake;
  UniqueHandle stop;
  std::atomic<bool> interrupted{false};
  std::jthread thread;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt) : impl_(std::make_unique<Impl>()) {
  impl_->wake.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  impl_->stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!impl_->wake || !impl_->stop) return;
  wakeEvent.store(impl_->wake.get());
  // A process attached to no console gets no events; the watch then simply never fires.
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  Impl* impl = impl_.get();
  impl_->thread = std::jthread([impl, fn = std::move(onInterrupt)] {
    const HANDLE both[2] = {impl->stop.get(), impl->wake.get()};
    for (;;) {
      const DWORD which = WaitForMultipleObjects(2, both, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0 + 1) return;  // stopped, or the wait itself failed
      impl->interrupted.store(true);
      if (fn) fn();
    }
  });
}

InterruptWatch::~InterruptWatch() {
  if (impl_->thread.joinable()) {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    wakeEvent.store(nullptr);
    SetEvent(impl_->stop.get());
    impl_->thread.join();
  }
}

bool InterruptWatch::interrupted() const {
  return impl_->interrupted.load();
}

}  // namespace pultwacht
