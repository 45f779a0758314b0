// Test support on Windows: starts a program of the build beside the running test program,
// with its standard output and error caught when asked, and waits for its end.
//
// The test's own thread only. A process still running when its ChildProcess goes is ended,
// so a failing test leaves nothing behind.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/program_file.h"
#include "util/files.h"
#include "util/wide_text.h"

namespace pultwacht::testkit {

// `name` in the running test program's folder.
inline std::string besideTestProgram(const std::string& name) {
  Expected<std::string> self = runningProgramFile();
  if (!self) return {};
  const size_t cut = self->find_last_of("\\/");
  return self->substr(0, cut + 1) + name;
}

class ChildProcess {
 public:
  // Starts `program` with `args`; with `catchOutput`, standard output and error go into
  // pipes that output() and errors() read once the process has ended. Otherwise the child's
  // standard handles are the NUL device: nothing it starts (a console host under Wine) can
  // keep the test's own output open after the test has ended.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, bool catchOutput = false) {
    std::wstring line = L"\"" + widen(program) + L"\"";
    for (const std::string& a : args) line += L" \"" + widen(a) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE outWrite = nullptr, errWrite = nullptr;
    if (catchOutput) {
      SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      CreatePipe(&outRead_, &outWrite, &inherit, 0);
      CreatePipe(&errRead_, &errWrite, &inherit, 0);
      SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
      SetHandleInformation(errRead_, HANDLE_FLAG_INHERIT, 0);
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      si.hStdOutput = outWrite;
      si.hStdError = errWrite;
    } else {
      SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      null_ = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
      if (null_ == INVALID_HANDLE_VALUE) null_ = nullptr;
      if (null_) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = si.hStdOutput = si.hStdError = null_;
      }
    }
    PROCESS_INFORMATION pi{};
    const std::wstring app = widen(program);
    if (CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, catchOutput || null_, 0, nullptr, nullptr,
                       &si, &pi)) {
      CloseHandle(pi.hThread);
      process_ = pi.hProcess;
    }
    // Only the child holds the write ends now: reading ends when it does.
    if (outWrite) CloseHandle(outWrite);
    if (errWrite) CloseHandle(errWrite);
    if (null_) CloseHandle(null_);
    null_ = nullptr;
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (process_) {
      if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 99);
      WaitForSingleObject(process_, 10000);
      CloseHandle(process_);
    }
    if (outRead_) CloseHandle(outRead_);
    if (errRead_) CloseHandle(errRead_);
  }

  bool started() const { return process_ != nullptr; }
  bool running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  // Reads the caught output to its end, then waits for the process; its exit code, or -1.
  int wait() {
    if (outRead_) out_ = drain(outRead_);
    if (errRead_) err_ = drain(errRead_);
    if (!process_ || WaitForSingleObject(process_, 60000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    return GetExitCodeProcess(process_, &code) ? static_cast<int>(code) : -1;
  }
  const std::string& output() const { return out_; }
  const std::string& errors() const { return err_; }

 private:
  // Standard output first, then error: the child's few lines fit both pipes' buffers.
  static std::string drain(HANDLE h) {
    std::string all;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) all.append(buf, got);
    return all;
  }

  HANDLE process_ = nullptr;
  HANDLE null_ = nullptr;
  HANDLE outRead_ = nullptr;
  HANDLE errRead_ = nullptr;
  std::string out_, err_;
};

}  // namespace pultwacht::testkit
