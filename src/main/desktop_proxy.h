// The desktop's proxy settings for the HTTP client, as main wires them: asked in a child of
// the program (platform/proxy_helper.h), on both systems. On Linux the main process so never
// loads GIO; on Windows a PAC lookup that WinHTTP never ends is ended with the child. A child
// that gives no answer leaves the settings' fixed proxy (newFixedProxyResolver). Each origin
// is asked once per run and the answer kept.
//
// Called on the start-up thread; the resolver itself is safe for concurrent calls.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "util/proxy.h"

namespace pultwacht {

// The resolver the HTTP client gets when no proxy variable is set.
std::shared_ptr<ProxyResolver> desktopProxyResolver();

// The child's side of kProxyHelperSwitch: asks the system's resolver about `origins` and
// writes the answer to `out`. Returns the exit code: 0, or 2 when the origins were refused.
int answerDesktopProxy(const std::vector<std::string>& origins, FILE* out);

}  // namespace pultwacht
