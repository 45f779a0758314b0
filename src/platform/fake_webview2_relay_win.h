// The stand-in WebView2 runtime's line to a real browser: a loopback TCP connection to the
// Chromium relay of the tests (tools/chromium-relay/relay.py), which runs the page in a
// headless Chromium on the Linux side. Each side writes one JSON object per line; what the
// host does with the browser goes out ({"do": …}), the page's answers and the user's acts
// come back ({"on": …}) and are handed to the receiver on the UI thread's message loop.
//
// Threading: made, used and ended on the UI thread that runs the message loop (the socket's
// arrivals come as window messages through WSAAsyncSelect, never from another thread).
#pragma once

#include <winsock2.h>
// Winsock 2 must come before windows.h.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace pultwacht {

class RelayLink {
 public:
  using Receiver = std::function<void(const nlohmann::json&)>;

  // Connects to `address` ("127.0.0.1:PORT", loopback only); nullptr when that fails.
  static std::unique_ptr<RelayLink> connect(const std::string& address, Receiver receiver);
  ~RelayLink();
  RelayLink(const RelayLink&) = delete;
  RelayLink& operator=(const RelayLink&) = delete;

  // Sends one object; false when the connection is gone.
  bool send(const nlohmann::json& message);
  // Ends the connection; the receiver is not called again. Safe from inside the receiver
  // (the link itself must outlive that call: delete it later from the message loop).
  void stop();

 private:
  RelayLink(SOCKET socket, Receiver receiver);
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void readAvailable();
  void closeDown();

  SOCKET socket_;
  HWND window_ = nullptr;
  Receiver receiver_;
  std::string pending_;  // the start of a line not yet complete
  bool stopped_ = false;
};

// The relay's address from PULTWACHT_WEBVIEW2_RELAY; empty when the runtime plays its
// scenario on its own instead.
std::string relayAddress();

}  // namespace pultwacht
