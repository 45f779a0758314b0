// What every Windows file of the program needs from the system and writes once: an owner of
// a kernel handle, an owner of a COM interface pointer, COM on the calling thread for a
// scope, the calling thread kept quiet about missing media for a scope, the one table from a
// Windows error to an errno value and an ErrorKind, the one text of a Windows error or
// HRESULT, and the long-path form of a path.
//
// Threading: the free functions share no state and are safe from any thread. A handle or a
// COM pointer owner belongs to one thread at a time (move it, do not share it); a ComScope
// belongs to the thread that made it and ends there.
// Windows only (windows_win.cpp).
#pragma once

#include <windows.h>
// IUnknown and CoInitializeEx; windows.h leaves them out when it is kept lean.
#include <objbase.h>
#include <unknwn.h>

#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace pultwacht {

// ---- Handles --------------------------------------------------------------------------

// Owns one kernel handle and closes it on every way out. Windows has two values for "no
// handle": CreateFileW and the snapshot calls fail with INVALID_HANDLE_VALUE, the rest
// (processes, events, mutexes, tokens) with null; both are held as "none" and never closed.
// Move-only.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return valid(); }
  // Hands the handle over; this owner holds none afterwards.
  HANDLE release() { return std::exchange(h_, nullptr); }
  // Closes what is held and takes `h` instead.
  void reset(HANDLE h = nullptr);
  // Closes now and reports the close: false when the system refused it (GetLastError
  // tells why). Holding none is success.
  bool close();

 private:
  HANDLE h_ = nullptr;
};

// ---- COM ------------------------------------------------------------------------------

// Owns one reference to a COM object and gives it back (Release) on every way out.
// Move-only; `T` is an interface derived from IUnknown.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller holds (one a creating call handed out).
  explicit ComPtr(T* p) : p_(p) {}
  ~ComPtr() { reset(); }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  // A reference of our own to an object someone else holds (AddRef).
  static ComPtr share(T* p) {
    if (p) p->AddRef();
    return ComPtr(p);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For a call that hands out a new reference through T**: what was held goes first.
  T** put() {
    reset();
    return &p_;
  }
  // The same as void**, as CoCreateInstance and QueryInterface take it.
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // The object's interface `U`, or an empty pointer when it has none.
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> out;
    if (p_ && FAILED(p_->QueryInterface(__uuidof(U), out.putVoid()))) out.reset();
    return out;
  }

 private:
  T* p_ = nullptr;
};

// COM on the calling thread, in a single-threaded apartment, for the span of this object:
// the shell's objects, its dialogs and the browser want one. A thread that is already in
// an apartment of another kind stays there (COM is usable all the same); CoUninitialize is
// called exactly when this scope's CoInitializeEx succeeded. Not movable: it ends on the
// thread that made it.
class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

  // S_OK when COM is usable on this thread (also when it was set up before, in whichever
  // apartment), the failure otherwise.
  HRESULT result() const { return result_ == RPC_E_CHANGED_MODE ? S_OK : result_; }
  bool ready() const { return SUCCEEDED(result()); }

 private:
  HRESULT result_;
};

// Asking a card reader without a card, or a drive whose medium is gone, must not put a
// system dialog in front of the user: the calling thread's error mode says so for the span
// of this object. The thread's own mode, not the process's: two threads at it at once (the
// page's drive listing and the stick job's) cannot leave the wrong mode behind. Not
// movable: it ends on the thread that made it.
class QuietErrors {
 public:
  QuietErrors() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
  ~QuietErrors() { ::SetThreadErrorMode(previous_, nullptr); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  DWORD previous_ = 0;
};

// ---- Errors ---------------------------------------------------------------------------

// The errno value (from <cerrno>) for a Windows error code (GetLastError, a registry call's
// result); EIO for a code the table does not know. The one table of the program.
int errnoForWindowsError(DWORD error);
// Its kind: errorKindFor (util/file_system.h) of that errno value.
ErrorKind errorKindForWindowsError(DWORD error);

// The text of a Windows error code or an HRESULT: the system's own words for it and the
// code in hex, "Zugriff verweigert (0x00000005)", "… (0x80070005)"; "Fehler des Systems
// (0x…)" when the system has no words for it. Never a negative number.
std::string windowsErrorText(DWORD code);
std::string hresultText(HRESULT hr);

// An Error for a Windows error code: the kind and the errno value of the table, the message
// "<what>: <windowsErrorText>" (only the text when `what` is empty).
Error windowsError(const std::string& what, DWORD code);

// ---- Paths ----------------------------------------------------------------------------

// The long form of an absolute path, which takes names past 260 characters, device names
// ("CON") and trailing dots and blanks literally: "C:\x" -> "\\?\C:\x", "\\server\share\x"
// -> "\\?\UNC\server\share\x". A path already in a long or device form ("\\?\", "\\.\") and
// a path that is not absolute come back as they are. The path must hold backslashes only
// and no "." or ".." elements: the long form takes every element literally.
std::wstring withLongPathPrefix(std::wstring path);
// The long form of an absolute path as the program or the user writes it, with backslashes
// only: "." and ".." elements go first, as the system would drop them ("C:\a\..\b" ->
// "\\?\C:\b"; a ".." never climbs above the drive or the server's share), and every element
// keeps its separator ("\\server\share\dl" -> "\\?\UNC\server\share\dl"). A path in a long
// or device form already comes back as it is.
std::wstring longFormOf(std::wstring absolute);
// Whether `path` is in the long form already.
bool hasLongPathPrefix(std::wstring_view path);
// The path as the program writes it: "\\?\C:\x" -> "C:\x", "\\?\UNC\server\x" ->
// "\\server\x"; any other path as it is.
std::wstring withoutLongPathPrefix(std::wstring path);

}  // namespace pultwacht
