// The desktop's proxy through GIO's proxy resolver (g_proxy_resolver_get_default), which
// glib-networking backs with GNOME's settings (org.gnome.system.proxy: none, manual with
// per-scheme hosts and an ignore list, or auto with a PAC address) and libproxy's view of
// the environment; a PAC file is run by glib-networking's pacrunner service through libproxy,
// which needs a JavaScript plugin of libproxy to be installed.
//
// Only the program's proxy helper (--desktop-proxy, main/desktop_proxy.h) uses this: the main
// process asks that child and never maps GIO. GIO is loaded by the first lookup, not linked,
// as the stick's eject does. A watchdog cancels a lookup that takes longer than kLookupLimit.
#include <dlfcn.h>
#include <gio/gio.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_proxy.h"
#include "util/mutex.h"

namespace pultwacht {
namespace {

// A PAC file is fetched and run on the first lookup; later ones are quick.
constexpr auto kLookupLimit = std::chrono::seconds(20);

// clang-format off
#define PULTWACHT_PROXY_GIO_CALLS(X) \
  X(g_error_free) \
  X(g_object_unref) \
  X(g_strfreev) \
  X(g_cancellable_new) \
  X(g_cancellable_cancel) \
  X(g_proxy_resolver_get_default) \
  X(g_proxy_resolver_lookup)
// clang-format on

struct GioProxyCalls {
#define PULTWACHT_GIO_MEMBER(name) decltype(&::name) name = nullptr;
  PULTWACHT_PROXY_GIO_CALLS(PULTWACHT_GIO_MEMBER)
#undef PULTWACHT_GIO_MEMBER
};

// The table, loaded on the first call from any thread; nullptr when GIO is not there.
const GioProxyCalls* loadGio() {
  static const GioProxyCalls* const loaded = []() -> const GioProxyCalls* {
    void* lib = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static GioProxyCalls calls;
#define PULTWACHT_GIO_LOAD(name)                                            \
  calls.name = reinterpret_cast<decltype(calls.name)>(::dlsym(lib, #name)); \
  if (!calls.name) return nullptr;
    PULTWACHT_PROXY_GIO_CALLS(PULTWACHT_GIO_LOAD)
#undef PULTWACHT_GIO_LOAD
    return &calls;
  }();
  return loaded;
}

// Cancels a lookup that is still running when the limit passes.
class Watchdog {
 public:
  Watchdog(const GioProxyCalls& gio, GCancellable* cancellable)
      : thread_([this, &gio, cancellable] {
          MutexLock lock(mu_);
          const auto deadline = CondVar::Clock::now() + kLookupLimit;
          while (!done_)
            if (!woken_.waitUntil(mu_, deadline)) {
              gio.g_cancellable_cancel(cancellable);
              return;
            }
        }) {}
  ~Watchdog() {
    {
      MutexLock lock(mu_);
      done_ = true;
    }
    woken_.notifyOne();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  Mutex mu_;
  CondVar woken_;
  bool done_ GUARDED_BY(mu_) = false;
  std::thread thread_;  // last: starts once the members above stand
};

class GioProxyResolver final : public ProxyResolver {
 public:
  std::string proxyFor(const std::string& url) override {
    const GioProxyCalls* gio = loadGio();
    if (!gio) return {};
    GProxyResolver* resolver = gio->g_proxy_resolver_get_default();
    if (!resolver) return {};
    GCancellable* cancellable = gio->g_cancellable_new();
    GError* error = nullptr;
    gchar** list = nullptr;
    {
      Watchdog watchdog(*gio, cancellable);
      list = gio->g_proxy_resolver_lookup(resolver, url.c_str(), cancellable, &error);
    }
    gio->g_object_unref(cancellable);
    if (error) gio->g_error_free(error);
    if (!list) return {};
    std::vector<std::string> entries;
    for (gchar** p = list; *p; ++p) entries.emplace_back(*p);
    gio->g_strfreev(list);
    return firstUsableProxy(entries);
  }
};

}  // namespace

std::shared_ptr<ProxyResolver> newSystemProxyResolver() {
  return std::make_shared<GioProxyResolver>();
}

std::shared_ptr<ProxyResolver> newFixedProxyResolver() {
  // GIO is what reads the desktop's settings, and it stays out of the program's process.
  struct Direct final : ProxyResolver {
    std::string proxyFor(const std::string&) override { return {}; }
  };
  return std::make_shared<Direct>();
}

}  // namespace pultwacht
