/*
 * Turns SIGINT and SIGTERM into calls of the callback on an ordinary thread. The signal handler
 * writes a byte into a pipe; the watch's thread polls the other end, sets the flag and then calls
 * the callback. The handler finds the pipe through one process-wide descriptor, which is why
 * watches cannot overlap.
 */
#include "platform/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace pultwacht {
namespace {

// The handler may only do async-signal-safe things: it writes one byte into a pipe that
// the watch's thread reads.
std::atomic<int> wakeFd{-1};

void onSignal(int) {
  // write() may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const int fd = wakeFd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

struct InterruptWatch::Impl {
  int pipe[2] = {-1, -1};
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
  std::atomic<bool> interrupted{false};
  std::jthread thread;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt) : impl_(std::make_unique<Impl>()) {
  // Non-blocking, so a full pipe cannot stall the handler. On failure both ends stay -1, the
  // signals keep their old handling and the destructor returns early.
  if (::pipe2(impl_->pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeFd.store(impl_->pipe[1]);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &impl_->oldInt);
  ::sigaction(SIGTERM, &sa, &impl_->oldTerm);
  Impl* impl = impl_.get();
  impl_->thread = std::jthread([impl, fn = std::move(onInterrupt)](std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{impl->pipe[0], POLLIN, 0};
      // The timeout bounds how long a stop request goes unnoticed: about 100 ms.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[16];
      if (::read(impl->pipe[0], buf, sizeof buf) > 0) {
        impl->interrupted.store(true);
        if (fn) fn();
      }
    }
  });
}

InterruptWatch::~InterruptWatch() {
  if (impl_->pipe[0] < 0) return;
  ::sigaction(SIGINT, &impl_->oldInt, nullptr);
  ::sigaction(SIGTERM, &impl_->oldTerm, nullptr);
  wakeFd.store(-1);
  // Joined before the pipe is closed, since the thread still polls it.
  impl_->thread = std::jthread();  // stops and joins
  ::close(impl_->pipe[0]);
  ::close(impl_->pipe[1]);
}

bool InterruptWatch::interrupted() const {
  return impl_->interrupted.load();
}

}  // namespace pultwacht
