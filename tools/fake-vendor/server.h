// The listening socket and one thread per accepted connection.
//
// run() is called from one thread (main) and returns only after the stop pipe became
// readable and every connection thread has ended. Connection threads share nothing with
// each other except what the serve function shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "connection.h"

namespace pultwacht::fakevendor {

class Server {
 public:
  // Binds to `address` (IPv4 or IPv6, numeric) and `port` (0: any free one) and listens.
  static std::expected<std::unique_ptr<Server>, std::string> listen(const std::string& address, uint16_t port,
                                                                    int stopFd);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  uint16_t port() const { return Port; }

  // Serves until stopFd is readable; `serve` runs on each connection's own thread and
  // returns when that connection is done.
  void run(const std::function<void(Connection&)>& serve);

 private:
  Server(int listenFd, uint16_t port, int stopFd) : ListenFd(listenFd), Port(port), StopFd(stopFd) {}

  struct Slot {
    std::thread Thread;
    std::mutex FdMutex;  // guards Fd against the stopping server shutting it down while it closes
    int Fd = -1;
    std::atomic<bool> Finished{false};
  };

  void reapFinished();
  void stopAll();

  int ListenFd;
  uint16_t Port;
  int StopFd;
  std::list<std::unique_ptr<Slot>> Slots;
};

}  // namespace pultwacht::fakevendor
