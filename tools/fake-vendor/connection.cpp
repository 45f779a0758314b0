/*
 * Reads HTTP requests from one socket and writes raw reply bytes to it. readRequest collects input
 * in Buffer until a blank line ends the head, lets parseHead fill the Request and then drops the
 * body. Bytes beyond that stay in Buffer for the next call, so exactly one request must be removed
 * each time.
 */
#include "connection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pultwacht::fakevendor {

namespace {

constexpr size_t kMaxHeaderBytes = 64 * 1024;
// A longer announced body makes the request Malformed before any more of it is read.
constexpr size_t kMaxDiscardedBody = 1 << 20;
// A keep-alive connection nobody uses for this long is closed, so forgotten clients do
// not pin a thread for ever.
constexpr int kIdleMillis = 5 * 60 * 1000;

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, hence the cast.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Takes the head without its closing blank line. On false, req may be partly filled and must not
// be used.
bool parseHead(std::string_view head, Request& req) {
  const size_t lineEnd = head.find("\r\n");
  const std::string_view line = head.substr(0, lineEnd);
  const size_t sp1 = line.find(' ');
  // Searching from both ends keeps blanks inside the target. With a single blank both positions
  // are equal and the line is refused.
  const size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  req.Method = std::string(line.substr(0, sp1));
  req.Target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  const std::string_view version = line.substr(sp2 + 1);
  if (version == "HTTP/1.1") {
    req.MinorVersion = 1;
  } else if (version == "HTTP/1.0") {
    req.MinorVersion = 0;
  } else {
    return false;
  }
  std::string_view target = req.Target;
  // Absolute form, as proxies send it: keep only the path and query.
  if (target.starts_with("http://") || target.starts_with("https://")) {
    const size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  if (target.empty() || target.front() != '/') return false;
  const size_t q = target.find('?');
  req.Path = std::string(target.substr(0, q));
  req.Query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));

  // The caller may reuse one Request; stale headers would otherwise be found first.
  req.Headers.clear();
  size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view h = head.substr(pos, end - pos);
    pos = end + 2;
    if (h.empty()) continue;
    const size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    req.Headers.emplace_back(lower(h.substr(0, colon)), std::string(trim(h.substr(colon + 1))));
  }
  return true;
}

}  // namespace

// Compares exactly, which works because parseHead stored the names in lower case. The first of
// several equal names wins.
std::optional<std::string> Request::header(std::string_view lowerName) const {
  for (const auto& [name, value] : Headers) {
    if (name == lowerName) return value;
  }
  return std::nullopt;
}

bool Request::wantsKeepAlive() const {
  // Searching within the value also handles lists such as "keep-alive, TE"; "close" beats
  // "keep-alive".
  const std::string connection = lower(header("connection").value_or(""));
  if (connection.find("close") != std::string::npos) return false;
  if (MinorVersion == 0) return connection.find("keep-alive") != std::string::npos;
  return true;
}

bool Connection::waitReadable() {
  pollfd fds[2] = {{Fd, POLLIN, 0}, {StopFd, POLLIN, 0}};
  while (true) {
    const int n = ::poll(fds, 2, kIdleMillis);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Stop is checked before client input, so a busy client cannot delay the shutdown.
    if (fds[1].revents) return false;
    return true;
  }
}

ReadOutcome Connection::readRequest(Request& out) {
  size_t headEnd;
  while ((headEnd = Buffer.find("\r\n\r\n")) == std::string::npos) {
    if (Buffer.size() > kMaxHeaderBytes) return ReadOutcome::TooLarge;
    if (!waitReadable()) {
      pollfd stop = {StopFd, POLLIN, 0};
      // waitReadable does not say why it failed. Nothing here reads from StopFd, so it is still
      // ready after a stop, and a poll without waiting tells that from a time-out.
      return ::poll(&stop, 1, 0) > 0 ? ReadOutcome::Stopping : ReadOutcome::Closed;
    }
    char buf[16384];
    const ssize_t n = ::recv(Fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // Ending between requests is normal; ending inside a head is not.
    if (n <= 0) return Buffer.empty() ? ReadOutcome::Closed : ReadOutcome::Malformed;
    Buffer.append(buf, size_t(n));
  }
  // The loop checks the size only before reading more, so the last chunk can complete a head that
  // is over the limit.
  if (headEnd > kMaxHeaderBytes) return ReadOutcome::TooLarge;
  // Tolerate blank lines before a request, as RFC 9112 asks servers to.
  size_t start = 0;
  while (Buffer.compare(start, 2, "\r\n") == 0 && start < headEnd) start += 2;
  const bool ok = parseHead(std::string_view(Buffer).substr(start, headEnd - start), out);
  // parseHead has copied everything it needs, so the views into Buffer may become invalid here.
  Buffer.erase(0, headEnd + 4);
  if (!ok) return ReadOutcome::Malformed;
  if (out.header("transfer-encoding")) return ReadOutcome::Malformed;  // GET bodies are never chunked here

  // A request body is read and thrown away so the next request starts in the right place.
  uint64_t bodyLeft = 0;
  if (const auto cl = out.header("content-length")) {
    const auto [ptr, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), bodyLeft);
    // The ptr check refuses trailing text such as "12abc".
    if (ec != std::errc() || ptr != cl->data() + cl->size() || bodyLeft > kMaxDiscardedBody) {
      return ReadOutcome::Malformed;
    }
  }
  while (bodyLeft > 0) {
    if (!Buffer.empty()) {
      // With 10 body bytes left and 25 buffered, 10 are dropped and 15 stay for the next request.
      const size_t take = size_t(std::min<uint64_t>(bodyLeft, Buffer.size()));
      Buffer.erase(0, take);
      bodyLeft -= take;
      continue;
    }
    if (!waitReadable()) return ReadOutcome::Closed;
    char buf[16384];
    const ssize_t n = ::recv(Fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadOutcome::Closed;
    Buffer.append(buf, size_t(n));
  }
  return ReadOutcome::Request;
}

bool Connection::sendBytes(std::span<const char> bytes, MoreFollows more) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would end
  // the process. MSG_MORE lets the kernel join this piece with the next one.
  const int flags = MSG_NOSIGNAL | (more == MoreFollows::Yes ? MSG_MORE : 0);
  while (!bytes.empty()) {
    const ssize_t n = ::send(Fd, bytes.data(), bytes.size(), flags);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(size_t(n));
  }
  return true;
}

void Connection::waitForClientToLeave() {
  // POLLRDHUP reports the client's half-close even while unread data is queued.
  pollfd fds[2] = {{Fd, POLLIN | POLLRDHUP, 0}, {StopFd, POLLIN, 0}};
  while (true) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLRDHUP)) return;
    char buf[4096];
    const ssize_t got = ::recv(Fd, buf, sizeof buf, 0);
    if (got == 0 || (got < 0 && errno != EINTR)) return;
  }
}

bool Connection::pause(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return true;
  // Rounded up, so 1.2 ms waits 2 ms; a time-out of 0 would not wait at all.
  const int millis =
      int(std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(duration).count()));
  pollfd stop = {StopFd, POLLIN, 0};
  return ::poll(&stop, 1, millis) == 0;
}

// The descriptor stays valid, so its number cannot pass to another socket while still in use.
void Connection::shutdownNow() {
  ::shutdown(Fd, SHUT_RDWR);
}

}  // namespace pultwacht::fakevendor
