// The system's own proxy settings, as a ProxyResolver (util/proxy.h) for the HTTP client:
// on Linux the desktop's (GIO's proxy resolver: GNOME's settings through glib-networking,
// PAC files through libproxy where the system has it), on Windows the user's Internet
// options (WinHTTP: a fixed proxy with its bypass list, a PAC address, automatic detection).
//
// The in-process resolver: on Windows built once in main; on Linux only in the program's
// proxy helper child (platform/proxy_helper.h). Used only when none of the proxy variables
// is set (they win, and libcurl reads them itself). Safe for concurrent calls. Every lookup
// is bounded in time; one that fails or takes too long says direct, as browsers do.
#pragma once

#include <memory>

#include "util/proxy.h"

namespace pultwacht {

std::shared_ptr<ProxyResolver> newSystemProxyResolver();

}  // namespace pultwacht
