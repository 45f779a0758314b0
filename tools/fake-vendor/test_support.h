// Helpers for the fake-vendor tests: the server as a child process, a raw-socket HTTP
// client that shows exactly what went over the wire, and a ZIP check through libzip.
//
// Each helper object belongs to one test thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "body.h"

namespace pultwacht::fakevendor::testing {

// The fake-vendor binary running as a child; stopped with SIGTERM when destroyed.
class FakeVendorProcess {
 public:
  explicit FakeVendorProcess(std::vector<std::string> args = {});
  ~FakeVendorProcess();
  FakeVendorProcess(const FakeVendorProcess&) = delete;
  FakeVendorProcess& operator=(const FakeVendorProcess&) = delete;

  uint16_t port() const { return Port; }
  std::string host() const { return "127.0.0.1:" + std::to_string(Port); }
  // Sends SIGTERM and returns the exit status, or -1 when it did not end within 20 s.
  int stop();

 private:
  pid_t Pid = -1;
  uint16_t Port = 0;
};

// Runs the binary to completion (for command-line errors) and returns its exit status.
int runFakeVendor(const std::vector<std::string>& args);

struct HttpReply {
  bool GotHead = false;  // false: the connection ended before a complete header
  int Status = 0;
  std::map<std::string, std::string> Headers;  // names in lower case
  std::string Body;                            // every byte after the header until close/length
  bool PeerClosed = false;                     // the server closed the connection

  std::optional<uint64_t> contentLength() const;
};

// One TCP connection to the server, for one or several requests.
class RawClient {
 public:
  explicit RawClient(uint16_t port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Sends "Host: 127.0.0.1:PORT" unless `extraHeaders` brings its own Host line.
  void sendRequest(const std::string& target, const std::string& extraHeaders = "",
                   const std::string& method = "GET");
  // Reads one response: the body up to Content-Length if there is one, else until close.
  HttpReply readReply();
  // Reads the header and then at most `bodyBytes` body bytes, leaving the connection open.
  HttpReply readHeadAndSome(uint64_t bodyBytes);
  // True when nothing arrives and the connection stays open for `millis`.
  bool quietFor(int millis);
  void close();

 private:
  bool fill();  // reads more into Pending; false on close, error or 30 s without data
  int Fd = -1;
  uint16_t Port = 0;
  std::string Pending;
};

// GET over a fresh connection with "Connection: close".
HttpReply httpGet(uint16_t port, const std::string& target, const std::string& extraHeaders = "");

struct ZipEntryInfo {
  std::string Name;
  uint64_t Size = 0;
};

// Opens the archive with libzip (consistency checks on) and reads every entry to its end,
// which is where libzip compares the CRC-32. The entries, or libzip's complaint.
std::expected<std::vector<ZipEntryInfo>, std::string> verifyZip(const std::string& bytes);
// The same for a generated archive, read through a libzip source without materialising it.
std::expected<std::vector<ZipEntryInfo>, std::string> verifyZip(const Body& body);

// The bytes of one archive entry, for small entries.
std::optional<std::string> zipEntryText(const std::string& bytes, const std::string& entryName);

std::string materialise(const Body& body);

}  // namespace pultwacht::fakevendor::testing
