/*
 * Carries JSON messages over a loopback TCP connection, one per line, without a thread of its own.
 * connect opens the socket, and a message-only window then gets a window message when data arrives
 * or the connection ends; proc turns that into readAvailable, which cuts complete lines out of
 * pending_ and hands them to the receiver. So the thread that calls connect must keep pumping
 * messages, and the receiver runs on it. Sending writes directly to the same socket, waiting when
 * its buffer is full. An invalid socket_ marks a closed link for both directions.
 */
#include "platform/fake_webview2_relay_win.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <string_view>

#include "util/json_file.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

constexpr UINT kSocketMessage = WM_APP + 9;
// One line holds at most a document with its images or a script's result; a longer one
// means the other side is broken, and the connection ends.
constexpr size_t kMaxLine = 64u << 20;
constexpr const wchar_t* kWindowClass = L"PultwachtWebView2Relay";

// Waits until the socket takes more bytes (WSAAsyncSelect made it non-blocking), at most
// ten seconds; false when it does not.
bool awaitWritable(SOCKET s) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(s, &writable);
  timeval limit{10, 0};
  return select(0, nullptr, &writable, nullptr, &limit) == 1;
}

}  // namespace

std::string relayAddress() {
  wchar_t buf[256];
  const DWORD n = GetEnvironmentVariableW(L"PULTWACHT_WEBVIEW2_RELAY", buf, DWORD(std::size(buf)));
  // When the value does not fit, the call returns the size it needs, so 256 or more counts as no
  // address.
  if (n == 0 || n >= std::size(buf)) return {};
  return narrow(std::wstring(buf, n));
}

std::unique_ptr<RelayLink> RelayLink::connect(const std::string& address, Receiver receiver) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || address.substr(0, colon) != "127.0.0.1") return nullptr;
  const int port = std::atoi(address.c_str() + colon + 1);
  if (port <= 0 || port > 65535) return nullptr;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return nullptr;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(u_short(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    closesocket(s);
    return nullptr;
  }
  const BOOL noDelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
  std::unique_ptr<RelayLink> link(new RelayLink(s, std::move(receiver)));
  // The link owns the socket by now, so its destructor closes it on this failure.
  if (!link->window_ || WSAAsyncSelect(s, link->window_, kSocketMessage, FD_READ | FD_CLOSE) != 0)
    return nullptr;
  return link;
}

RelayLink::RelayLink(SOCKET socket, Receiver receiver) : socket_(socket), receiver_(std::move(receiver)) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &RelayLink::proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);  // a second registration fails harmlessly
  window_ =
      CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

RelayLink::~RelayLink() {
  closeDown();
  if (window_) DestroyWindow(window_);
}

void RelayLink::stop() {
  // Set before closing, so a window message still queued no longer reaches the receiver.
  stopped_ = true;
  closeDown();
}

void RelayLink::closeDown() {
  if (socket_ == INVALID_SOCKET) return;
  closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

bool RelayLink::send(const nlohmann::json& message) {
  if (socket_ == INVALID_SOCKET) return false;
  // dump escapes line breaks inside strings, so the added one is the only one; invalid UTF-8 is
  // replaced instead of throwing.
  const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  for (size_t at = 0; at < line.size();) {
    const int chunk = int(std::min<size_t>(line.size() - at, 1u << 20));
    const int sent = ::send(socket_, line.data() + at, chunk, 0);
    if (sent > 0) {
      at += size_t(sent);
    } else if (WSAGetLastError() != WSAEWOULDBLOCK || !awaitWritable(socket_)) {
      // Part of the line may be out already, so the stream cannot go on with another.
      closeDown();
      return false;
    }
  }
  return true;
}

LRESULT CALLBACK RelayLink::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<RelayLink*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages sent while the window is being created arrive before the pointer is stored.
  if (msg != kSocketMessage || !self) return DefWindowProcW(hwnd, msg, wp, lp);
  if (WSAGETSELECTEVENT(lp) == FD_CLOSE) {
    self->readAvailable();  // what came before the end
    self->closeDown();
    if (!self->stopped_ && self->receiver_) self->receiver_(nlohmann::json{{"on", "gone"}});
    return 0;
  }
  self->readAvailable();
  return 0;
}

// Reads what has arrived and hands over every complete line; the receiver may end the
// link, so the socket is looked at again after each line.
void RelayLink::readAvailable() {
  char buf[65536];
  while (socket_ != INVALID_SOCKET) {
    const int n = recv(socket_, buf, int(sizeof(buf)), 0);
    // Nothing left, an error and the end all stop here; FD_CLOSE reports the end.
    if (n <= 0) break;
    pending_.append(buf, size_t(n));
    for (size_t end; socket_ != INVALID_SOCKET && (end = pending_.find('\n')) != std::string::npos;) {
      const std::string line = pending_.substr(0, end);
      // Taken out before the receiver runs, so a nested read does not deliver it twice.
      pending_.erase(0, end + 1);
      Expected<nlohmann::json> message = parseJsonText(line);
      if (message && message->is_object() && !stopped_ && receiver_) receiver_(*message);
    }
    if (pending_.size() > kMaxLine) {
      std::fprintf(stderr, "relay: line too long, connection ended\n");
      closeDown();
      if (!stopped_ && receiver_) receiver_(nlohmann::json{{"on", "gone"}});
    }
  }
}

}  // namespace pultwacht
