// The Windows side of FakeVendor: the site runs on the Linux side, started by the broker
// (tools/fake-vendor/broker.py) that PULTWACHT_FAKE_VENDOR_BROKER names. One TCP connection
// per site: the request {"args": [...]} as one line, the answer {"port": N} or
// {"error": "..."}; "stop" ends the site, and the broker closes the connection once it has.
// A connection that breaks (the test program died) ends the site as well.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "testsupport/fake_vendor.h"
#include "util/wide_text.h"

namespace pultwacht::testkit {
namespace {

constexpr const char* kBrokerVar = "PULTWACHT_FAKE_VENDOR_BROKER";
constexpr size_t kMaxLine = 4096;

bool startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// "127.0.0.1:PORT" → the port; 0 when the value is not that.
int brokerPort(const char* value) {
  const std::string text = value ? value : "";
  const std::string host = "127.0.0.1:";
  if (!text.starts_with(host) || text.size() == host.size() || text.size() > host.size() + 5) return 0;
  int port = 0;
  for (char c : text.substr(host.size())) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port < 65536 ? port : 0;
}

bool sendAll(SOCKET s, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const int n = send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One line without its end, at most kMaxLine bytes; "" when the connection ends first.
std::string readLine(SOCKET s) {
  std::string line;
  char c = 0;
  while (line.size() < kMaxLine && recv(s, &c, 1, 0) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

// The Linux name of a Windows path, from Wine's own kernel32 export (the site reads files
// on the Linux side); the path unchanged where that export is missing or refuses it.
std::string linuxPath(const std::string& windowsPath) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto toUnix = kernel ? reinterpret_cast<ToUnix>(
                             reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                       : nullptr;
  if (!toUnix) return windowsPath;
  const std::wstring wide = widen(windowsPath);
  char* unix = toUnix(wide.c_str());
  if (!unix) return windowsPath;
  std::string out(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

// The options of the site that name a file, as "--page-file X" or "--page-file=X".
std::vector<std::string> withLinuxPaths(std::vector<std::string> args) {
  constexpr std::string_view kFileOptions[] = {"--page-file", "--catalog"};
  for (size_t i = 0; i < args.size(); ++i) {
    for (std::string_view option : kFileOptions) {
      if (args[i] == option && i + 1 < args.size()) {
        args[i + 1] = linuxPath(args[i + 1]);
        ++i;
        break;
      }
      const std::string inlineForm = std::string(option) + "=";
      if (args[i].starts_with(inlineForm)) {
        args[i] = inlineForm + linuxPath(args[i].substr(inlineForm.size()));
        break;
      }
    }
  }
  return args;
}

}  // namespace

FakeVendor::FakeVendor(std::vector<std::string> args) {
  args = withLinuxPaths(std::move(args));
  const int port = brokerPort(std::getenv(kBrokerVar));
  if (port == 0 || !startWinsock()) return;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  // A broker that hangs fails the test instead of blocking it.
  const DWORD timeoutMs = 60000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      !sendAll(s, nlohmann::json{{"args", args}}.dump() + "\n")) {
    closesocket(s);
    return;
  }
  const nlohmann::json answer = nlohmann::json::parse(readLine(s), nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object() || !answer.contains("port") || !answer["port"].is_number_integer()) {
    closesocket(s);
    return;
  }
  handle_ = static_cast<intptr_t>(s);
  port_ = answer["port"].get<int>();
}

FakeVendor::~FakeVendor() {
  if (handle_ == -1) return;
  const auto s = static_cast<SOCKET>(handle_);
  // The broker answers once the site has ended, then closes.
  if (sendAll(s, "stop\n")) readLine(s);
  closesocket(s);
}

std::string FakeVendor::unavailable() {
  if (brokerPort(std::getenv(kBrokerVar)) != 0) return "";
  return std::string(
             "the fake vendor site runs on the Linux side and needs its broker: start "
             "tools/fake-vendor/broker.py and set ") +
         kBrokerVar + "=127.0.0.1:PORT (scripts/test-windows.sh does both)";
}

}  // namespace pultwacht::testkit
