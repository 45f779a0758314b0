// The Linux ejector: udisks2 over D-Bus, through GIO's client (GDBus). udisks2 is the
// service that mounted the stick for the desktop and may unmount it for the user without a
// password; unmounting by ourselves would need rights a user does not have.
//
// One eject: a private connection to the bus; the service's object list (ObjectManager's
// GetManagedObjects) names the block device whose Filesystem has the stick's root among its
// MountPoints, and through Block.Drive its drive; Filesystem.Unmount; then Drive.PowerOff
// when Drive.CanPowerOff says the drive allows it and no other file system of the drive is
// still mounted. A refused unmount ends the eject with nothing changed.
//
// Every answer is outside input: GDBus checks each reply against the expected type before
// it is read (the bus bounds a message's size and nesting), and every step has a time
// limit, connecting included.
//
// GIO is loaded by the first eject, not linked: its libraries (GLib, GObject, GIO and theirs)
// would add about 2 MiB to every start of the program, the quiet check at login included,
// which never ejects anything. Its header gives the types; the functions are looked up by
// name in the library the system's loader finds under its versioned name, and kept for the
// life of the process.
#include <dlfcn.h>
#include <gio/gio.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "stick/drives.h"
#include "stick/eject.h"
#include "stick/eject_linux.h"
#include "util/mutex.h"

namespace pultwacht {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";

// A mount point longer than a path may be is none of ours.
constexpr size_t kMaxMountPoint = 4096;

constexpr const char* kNoServiceMessage =
    "Der Stick kann nicht ausgeworfen werden: udisks2 ist auf diesem System nicht erreichbar. "
    "Bitte im Dateimanager „Auswerfen“ wählen.";

// The GIO functions the eject calls, by their own names and types.
// clang-format off
#define PULTWACHT_GIO_CALLS(X) \
  X(g_free) \
  X(g_error_free) \
  X(g_error_matches) \
  X(g_io_error_quark) \
  X(g_object_unref) \
  X(g_cancellable_new) \
  X(g_cancellable_cancel) \
  X(g_dbus_error_get_remote_error) \
  X(g_dbus_connection_new_for_address_sync) \
  X(g_dbus_connection_close_sync) \
  X(g_dbus_connection_call_sync) \
  X(g_variant_unref) \
  X(g_variant_new) \
  X(g_variant_new_array) \
  X(g_variant_get_child_value) \
  X(g_variant_iter_init) \
  X(g_variant_iter_next) \
  X(g_variant_n_children) \
  X(g_variant_lookup_value) \
  X(g_variant_get_fixed_array) \
  X(g_variant_get_boolean) \
  X(g_variant_get_string)
// clang-format on

struct GioCalls {
#define PULTWACHT_GIO_MEMBER(name) decltype(&::name) name = nullptr;
  PULTWACHT_GIO_CALLS(PULTWACHT_GIO_MEMBER)
#undef PULTWACHT_GIO_MEMBER
};

// The table, loaded on the first call from any thread; nullptr when GIO is not there.
const GioCalls* loadGio() {
  static const GioCalls* const loaded = []() -> const GioCalls* {
    void* lib = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static GioCalls calls;
#define PULTWACHT_GIO_LOAD(name)                                            \
  calls.name = reinterpret_cast<decltype(calls.name)>(::dlsym(lib, #name)); \
  if (!calls.name) return nullptr;
    PULTWACHT_GIO_CALLS(PULTWACHT_GIO_LOAD)
#undef PULTWACHT_GIO_LOAD
    return &calls;
  }();
  return loaded;
}

// The loaded table; only called once loadGio() has found it (UdisksEjector::eject checks).
const GioCalls& gio() {
  return *loadGio();
}

// G_VARIANT_TYPE without its checking function: a type is its type string.
const GVariantType* variantType(const char* typeString) {
  return reinterpret_cast<const GVariantType*>(typeString);
}

struct VariantUnref {
  void operator()(GVariant* v) const { gio().g_variant_unref(v); }
};
struct ErrorFree {
  void operator()(GError* e) const { gio().g_error_free(e); }
};
struct TextFree {
  void operator()(gchar* t) const { gio().g_free(t); }
};
struct CancellableUnref {
  void operator()(GCancellable* c) const { gio().g_object_unref(c); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using TextPtr = std::unique_ptr<gchar, TextFree>;

// The D-Bus name of a remote error ("org.freedesktop.UDisks2.Error.DeviceBusy"), or "".
std::string remoteName(const GError* e) {
  TextPtr name(gio().g_dbus_error_get_remote_error(e));
  return name ? std::string(name.get()) : std::string();
}

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (name == n) return true;
  return false;
}

// The German error for a failed call, by the error's D-Bus name or GIO code, never by its
// text.
Error errorOf(const GError* e) {
  const std::string name = remoteName(e);
  if (name == "org.freedesktop.UDisks2.Error.DeviceBusy") return {ErrorKind::Busy, kEjectBusyMessage};
  // Pulled meanwhile: the object is gone, or its file system no longer mounted.
  if (oneOf(name,
            {"org.freedesktop.UDisks2.Error.NotMounted", "org.freedesktop.DBus.Error.UnknownObject",
             "org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownInterface"}))
    return {ErrorKind::NotFound, kEjectGoneMessage};
  if (name.starts_with("org.freedesktop.UDisks2.Error.NotAuthorized") ||
      name == "org.freedesktop.DBus.Error.AccessDenied")
    return {ErrorKind::Refused, kEjectNotAllowedMessage};
  if (oneOf(name, {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
                   "org.freedesktop.DBus.Error.Disconnected"}) ||
      name.starts_with("org.freedesktop.DBus.Error.Spawn.") ||
      gio().g_error_matches(e, gio().g_io_error_quark(), G_IO_ERROR_CLOSED))
    return {ErrorKind::NotConfigured, kNoServiceMessage};
  if (oneOf(name, {"org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
                   "org.freedesktop.DBus.Error.TimedOut"}) ||
      gio().g_error_matches(e, gio().g_io_error_quark(), G_IO_ERROR_TIMED_OUT) ||
      gio().g_error_matches(e, gio().g_io_error_quark(), G_IO_ERROR_CANCELLED))
    return {ErrorKind::Generic, ejectNoAnswerMessage("udisks2")};
  // Anything else, named by the error's D-Bus name (a checked name of letters, digits,
  // "_" and "."), not by its text.
  return {ErrorKind::Generic, ejectFailedMessage(name)};
}

// Cancels a GCancellable when a time limit passes before the object goes: GDBus's connect
// has no time limit of its own, and a bus that accepts the socket but never answers the
// handshake would hold it forever.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::steady_clock::duration limit)
      : until_(std::chrono::steady_clock::now() + limit),
        thread_([this, cancellable] { watch(cancellable); }) {}
  ~Deadline() {
    {
      MutexLock lock(mu_);
      done_ = true;
    }
    wake_.notifyAll();
    thread_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  void watch(GCancellable* cancellable) {
    MutexLock lock(mu_);
    while (!done_) {
      if (!wake_.waitUntil(mu_, until_) && !done_) {
        gio().g_cancellable_cancel(cancellable);
        return;
      }
    }
  }

  const std::chrono::steady_clock::time_point until_;
  Mutex mu_;
  CondVar wake_;
  bool done_ GUARDED_BY(mu_) = false;
  std::thread thread_;  // last: starts once the members above exist
};

// A private connection to the bus at `address`, closed when the object goes. Private, not
// GIO's shared one: nothing else in the process shares its state, and closing it ends
// everything this eject started.
class Connection {
 public:
  static Expected<std::unique_ptr<Connection>> open(const std::string& address,
                                                    std::chrono::milliseconds limit) {
    if (address.empty()) return fail(ErrorKind::NotConfigured, kNoServiceMessage);
    std::unique_ptr<GCancellable, CancellableUnref> cancellable(gio().g_cancellable_new());
    GError* raw = nullptr;
    GDBusConnection* c = nullptr;
    {
      Deadline deadline(cancellable.get(), limit);
      c = gio().g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, cancellable.get(), &raw);
    }
    if (!c) {
      ErrorPtr e(raw);
      if (gio().g_error_matches(e.get(), gio().g_io_error_quark(), G_IO_ERROR_CANCELLED))
        return fail(ErrorKind::Generic, ejectNoAnswerMessage("udisks2"));
      // No socket, or not a bus: there is no udisks2 to ask.
      return fail(ErrorKind::NotConfigured, kNoServiceMessage);
    }
    return std::unique_ptr<Connection>(new Connection(c));
  }

  ~Connection() {
    gio().g_dbus_connection_close_sync(c_, nullptr, nullptr);
    gio().g_object_unref(c_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One method call on udisks2, its reply checked against `replyType` (nullptr: any).
  // `args` is a floating GVariant that the call takes.
  Expected<VariantPtr> call(const std::string& path, const char* iface, const char* method, GVariant* args,
                            const GVariantType* replyType, std::chrono::milliseconds limit) const {
    GError* raw = nullptr;
    // Interactive: where the desktop's policy asks the user for a password first, it may.
    GVariant* reply = gio().g_dbus_connection_call_sync(
        c_, kService, path.c_str(), iface, method, args, replyType,
        G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, static_cast<int>(limit.count()), nullptr, &raw);
    if (!reply) {
      ErrorPtr e(raw);
      return fail(errorOf(e.get()));
    }
    return VariantPtr(reply);
  }

 private:
  explicit Connection(GDBusConnection* c) : c_(c) {}
  GDBusConnection* c_;
};

// What the service's object list says about the stick.
struct Layout {
  std::string Filesystem;  // object path of the block device mounted at the root; empty: none
  std::string Drive;       // its drive's object path; empty or "/" when it has none
  bool OtherMountOnDrive = false;
  bool CanPowerOff = false;
};

// The mount point an "ay" holds: the path's bytes with udisks2's closing NUL. Anything
// else (an inner NUL, a path too long) is no path and yields nothing.
std::optional<std::string> mountPointOf(GVariant* bytes) {
  gsize n = 0;
  const auto* data = static_cast<const char*>(gio().g_variant_get_fixed_array(bytes, &n, 1));
  std::string_view path(data ? data : "", data ? n : 0);
  while (!path.empty() && path.back() == '\0') path.remove_suffix(1);
  if (path.empty() || path.size() > kMaxMountPoint || path.find('\0') != std::string_view::npos)
    return std::nullopt;
  return std::string(path);
}

VariantPtr interfaceOf(GVariant* interfaces, const char* name) {
  return VariantPtr(gio().g_variant_lookup_value(interfaces, name, variantType("a{sv}")));
}

// Reads the reply of GetManagedObjects, already checked to be "(a{oa{sa{sv}}})".
Layout layoutFor(GVariant* reply, const std::string& root) {
  struct Mounted {
    std::string Object;
    std::string Drive;
    bool AtRoot = false;
  };
  std::vector<Mounted> mounted;
  std::map<std::string, bool, std::less<>> canPowerOff;

  VariantPtr objects(gio().g_variant_get_child_value(reply, 0));
  GVariantIter it;
  gio().g_variant_iter_init(&it, objects.get());
  const gchar* path = nullptr;
  GVariant* rawInterfaces = nullptr;
  while (gio().g_variant_iter_next(&it, "{&o@a{sa{sv}}}", &path, &rawInterfaces)) {
    VariantPtr interfaces(rawInterfaces);
    if (VariantPtr drive = interfaceOf(interfaces.get(), kDrive)) {
      VariantPtr can(gio().g_variant_lookup_value(drive.get(), "CanPowerOff", G_VARIANT_TYPE_BOOLEAN));
      canPowerOff[path] = can && gio().g_variant_get_boolean(can.get());
    }
    VariantPtr fs = interfaceOf(interfaces.get(), kFilesystem);
    if (!fs) continue;
    VariantPtr points(gio().g_variant_lookup_value(fs.get(), "MountPoints", variantType("aay")));
    const gsize count = points ? gio().g_variant_n_children(points.get()) : 0;
    if (count == 0) continue;
    Mounted m{path, "", false};
    for (gsize i = 0; i < count; ++i) {
      VariantPtr bytes(gio().g_variant_get_child_value(points.get(), i));
      std::optional<std::string> point = mountPointOf(bytes.get());
      if (point && sameStickRoot(*point, root)) m.AtRoot = true;
    }
    if (VariantPtr block = interfaceOf(interfaces.get(), kBlock)) {
      VariantPtr drive(gio().g_variant_lookup_value(block.get(), "Drive", G_VARIANT_TYPE_OBJECT_PATH));
      if (drive) m.Drive = gio().g_variant_get_string(drive.get(), nullptr);
    }
    mounted.push_back(std::move(m));
  }

  Layout out;
  for (const Mounted& m : mounted) {
    if (!m.AtRoot) continue;
    out.Filesystem = m.Object;
    out.Drive = m.Drive;
    break;
  }
  if (out.Filesystem.empty() || out.Drive.empty() || out.Drive == "/") return out;
  for (const Mounted& m : mounted)
    if (m.Object != out.Filesystem && m.Drive == out.Drive) out.OtherMountOnDrive = true;
  auto can = canPowerOff.find(out.Drive);
  out.CanPowerOff = can != canPowerOff.end() && can->second;
  return out;
}

// Options for Unmount and PowerOff: none.
GVariant* noOptions() {
  return gio().g_variant_new("(@a{sv})", gio().g_variant_new_array(variantType("{sv}"), nullptr, 0));
}

class UdisksEjector final : public StickEjector {
 public:
  UdisksEjector(std::string address, const UdisksLimits& limits)
      : address_(std::move(address)), limits_(limits) {}

  Status eject(const std::string& root) const override {
    if (!loadGio()) return fail(ErrorKind::NotConfigured, kNoServiceMessage);
    Expected<std::unique_ptr<Connection>> bus = Connection::open(address_, limits_.Connect);
    if (!bus) return fail(bus.error());
    Expected<VariantPtr> objects = (*bus)->call(kManagerPath, kObjectManager, "GetManagedObjects", nullptr,
                                                variantType("(a{oa{sa{sv}}})"), limits_.List);
    if (!objects) return fail(objects.error());
    const Layout layout = layoutFor(objects->get(), root);
    if (layout.Filesystem.empty()) return fail(ErrorKind::InvalidInput, notEjectableMessage(root));

    Expected<VariantPtr> unmounted =
        (*bus)->call(layout.Filesystem, kFilesystem, "Unmount", noOptions(), nullptr, limits_.Unmount);
    if (!unmounted) return fail(unmounted.error());

    // The file system is off the stick: it may be pulled now, whatever the power-off does.
    // A drive with another partition still mounted keeps its power; one that cannot be
    // powered off (card readers, many hubs) is left as it is.
    if (layout.CanPowerOff && !layout.OtherMountOnDrive)
      (void)(*bus)->call(layout.Drive, kDrive, "PowerOff", noOptions(), nullptr, limits_.PowerOff);
    return {};
  }

 private:
  std::string address_;
  UdisksLimits limits_;
};

}  // namespace

std::unique_ptr<StickEjector> newUdisksEjector(const std::string& busAddress, const UdisksLimits& limits) {
  return std::make_unique<UdisksEjector>(busAddress, limits);
}

std::unique_ptr<StickEjector> newSystemStickEjector(const std::string& busAddress) {
  return newUdisksEjector(busAddress, UdisksLimits{});
}

}  // namespace pultwacht
