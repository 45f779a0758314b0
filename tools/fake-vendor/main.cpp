// fake-vendor: a local stand-in for the vendor's download site, for tests, benchmarks and
// demonstrations. Prints "PORT <n>" once it listens and serves until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "catalog.h"
#include "options.h"
#include "server.h"
#include "site.h"

namespace {

// Global because the signal handler has no other way to reach the pipe; set before the handlers
// are installed, so they do not write to -1.
int gStopWrite = -1;

void onStopSignal(int) {
  // Only async-signal-safe work here: wake everyone who polls the stop pipe.
  const char byte = 'x';
  [[maybe_unused]] const auto n = ::write(gStopWrite, &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pultwacht::fakevendor;

  const auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "fake-vendor: %s\n%s", options.error().c_str(), usageText().c_str());
    return 2;
  }
  if (options->Help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  // Configuration mistakes show at once rather than as a 500 in the middle of a test.
  if (options->CatalogFile) {
    // Loaded only as a check; the result is dropped once it proves readable.
    if (const auto catalog = loadCatalog(*options->CatalogFile); !catalog) {
      std::fprintf(stderr, "fake-vendor: %s\n", catalog.error().c_str());
      return 2;
    }
  }
  if (options->PageFile && !std::ifstream(*options->PageFile).is_open()) {
    std::fprintf(stderr, "fake-vendor: Seitendatei nicht lesbar: %s\n", options->PageFile->c_str());
    return 2;
  }

  int stopPipe[2];
  // Non-blocking, so a full pipe cannot hang the signal handler.
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("fake-vendor: pipe");
    return 1;
  }
  gStopWrite = stopPipe[1];
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  // Without this, writing to a connection the client has already closed could kill the whole
  // process instead of failing with EPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  auto server = Server::listen(options->Bind, options->Port, stopPipe[0]);
  if (!server) {
    std::fprintf(stderr, "fake-vendor: %s\n", server.error().c_str());
    return 1;
  }
  const uint16_t port = (*server)->port();
  std::string hostName = options->Bind;
  // A wildcard address is for listening, not for connecting, so loopback stands in. IPv6 literals
  // then need brackets to set them apart from the port: ::1 with port 8080 becomes [::1]:8080.
  if (hostName == "0.0.0.0" || hostName == "::") hostName = "127.0.0.1";
  if (hostName.find(':') != std::string::npos) hostName = "[" + hostName + "]";
  Site site(*options, hostName + ":" + std::to_string(port));

  std::printf("PORT %u\n", unsigned(port));
  // Stdout into a pipe is fully buffered, so without the flush a parent process waiting for the
  // port line would not see it.
  std::fflush(stdout);

  (*server)->run([&site](Connection& conn) {
    site.stats().connectionOpened();
    Request request;
    // One pass per request on a connection that stays open. Malformed or oversized input gets a
    // bare error answer before the loop ends; the remaining outcomes end it without one.
    while (true) {
      const ReadOutcome outcome = conn.readRequest(request);
      if (outcome == ReadOutcome::Request) {
        if (site.handle(conn, request) == AfterResponse::Close) break;
        continue;
      }
      if (outcome == ReadOutcome::Malformed) {
        conn.sendText(
            std::string_view("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
      } else if (outcome == ReadOutcome::TooLarge) {
        conn.sendText(
            std::string_view("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: "
                             "0\r\nConnection: close\r\n\r\n"));
      }
      break;
    }
    conn.shutdownNow();
    site.stats().connectionClosed();
  });
  return 0;
}
