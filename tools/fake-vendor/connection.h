// One accepted TCP connection: reading HTTP/1.1 requests off it and writing bytes to it.
//
// Owned and used by exactly one connection thread. Every wait also watches the server's
// stop pipe, so a stopping server never hangs on an idle or stalled client; blocking
// sends are ended by the server shutting the socket down.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pultwacht::fakevendor {

struct Request {
  std::string Method;
  std::string Target;    // as sent, e.g. "/?eID=csForceDownload&download=..."
  std::string Path;      // Target up to "?", still escaped
  std::string Query;     // after "?", still escaped
  int MinorVersion = 1;  // HTTP/1.x
  std::vector<std::pair<std::string, std::string>> Headers;  // names in lower case

  std::optional<std::string> header(std::string_view lowerName) const;
  // HTTP/1.1 keeps the connection unless told "close"; HTTP/1.0 only when asked to.
  bool wantsKeepAlive() const;
};

enum class ReadOutcome {
  Request,    // a complete request header was read
  Closed,     // the client closed the connection (or idled out) between requests
  Malformed,  // not HTTP; answer 400 and close
  TooLarge,   // header block over the limit; answer 431 and close
  Stopping,   // the server is shutting down
};

enum class MoreFollows { No, Yes };

class Connection {
 public:
  Connection(int fd, int stopFd) : Fd(fd), StopFd(stopFd) {}

  ReadOutcome readRequest(Request& out);

  // False when the client went away or the server is stopping.
  bool sendBytes(std::span<const char> bytes, MoreFollows more = MoreFollows::No);
  bool sendText(std::string_view text, MoreFollows more = MoreFollows::No) {
    return sendBytes(std::span<const char>(text.data(), text.size()), more);
  }

  // Blocks until the client closes its side (anything it sends is discarded) or the
  // server stops.
  void waitForClientToLeave();

  // Sleeps for `duration` unless the server stops first; false when it did.
  bool pause(std::chrono::nanoseconds duration);

  // Ends the connection towards the client now (FIN); the socket itself is closed by the
  // server after the thread ends.
  void shutdownNow();

 private:
  // Waits for input; false on stop or idle time-out.
  bool waitReadable();

  int Fd;
  int StopFd;
  std::string Buffer;  // bytes read past the previous request (pipelining)
};

}  // namespace pultwacht::fakevendor
