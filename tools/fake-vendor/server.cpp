#include "server.h"

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pultwacht::fakevendor {

std::expected<std::unique_ptr<Server>, std::string> Server::listen(const std::string& address, uint16_t port,
                                                                   int stopFd) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return std::unexpected("ungültige Adresse " + address + ": " + ::gai_strerror(rc));
  }
  // Non-blocking, so a connection that vanishes between poll() and accept() cannot leave
  // the accept loop stuck where it no longer sees the stop pipe.
  const int fd =
      ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
  if (fd < 0) {
    ::freeaddrinfo(found);
    return std::unexpected(std::string("socket: ") + std::strerror(errno));
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const int bound = ::bind(fd, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  if (bound != 0 || ::listen(fd, 128) != 0) {
    const std::string err = std::strerror(errno);
    ::close(fd);
    return std::unexpected("Port " + service + " auf " + address + " nicht verfügbar: " + err);
  }
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  const uint16_t actual = local.ss_family == AF_INET6
                              ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  return std::unique_ptr<Server>(new Server(fd, actual, stopFd));
}

Server::~Server() {
  stopAll();
  ::close(ListenFd);
}

void Server::run(const std::function<void(Connection&)>& serve) {
  pollfd fds[2] = {{ListenFd, POLLIN, 0}, {StopFd, POLLIN, 0}};
  while (true) {
    const int n = ::poll(fds, 2, 1000);
    if (n < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    reapFinished();
    if (n <= 0 || !(fds[0].revents & POLLIN)) continue;

    const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Page and error responses are single writes; waiting for more data would only add
    // delayed-ACK latency to every keep-alive request.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    auto slot = std::make_unique<Slot>();
    slot->Fd = fd;
    Slot* raw = slot.get();
    slot->Thread = std::thread([raw, fd, this, &serve] {
      Connection conn(fd, StopFd);
      serve(conn);
      std::lock_guard lock(raw->FdMutex);
      ::close(raw->Fd);
      raw->Fd = -1;
      raw->Finished = true;
    });
    Slots.push_back(std::move(slot));
  }
  stopAll();
}

void Server::reapFinished() {
  for (auto it = Slots.begin(); it != Slots.end();) {
    if ((*it)->Finished) {
      (*it)->Thread.join();
      it = Slots.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::stopAll() {
  // Threads blocked in a send wake up when their socket is shut down; those waiting in
  // poll see the stop pipe.
  for (auto& slot : Slots) {
    std::lock_guard lock(slot->FdMutex);
    if (slot->Fd >= 0) ::shutdown(slot->Fd, SHUT_RDWR);
  }
  for (auto& slot : Slots) slot->Thread.join();
  Slots.clear();
}

}  // namespace pultwacht::fakevendor
