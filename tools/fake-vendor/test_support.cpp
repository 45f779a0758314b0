/*
 * Runs the server binary as a child process, talks to it over plain loopback sockets and checks
 * archives with libzip. The child reports its port on standard output, and a client then connects
 * to that port. The client collects received bytes in one buffer from which each reply is cut, so
 * whatever follows a reply stays there for the next read. Both archive checks build a libzip
 * source, one over bytes in memory and one over a generated body, and share a single routine that
 * reads the entries.
 */
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

extern char** environ;

namespace pultwacht::fakevendor::testing {

namespace {

// Limits each single wait for data, not a whole reply: every arrival starts the 30 seconds again.
constexpr int kReadTimeoutMillis = 30000;

// Standard error stays the test's own for a running site, so sanitizer reports from the
// child show up in the test log; quieted for runs whose messages are expected.
enum class ChildStderr { Inherit, Discard };

// Starts the binary with the caller's environment and returns its pid, or -1 when it could not be
// started. A negative stdoutFd leaves standard output inherited. The descriptor passed in may be
// close-on-exec, since the copy dup2 makes in the child does not carry that flag.
pid_t spawn(const std::vector<std::string>& args, int stdoutFd, ChildStderr errors) {
  std::vector<std::string> all = {FAKE_VENDOR_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of `all`, so they are taken only once that vector is
  // complete, and it has to live until posix_spawn returns.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  if (errors == ChildStderr::Discard) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Polls every 10 ms instead of blocking, so that a hanging child cannot hang the test. A child
// ended by a signal gives 128 plus its number, for example 137 for SIGKILL (9). The result -1
// means the time ran out or waitpid failed; after a timeout the child still has to be killed and
// reaped by the caller.
int waitWithLimit(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Expects the header without its closing blank line. In "HTTP/1.1 200 OK" the code starts at
// offset 9, and 12 characters are the least that hold all three digits; a shorter line leaves
// Status at 0. Lines without a colon are skipped, and of repeated headers the last one wins.
void parseHead(const std::string& head, HttpReply& reply) {
  const size_t lineEnd = head.find("\r\n");
  const std::string statusLine = head.substr(0, lineEnd);
  if (statusLine.size() >= 12) reply.Status = std::atoi(statusLine.c_str() + 9);
  size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Lower-cased so that lookups such as "content-length" work however the server spells the
    // name.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    reply.Headers[name] = line.substr(v);
  }
  reply.GotHead = true;
}

// Read position and last error of one libzip source over a Body. libzip holds only a raw pointer
// to it, so both this and the Body have to outlive the source.
struct BodySourceState {
  const Body* Source;
  uint64_t Offset = 0;
  zip_error_t Error;
};

// Answers libzip's commands from the Body, so a large archive can be checked without being held in
// memory. Results follow libzip's convention: a negative value reports failure, with the details
// fetched afterwards through ZIP_SOURCE_ERROR.
zip_int64_t bodySourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* state = static_cast<BodySourceState*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      state->Offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const uint64_t size = state->Source->size();
      zip_uint64_t done = 0;
      // One read may span several chunks. With len 8192 and chunks of 5000 bytes, the first pass
      // copies 5000 and the second min(5000, 3192) = 3192. At the end of the body the loop does
      // not run, and the returned 0 tells libzip the data is over. chunkAt() must not return an
      // empty chunk before that, or the loop would not advance.
      while (done < len && state->Offset < size) {
        auto chunk = state->Source->chunkAt(state->Offset);
        const uint64_t n = std::min<uint64_t>(chunk.size(), len - done);
        std::memcpy(static_cast<char*>(data) + done, chunk.data(), n);
        done += n;
        state->Offset += n;
      }
      return zip_int64_t(done);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = state->Source->size();
      // Only fields flagged as valid are used by libzip, and the size is the one thing known here.
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&state->Error, data, len);
    // Nothing to release: verifyZip() owns the state and destroys it after the archive is gone.
    case ZIP_SOURCE_FREE:
      return 0;
    // libzip works out the target from the current offset, the size and the seek request in
    // `data`. A target outside the body comes back negative with Error already set, and Offset
    // keeps its old value.
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to =
          zip_source_seek_compute_offset(state->Offset, state->Source->size(), data, len, &state->Error);
      if (to < 0) return -1;
      state->Offset = uint64_t(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return zip_int64_t(state->Offset);
    case ZIP_SOURCE_SUPPORTS:
      // Seek and tell have to be listed, because libzip reads the directory at the end of an
      // archive first and then jumps back to the entries. The -1 ends the argument list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&state->Error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Uses up `source` on every path: an opened archive owns it and zip_discard() releases it, while
// after a failed open it still belongs to this function and is freed here.
std::expected<std::vector<ZipEntryInfo>, std::string> verifySource(zip_source_t* source) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error);
  if (!archive) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return std::unexpected("öffnen: " + message);
  }
  std::vector<ZipEntryInfo> entries;
  std::vector<char> buffer(1 << 20);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0) {
      zip_discard(archive);
      return std::unexpected("stat " + std::to_string(i));
    }
    const std::string name = st.name;  // owned by the archive, which may be gone before we report
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    if (!file) {
      // Copied before zip_discard(), since the text belongs to the archive.
      const std::string message = zip_strerror(archive);
      zip_discard(archive);
      return std::unexpected(name + ": " + message);
    }
    uint64_t total = 0;
    zip_int64_t n;
    while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) total += uint64_t(n);
    // A negative count is how damaged data shows up, including a checksum mismatch noticed at the
    // end of the entry.
    if (n < 0) {
      const std::string message = zip_file_strerror(file);
      zip_fclose(file);
      zip_discard(archive);
      return std::unexpected(name + ": " + message);
    }
    zip_fclose(file);
    if (total != st.size) {
      zip_discard(archive);
      return std::unexpected(name + ": Länge weicht ab");
    }
    entries.push_back({name, st.size});
  }
  zip_discard(archive);
  return entries;
}

}  // namespace

// If the pipe or the child cannot be created, or no port line arrives, Port stays 0.
FakeVendorProcess::FakeVendorProcess(std::vector<std::string> args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  Pid = spawn(args, out[1], ChildStderr::Inherit);
  ::close(out[1]);
  // Read byte by byte up to the newline. The parent's write end is closed by now, so a child that
  // exits without printing ends the loop through end of file rather than the timeout. From "PORT
  // 8123" the number is taken at offset 5.
  std::string line;
  char c;
  pollfd p = {out[0], POLLIN, 0};
  while (Pid > 0 && ::poll(&p, 1, kReadTimeoutMillis) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
    line += c;
  ::close(out[0]);
  if (line.starts_with("PORT ")) Port = uint16_t(std::atoi(line.c_str() + 5));
}

// Tries the orderly stop first and falls back to SIGKILL, so the destructor may take up to 20
// seconds but leaves no child behind.
FakeVendorProcess::~FakeVendorProcess() {
  if (Pid > 0 && stop() < 0) {
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
  }
}

int FakeVendorProcess::stop() {
  if (Pid <= 0) return -1;
  ::kill(Pid, SIGTERM);
  const int status = waitWithLimit(Pid, std::chrono::seconds(20));
  // Forgetting the pid keeps the destructor from signalling a process that has already been
  // reaped; a second stop() then returns -1.
  if (status >= 0) Pid = -1;
  return status;
}

int runFakeVendor(const std::vector<std::string>& args) {
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = spawn(args, devNull, ChildStderr::Discard);
  ::close(devNull);
  if (pid <= 0) return -1;
  const int status = waitWithLimit(pid, std::chrono::seconds(20));
  if (status < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return status;
}

std::optional<uint64_t> HttpReply::contentLength() const {
  const auto it = Headers.find("content-length");
  if (it == Headers.end()) return std::nullopt;
  return std::stoull(it->second);
}

// A failed connect leaves Fd at -1. Sending then does nothing, and reading returns a reply with
// GotHead false and PeerClosed true.
RawClient::RawClient(uint16_t port) : Port(port) {
  Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
}

RawClient::~RawClient() {
  close();
}

void RawClient::close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

// Each line in extraHeaders has to end in "\r\n", because only the blank line that closes the
// header is added after it.
void RawClient::sendRequest(const std::string& target, const std::string& extraHeaders,
                            const std::string& method) {
  // Looks at line starts only, so "X-Host:" does not count. Host lines passed through httpGet()
  // are found by the second test, as a Connection line precedes them there. The match is
  // case-sensitive.
  const bool ownHost =
      extraHeaders.starts_with("Host:") || extraHeaders.find("\r\nHost:") != std::string::npos;
  const std::string host = ownHost ? "" : "Host: 127.0.0.1:" + std::to_string(Port) + "\r\n";
  const std::string request = method + " " + target + " HTTP/1.1\r\n" + host +
                              "User-Agent: fake-vendor-test\r\n" + extraHeaders + "\r\n";
  // MSG_NOSIGNAL turns a connection the server has closed into an error instead of a SIGPIPE that
  // would end the test.
  if (Fd >= 0) ::send(Fd, request.data(), request.size(), MSG_NOSIGNAL);
}

bool RawClient::fill() {
  if (Fd < 0) return false;
  pollfd p = {Fd, POLLIN, 0};
  if (::poll(&p, 1, kReadTimeoutMillis) <= 0) return false;
  char buf[1 << 16];
  const ssize_t n = ::recv(Fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  Pending.append(buf, size_t(n));
  return true;
}

// Bytes received beyond the requested part stay in Pending. If fill() fails while the body is
// awaited, Body is simply shorter than asked for.
HttpReply RawClient::readHeadAndSome(uint64_t bodyBytes) {
  HttpReply reply;
  size_t end;
  while ((end = Pending.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) {
      reply.PeerClosed = true;
      return reply;
    }
  }
  parseHead(Pending.substr(0, end), reply);
  Pending.erase(0, end + 4);
  while (Pending.size() < bodyBytes && fill()) {
  }
  const size_t take = size_t(std::min<uint64_t>(bodyBytes, Pending.size()));
  reply.Body = Pending.substr(0, take);
  Pending.erase(0, take);
  return reply;
}

HttpReply RawClient::readReply() {
  HttpReply reply = readHeadAndSome(0);
  if (!reply.GotHead) return reply;
  // Taking exactly Content-Length bytes keeps the start of a following reply in Pending. A
  // connection that ends early gives the partial body with PeerClosed set.
  if (const auto length = reply.contentLength()) {
    while (Pending.size() < *length) {
      if (!fill()) {
        reply.PeerClosed = true;
        break;
      }
    }
    const size_t take = size_t(std::min<uint64_t>(*length, Pending.size()));
    reply.Body = Pending.substr(0, take);
    Pending.erase(0, take);
  } else {
    while (fill()) {
    }
    reply.Body = std::move(Pending);
    Pending.clear();
    reply.PeerClosed = true;
  }
  // The body is complete here, so one more read is needed to see whether the server really closes
  // as it announced.
  if (!reply.PeerClosed && reply.Headers["connection"] == "close") {
    reply.PeerClosed = !fill();
  }
  return reply;
}

// Bytes already buffered count as noise. A close by the server makes the socket readable, so
// poll() returns 1 for it and only a full timeout gives true.
bool RawClient::quietFor(int millis) {
  if (Fd < 0 || !Pending.empty()) return false;
  pollfd p = {Fd, POLLIN, 0};
  return ::poll(&p, 1, millis) == 0;
}

HttpReply httpGet(uint16_t port, const std::string& target, const std::string& extraHeaders) {
  RawClient client(port);
  client.sendRequest(target, "Connection: close\r\n" + extraHeaders);
  return client.readReply();
}

std::expected<std::vector<ZipEntryInfo>, std::string> verifyZip(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves ownership of the buffer with the caller, so `bytes` has to stay alive during the
  // check.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) return std::unexpected("Quelle");
  return verifySource(source);
}

std::expected<std::vector<ZipEntryInfo>, std::string> verifyZip(const Body& body) {
  auto state = std::make_unique<BodySourceState>();
  state->Source = &body;
  zip_error_init(&state->Error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(bodySourceCallback, state.get(), &error);
  if (!source) return std::unexpected("Quelle");
  return verifySource(source);
}

std::optional<std::string> zipEntryText(const std::string& bytes, const std::string& entryName) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) return std::nullopt;
  std::optional<std::string> text;
  if (zip_file_t* file = zip_fopen(archive, entryName.c_str(), 0)) {
    // Set before reading, so an empty entry gives an empty string, while nullopt stands for an
    // archive that does not open or an entry that cannot be opened.
    text.emplace();
    char buf[4096];
    zip_int64_t n;
    while ((n = zip_fread(file, buf, sizeof buf)) > 0) text->append(buf, size_t(n));
    zip_fclose(file);
  }
  zip_discard(archive);
  return text;
}

// Each chunk is requested at the length gathered so far, which relies on chunkAt() returning at
// least one byte before the end.
std::string materialise(const Body& body) {
  std::string out;
  out.reserve(body.size());
  while (out.size() < body.size()) {
    const auto chunk = body.chunkAt(out.size());
    out.append(chunk.data(), chunk.size());
  }
  return out;
}

}  // namespace pultwacht::fakevendor::testing
