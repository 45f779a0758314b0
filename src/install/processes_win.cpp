#include <windows.h>
// After windows.h, which it builds on.
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "install/processes.h"
#include "util/file_system.h"
#include "util/file_system_null.h"
#include "util/files.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// As on Linux: a running copy gets this long to close on its own before it is ended, and
// an ended one this long to be gone.
constexpr milliseconds kGrace{1500};
constexpr milliseconds kAfterKill{3000};
// No user runs this many processes; a longer snapshot is not walked further.
constexpr size_t kMaxProcesses = size_t{1} << 20;

// What stands at `path`, links followed or not: a link or junction there (not followed) is
// nothing of ours. Only a regular file gives an identity, the same file under any spelling
// of its path.
std::optional<FileId> fileAt(const std::string& path, Follow follow) {
  Expected<FileFacts> facts = examine(path, follow);
  if (!facts || facts->Type != FileType::Regular) return std::nullopt;
  return facts->Id;
}

// The image file a process runs, as the system names it.
std::wstring imageOf(HANDLE process) {
  std::wstring buf(32768, L'\0');
  DWORD size = static_cast<DWORD>(buf.size());
  if (!QueryFullProcessImageNameW(process, 0, buf.data(), &size)) return {};
  buf.resize(size);
  return buf;
}

// The user a token belongs to, as a copy of its SID.
std::vector<unsigned char> userOf(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0 || size > 4096) return {};
  std::vector<unsigned char> buf(size);
  if (!GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size)) return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buf.data());
  const DWORD sidSize = GetLengthSid(user->User.Sid);
  const auto* sid = static_cast<const unsigned char*>(user->User.Sid);
  return std::vector<unsigned char>(sid, sid + sidSize);
}

// Asks a process to close the way taskkill does without /F: WM_CLOSE to its top-level windows.
void askToClose(DWORD pid) {
  EnumWindows(
      [](HWND w, LPARAM want) -> BOOL {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == static_cast<DWORD>(want)) PostMessageW(w, WM_CLOSE, 0, 0);
        return TRUE;
      },
      static_cast<LPARAM>(pid));
}

// Waits until each handle's process has ended or `limit` has passed. Ended handles are
// dropped from `handles`; returns how many ended.
int awaitEnd(std::vector<UniqueHandle>& handles, milliseconds limit) {
  int ended = 0;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    for (auto it = handles.begin(); it != handles.end();) {
      if (WaitForSingleObject(it->get(), 0) == WAIT_OBJECT_0) {
        it = handles.erase(it);
        ++ended;
      } else {
        ++it;
      }
    }
    if (handles.empty()) return ended;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ended;
    // WaitForMultipleObjects takes at most 64 handles: wait on the first ones, look at all.
    std::vector<HANDLE> raw;
    for (size_t i = 0; i < handles.size() && i < MAXIMUM_WAIT_OBJECTS; ++i) raw.push_back(handles[i].get());
    WaitForMultipleObjects(static_cast<DWORD>(raw.size()), raw.data(), FALSE,
                           static_cast<DWORD>(std::min<long long>(left.count(), 100)));
  }
}

// One argument as CommandLineToArgvW reads it back: quoted when it holds a space, a tab, a
// quote or nothing; backslashes doubled only where they come before a quote.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"')
      out.append(slashes * 2 + 1, L'\\');
    else
      out.append(slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring commandLineOf(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& a : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += quoted(widen(a));
  }
  return line;
}

bool isAbsoluteWindowsPath(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && sep(p[2]))
    return true;
  return p.size() >= 3 && sep(p[0]) && sep(p[1]) && !sep(p[2]);
}

// The elements of a clean absolute path; the first is the root ("C:" or "\\\\server").
std::vector<std::wstring> pathElements(const std::wstring& path) {
  std::vector<std::wstring> out;
  size_t start = 0;
  if (path.starts_with(L"\\\\")) {
    const size_t end = path.find(L'\\', 2);
    out.push_back(path.substr(0, end));
    start = end == std::wstring::npos ? path.size() : end + 1;
  }
  while (start < path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::wstring folderPart(const std::wstring& path) {
  const size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

bool sameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// Whether cmd reads nothing but a name in `text` inside double quotes: ASCII letters,
// digits, blanks, ".", "-", "_" and "\\" (and ":" for a drive, where allowed).
bool ourName(const std::wstring& text, bool drive = false) {
  for (wchar_t c : text) {
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                       c == L' ' || c == L'.' || c == L'-' || c == L'_' || c == L'\\' || (drive && c == L':');
    if (!plain) return false;
  }
  return true;
}

}  // namespace

int endOtherCopies(const std::string& program) {
  if (program.empty()) return 0;
  const std::optional<FileId> installed = fileAt(program, Follow::No);
  if (!installed) return 0;
  const std::vector<unsigned char> me = userOf(GetCurrentProcess());
  if (me.empty()) return 0;

  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  const DWORD self = GetCurrentProcessId();
  std::vector<UniqueHandle> asked;
  std::vector<DWORD> pids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  size_t seen = 0;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more && seen < kMaxProcesses;
       more = Process32NextW(snapshot.get(), &entry), ++seen) {
    const DWORD pid = entry.th32ProcessID;
    if (pid == 0 || pid == self) continue;
    // The handle first: whatever is examined below, ending it can only reach the process
    // that had this id when the handle was taken.
    UniqueHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!process) continue;
    if (userOf(process.get()) != me) continue;
    const std::wstring image = imageOf(process.get());
    if (image.empty()) continue;
    const std::optional<FileId> runs = fileAt(narrow(image), Follow::Yes);
    if (!runs || *runs != *installed) continue;
    askToClose(pid);
    asked.push_back(std::move(process));
    pids.push_back(pid);
  }
  if (asked.empty()) return 0;

  int ended = awaitEnd(asked, kGrace);
  for (UniqueHandle& h : asked) TerminateProcess(h.get(), 1);
  ended += awaitEnd(asked, kAfterKill);
  return ended;
}

Status launchDetached(const std::string& program, const std::string& workDir) {
  std::wstring app = widen(program), dir = widen(workDir);
  std::wstring line = quoted(app);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handle of ours goes along, and no console: it lives on its own.
  if (!CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                      dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
    // The words of the file seam, as on Linux, for the errno value of the one table.
    const int code = errnoForWindowsError(GetLastError());
    return fail(ErrorKind::FileSystem, program + ": " + systemErrorText(code), code);
  }
  const UniqueHandle thread(pi.hThread), process(pi.hProcess);
  return {};
}

namespace {

// Every path of a removal, in the order Files, Trees, Folders.
std::vector<const std::string*> pathsOf(const DelayedRemoval& what) {
  std::vector<const std::string*> out;
  for (const std::vector<std::string>* list : {&what.Files, &what.Trees, &what.Folders})
    for (const std::string& path : *list) out.push_back(&path);
  return out;
}

// The elements of the folder all of `paths` lie in (see pathElements); empty when they
// share none, not even a drive.
std::vector<std::wstring> commonFolderOf(const std::vector<const std::string*>& paths) {
  std::vector<std::wstring> common = pathElements(folderPart(widen(cleanPath(*paths.front()))));
  for (const std::string* path : paths) {
    const std::vector<std::wstring> parent = pathElements(folderPart(widen(cleanPath(*path))));
    size_t same = 0;
    while (same < common.size() && same < parent.size() && sameName(common[same], parent[same])) ++same;
    common.resize(same);
  }
  return common;
}

// The path of a folder from its elements; a drive's root keeps its backslash.
std::wstring joinElements(const std::vector<std::wstring>& elements) {
  std::wstring out = elements.front() + L"\\";
  for (size_t i = 1; i < elements.size(); ++i) out += elements[i] + (i + 1 < elements.size() ? L"\\" : L"");
  return out;
}

// `path` relative to the folder of `depth` elements it lies in, when that name is one cmd
// reads as nothing but a name (ourName).
std::optional<std::wstring> relativeName(const std::string& path, size_t depth) {
  const std::vector<std::wstring> elements = pathElements(widen(cleanPath(path)));
  std::wstring out;
  for (size_t i = depth; i < elements.size(); ++i) out += (out.empty() ? L"" : L"\\") + elements[i];
  if (out.empty() || !ourName(out)) return std::nullopt;
  return out;
}

// The system folder of Windows, from the system itself, when cmd reads it as a name.
Expected<std::wstring> systemFolder() {
  std::wstring system(MAX_PATH, L'\0');
  system.resize(GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size())));
  if (system.empty() || system.size() >= MAX_PATH || !ourName(system, true))
    return fail(ErrorKind::FileSystem, "Der Systemordner von Windows ist nicht bekannt.");
  return system;
}

enum class Removal { File, Tree, Folder };

// The command of the script that removes `path`, named `name` relative to its folder.
std::wstring removalCommand(Removal kind, const std::string& path, const std::wstring& name) {
  const std::wstring quotedName = L"\"" + name + L"\"";
  switch (kind) {
    case Removal::File:
      // Never a folder: del given a folder would empty it.
      return L" & if not exist \"" + name + L"\\*\" del /F /Q " + quotedName + L" >nul 2>nul";
    case Removal::Tree: {
      // A link or junction standing for the tree goes itself; what it leads to is not ours.
      Expected<FileFacts> facts = examine(path, Follow::No);
      const bool link = facts && facts->Type == FileType::Link;
      return (link ? L" & rmdir " : L" & rmdir /S /Q ") + quotedName + L" >nul 2>nul";
    }
    case Removal::Folder:
      break;
  }
  return L" & rmdir " + quotedName + L" >nul 2>nul";
}

// The script for cmd: a pause of `delay` (one echo request a second, the first at once,
// from the ping of the system folder, never one that stands in the current folder), then
// each removal by its name relative to the current folder, `depth` elements deep.
Expected<std::wstring> removalScript(const std::wstring& system, std::chrono::seconds delay,
                                     const DelayedRemoval& what, size_t depth) {
  const long long pings = std::clamp<long long>(delay.count(), 0, 3600) + 1;
  std::wstring script =
      L"\"" + system + L"\\PING.EXE\" -n " + std::to_wstring(pings) + L" 127.0.0.1 >nul 2>nul";
  const std::pair<const std::vector<std::string>*, Removal> lists[] = {
      {&what.Files, Removal::File}, {&what.Trees, Removal::Tree}, {&what.Folders, Removal::Folder}};
  for (const auto& [list, kind] : lists) {
    for (const std::string& path : *list) {
      const std::optional<std::wstring> name = relativeName(path, depth);
      if (!name)
        return fail(ErrorKind::InvalidInput, "Wird nicht entfernt, kein Name des Programms: „" + path + "“");
      script += removalCommand(kind, path, *name);
    }
  }
  return script;
}

// Starts `shell` running `script` hidden in `folder`, detached: no handle of ours goes
// along and nobody waits for it.
Status startHiddenShell(const std::wstring& shell, const std::wstring& script, const std::wstring& folder) {
  // /C with the script in quotes: cmd drops the first and the last quote and runs the rest.
  std::wstring line = quoted(shell) + L" /D /Q /C \"" + script + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(shell.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(), &si, &pi))
    return fail(windowsError(narrow(shell), GetLastError()));
  const UniqueHandle thread(pi.hThread), process(pi.hProcess);
  return {};
}

}  // namespace

// The paths never reach the script: it runs in their common folder, handed to the shell as
// its current folder by CreateProcess and never parsed, and names each path relative to it.
// Those relative names are ours (the program folder, the program file and its ".new",
// ".old" and temporary names, the web views' folders), and only such names are taken;
// whatever the user's folders are called (&, %, ^, !, blanks) stays out of cmd's reach, so
// no name can change what the script does.
Status startDelayedRemoval(std::chrono::seconds delay, const DelayedRemoval& what) {
  const std::vector<const std::string*> paths = pathsOf(what);
  for (const std::string* path : paths)
    if (!isAbsoluteWindowsPath(*path))
      return fail(ErrorKind::InvalidInput, "Wird nicht entfernt, kein absoluter Pfad: „" + *path + "“");
  if (paths.empty()) return {};
  const std::vector<std::wstring> common = commonFolderOf(paths);
  if (common.empty())
    return fail(ErrorKind::InvalidInput, "Die zu entfernenden Pfade haben keinen gemeinsamen Ordner.");
  const std::wstring base = joinElements(common);
  // Nothing below a folder that is not there; and a shell cannot start in it.
  if (Expected<FileFacts> there = examine(narrow(base), Follow::Yes);
      !there || there->Type != FileType::Folder)
    return {};
  Expected<std::wstring> system = systemFolder();
  if (!system) return fail(system.error());
  Expected<std::wstring> script = removalScript(*system, delay, what, common.size());
  if (!script) return fail(script.error());
  return startHiddenShell(*system + L"\\cmd.exe", *script, base);
}

namespace {

// Starts argv with no window, the null device as its input and error output, and `output`
// (or the null device) as its standard output; nothing else of ours goes along, whatever
// may be inheritable. False when it could not be started.
bool startQuietChild(const std::vector<std::string>& argv, HANDLE output, PROCESS_INFORMATION& pi) {
  if (argv.empty() || argv[0].empty()) return false;
  UniqueHandle null(openNullDevice());
  if (null.get() == INVALID_HANDLE_VALUE) return false;
  if (!output) output = null.get();
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attrBuf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) return false;
  HANDLE handles[2] = {null.get(), output};
  const DWORD listSize = output == null.get() ? sizeof(HANDLE) : sizeof handles;
  const bool listed = UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                                listSize, nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = si.StartupInfo.hStdError = null.get();
  si.StartupInfo.hStdOutput = output;
  si.lpAttributeList = attrs;
  std::wstring app = widen(argv[0]);
  std::wstring line = commandLineOf(argv);
  const BOOL started =
      listed && CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                               nullptr, nullptr, &si.StartupInfo, &pi);
  DeleteProcThreadAttributeList(attrs);
  return started;
}

DWORD millisecondsOf(std::chrono::milliseconds limit) {
  return static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, 0x7FFFFFFF));
}

void endChild(HANDLE process) {
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 5000);
}

// Moves what the pipe holds now into `out`; false when that would pass `maxOutput`.
bool takeAvailable(HANDLE pipe, std::string& out, size_t maxOutput) {
  DWORD available = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    if (out.size() + available > maxOutput) return false;
    const size_t at = out.size();
    out.resize(at + available);
    DWORD got = 0;
    if (!ReadFile(pipe, out.data() + at, available, &got, nullptr)) got = 0;
    out.resize(at + got);
    if (got == 0) break;
  }
  return true;
}

}  // namespace

int runBounded(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  PROCESS_INFORMATION pi{};
  if (!startQuietChild(argv, nullptr, pi)) return -1;
  const UniqueHandle thread(pi.hThread);
  const UniqueHandle process(pi.hProcess);
  if (WaitForSingleObject(process.get(), millisecondsOf(limit)) != WAIT_OBJECT_0) {
    endChild(process.get());
    return -1;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return -1;
  return static_cast<int>(code);
}

BoundedOutput runBoundedOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                               size_t maxOutput) {
  BoundedOutput result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  const UniqueHandle reader(readEnd);
  UniqueHandle writer(writeEnd);
  SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);  // only the child's end goes along
  PROCESS_INFORMATION pi{};
  const bool started = startQuietChild(argv, writer.get(), pi);
  writer.reset();  // the pipe ends for us when the child's end is closed
  if (!started) return result;
  const UniqueHandle thread(pi.hThread);
  const UniqueHandle process(pi.hProcess);
  // An anonymous pipe cannot be waited on with a limit: it is looked at between short waits
  // for the child's end, so it never fills up and stalls the child.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  for (;;) {
    const bool ended = WaitForSingleObject(process.get(), 10) == WAIT_OBJECT_0;
    if (!takeAvailable(reader.get(), out, maxOutput)) break;
    if (ended) {
      DWORD code = 0;
      if (!GetExitCodeProcess(process.get(), &code)) return result;
      result.Status = static_cast<int>(code);
      result.Output = std::move(out);
      return result;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  endChild(process.get());
  return result;
}

std::string findProgram(const std::string& name, const std::string& searchPath) {
  if (name.empty()) return {};
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(';', start);
    if (end == std::string::npos) end = searchPath.size();
    const std::string dir = searchPath.substr(start, end - start);
    start = end + 1;
    if (!isAbsoluteWindowsPath(dir)) continue;
    const std::string candidate = joinPath(dir, name);
    if (fileAt(candidate, Follow::No)) return candidate;
  }
  return {};
}

}  // namespace pultwacht
