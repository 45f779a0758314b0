/*
 * Starts the running program again with CreateProcessW and ties it to the parent by two anonymous
 * pipes. The arguments must pass through a single command line, so appendQuoted encodes each one
 * and programArgs in the child decodes them again; the two have to stay in step. Closing Input
 * releases a child blocked in waitForStdinEnd, and a failing read on Output marks the end of what
 * it says. closeAndWait closes the handles and deletes the Process, which must not be used
 * afterwards.
 */
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "testsupport/child_test.h"
#include "util/wide_text.h"

namespace pultwacht::testkit {

struct ChildTest::Process {
  HANDLE Handle = nullptr;
  HANDLE Input = nullptr;   // the child's standard input, our end
  HANDLE Output = nullptr;  // the child's standard output, our end
};

namespace child_detail {
namespace {

// One argument as the C runtime's parser (and CommandLineToArgvW) reads it back: quoted,
// with backslashes doubled only where they stand before a quote.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  // Backslashes are held back until the next character shows whether they stand before a quote.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // One backslash and a quote become three backslashes and a quote: the first pair reads back
      // as one backslash, the third escapes the quote.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  // The closing quote follows, so trailing backslashes are doubled too; a single one would escape
  // it and run this argument into the next. An empty argument still yields a pair of quotes and
  // keeps its place.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring ownFile() {
  std::wstring path(512, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L"";
    // A result as long as the buffer means the path was cut off, so the size doubles from 512 to
    // 1024 and so on until it fits.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

ChildTest::Process* spawnSelf(const std::vector<std::string>& args) {
  const std::wstring self = ownFile();
  if (self.empty()) return nullptr;
  std::wstring line;
  appendQuoted(line, self);
  for (const std::string& a : args) {
    line += L' ';
    appendQuoted(line, widen(a));
  }

  // The child can only use handles it inherits, so both pipes start out inheritable. The parent's
  // ends are taken out again below: a child with its own copy of inWrite would never see its input
  // end.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return nullptr;
  }
  // Our ends stay with us.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = inRead;
  start.hStdOutput = outWrite;
  // With STARTF_USESTDHANDLES all three handles count; the child shares the parent's error output.
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the buffer of a non-const string.
  const BOOL ok =
      CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &info);
  // The parent must let go of outWrite, or reading outRead would never report a broken pipe after
  // the child ends.
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (!ok) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    return nullptr;
  }
  CloseHandle(info.hThread);
  return new ChildTest::Process{info.hProcess, inWrite, outRead};
}

size_t readOutput(ChildTest::Process& p, char* buf, size_t size) {
  DWORD n = 0;
  if (!ReadFile(p.Output, buf, static_cast<DWORD>(size), &n, nullptr)) return 0;  // broken pipe: the end
  return n;
}

int closeAndWait(ChildTest::Process& p, bool kill) {
  if (kill) TerminateProcess(p.Handle, static_cast<UINT>(-1));
  CloseHandle(p.Input);
  // What the child still says is read and dropped: it ends without blocking on a full pipe.
  char buf[512];
  while (readOutput(p, buf, sizeof buf) > 0) {
  }
  CloseHandle(p.Output);
  // The exit code is final only after this wait; TerminateProcess returns before the process is
  // gone.
  WaitForSingleObject(p.Handle, INFINITE);
  DWORD code = 0;
  // A killed child reports -1 whatever its code, as a child ended by a signal does on Linux.
  const bool known = GetExitCodeProcess(p.Handle, &code) && !kill;
  CloseHandle(p.Handle);
  delete &p;
  return known ? static_cast<int>(code) : -1;
}

std::vector<std::string> programArgs(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return out;
  for (int i = 1; i < count; ++i) out.push_back(narrow(args[i]));
  // The array and its strings are one block, so one LocalFree releases them all.
  LocalFree(args);
  return out;
}

void writeStdout(const std::string& bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    // A write that moves nothing ends the loop, which would otherwise spin.
    if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) || n == 0)
      return;
    done += n;
  }
}

void waitForStdinEnd() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buf[64];
  DWORD n = 0;
  while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) {
  }
}

}  // namespace child_detail
}  // namespace pultwacht::testkit
