// The system's own proxy settings, as a ProxyResolver (util/proxy.h) for the HTTP client:
// on Linux the desktop's (GIO's proxy resolver: GNOME's settings through glib-networking,
// PAC files through libproxy where the system has it), on Windows the user's Internet
// options (WinHTTP: a fixed proxy with its bypass list, a PAC address, automatic detection).
//
// Built only in the program's proxy helper child (platform/proxy_helper.h), which the program
// ends at its limit: a lookup may block as long as the system takes (a PAC file fetched and
// run). Used only when none of the proxy variables is set (they win, and libcurl reads them
// itself). Safe for concurrent calls.
#pragma once

#include <memory>

#include "util/proxy.h"

namespace pultwacht {

std::shared_ptr<ProxyResolver> newSystemProxyResolver();

// What the program itself answers for an address when the helper child gave no answer (it
// failed or was ended at its limit): the settings' fixed proxy with its bypass list, read
// without running any script (Windows); direct where a fixed proxy cannot be had without
// the system's resolver (Linux). Quick and safe in the program's own process.
std::shared_ptr<ProxyResolver> newFixedProxyResolver();

}  // namespace pultwacht
