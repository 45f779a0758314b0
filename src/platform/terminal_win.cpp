#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "platform/terminal.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

// Which of standard output and error ConsoleStreams found to be a console: their file
// descriptors lead into its pipe then, so the console cannot be seen on them any more.
std::atomic<bool> outIsConsole{false};
std::atomic<bool> errIsConsole{false};

bool leadsSomewhere(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return leadsSomewhere(h) && GetConsoleMode(h, &mode);
}

// Points the C library's descriptor `fd` at `h` (which it then owns).
bool adopt(int fd, UniqueHandle h, int flags) {
  const int tmp = _open_osfhandle(reinterpret_cast<intptr_t>(h.get()), flags | _O_BINARY);
  if (tmp < 0) return false;
  h.release();
  const bool ok = _dup2(tmp, fd) == 0;
  _close(tmp);
  // Programs we start get their own streams, never these.
  if (ok) SetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), HANDLE_FLAG_INHERIT, 0);
  return ok;
}

// How many bytes at the start of `bytes` form whole UTF-8 sequences: a sequence cut by the
// end of a read waits for the rest. Bytes that can never complete one count as whole (the
// converter shows them as U+FFFD).
size_t wholeUtf8(const std::string& bytes) {
  const size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

// Carries what the program writes to one console stream onto the console: reads the UTF-8
// bytes from the pipe behind the stream's descriptor and writes them as UTF-16.
class Pump {
 public:
  Pump(int fd, HANDLE console) : fd_(fd), console_(console) {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) return;
    UniqueHandle readEnd(read);
    if (!adopt(fd, UniqueHandle(write), _O_WRONLY)) return;
    read_ = std::move(readEnd);
    thread_ = std::thread([this] { run(); });
  }
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;
  // Closing the descriptor ends the pipe; the thread writes what is left and ends.
  ~Pump() {
    if (!thread_.joinable()) return;
    _close(fd_);
    thread_.join();
  }
  // The console handle stays open: it is the standard handle until the process ends.

 private:
  void run() {
    std::string pending;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(read_.get(), buf, sizeof buf, &got, nullptr) && got > 0) {
      pending.append(buf, got);
      const size_t whole = wholeUtf8(pending);
      show(pending.substr(0, whole));
      pending.erase(0, whole);
    }
    show(pending);
  }

  void show(const std::string& utf8) {
    if (utf8.empty()) return;
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return;
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
    const wchar_t* p = text.data();
    DWORD left = static_cast<DWORD>(text.size());
    while (left > 0) {
      DWORD wrote = 0;
      if (!WriteConsoleW(console_, p, left, &wrote, nullptr) || wrote == 0) return;
      p += wrote;
      left -= wrote;
    }
  }

  int fd_;
  HANDLE console_;
  UniqueHandle read_;
  std::thread thread_;
};

}  // namespace

bool isTerminal(std::FILE* stream) {
  if (!stream) return false;
  if (stream == stdout && outIsConsole.load()) return true;
  if (stream == stderr && errIsConsole.load()) return true;
  const int fd = _fileno(stream);
  return fd >= 0 && isConsole(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

struct ConsoleStreams::Impl {
  std::unique_ptr<Pump> out, err;
};

ConsoleStreams::ConsoleStreams() : impl_(std::make_unique<Impl>()) {
  // A window program started from a console inherits no streams: it takes that console's
  // own. Streams that lead somewhere (a pipe, a file, a console) stay as they are.
  struct Standard {
    std::FILE* file;
    DWORD id;
    const wchar_t* device;
    const wchar_t* mode;
  };
  const Standard standard[3] = {{stdin, STD_INPUT_HANDLE, L"CONIN$", L"r"},
                                {stdout, STD_OUTPUT_HANDLE, L"CONOUT$", L"w"},
                                {stderr, STD_ERROR_HANDLE, L"CONOUT$", L"w"}};
  bool missing = false;
  for (const Standard& s : standard) missing = missing || !leadsSomewhere(GetStdHandle(s.id));
  if (missing && AttachConsole(ATTACH_PARENT_PROCESS)) {
    for (const Standard& s : standard) {
      if (leadsSomewhere(GetStdHandle(s.id))) continue;
      // The C library's stream itself is opened anew: a window program's may have no
      // descriptor at all.
      if (!_wfreopen(s.device, s.mode, s.file)) continue;
      const int fd = _fileno(s.file);
      if (fd >= 0) SetStdHandle(s.id, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    }
  }
  struct Stream {
    std::FILE* file;
    DWORD id;
    std::atomic<bool>* flag;
    std::unique_ptr<Pump>* pump;
  };
  const Stream streams[2] = {{stdout, STD_OUTPUT_HANDLE, &outIsConsole, &impl_->out},
                             {stderr, STD_ERROR_HANDLE, &errIsConsole, &impl_->err}};
  for (const Stream& s : streams) {
    std::fflush(s.file);
    const HANDLE h = GetStdHandle(s.id);
    HANDLE console = nullptr;
    // The descriptor is about to lead into the pump's pipe, which closes the handle it had
    // (often the standard handle itself): the console is kept through a handle of its own,
    // which also stays the standard handle.
    if (isConsole(h) && DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &console, 0, FALSE,
                                        DUPLICATE_SAME_ACCESS)) {
      // The bar's "clear to the end of the line" and friends are understood by the console
      // once it is asked to.
      DWORD mode = 0;
      if (GetConsoleMode(console, &mode)) SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
      *s.pump = std::make_unique<Pump>(_fileno(s.file), console);
      SetStdHandle(s.id, console);
      s.flag->store(true);
      // Each write reaches the console at once, as on a terminal.
      std::setvbuf(s.file, nullptr, _IONBF, 0);
    } else if (leadsSomewhere(h)) {
      // The bytes as written: no "\r" put in front of each "\n".
      _setmode(_fileno(s.file), _O_BINARY);
    }
  }
}

ConsoleStreams::~ConsoleStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  impl_->out.reset();
  impl_->err.reset();
}

bool terminalBeforeWindows() {
  return true;
}

}  // namespace pultwacht
