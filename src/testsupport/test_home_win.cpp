#include <stdlib.h>
#include <windows.h>

#include <string>

#include "testsupport/test_home.h"
#include "util/wide_text.h"

namespace pultwacht::testkit {
namespace {

// _wputenv_s keeps the C runtime's copies (getenv) and the process's block (what
// GetEnvironmentVariableW and child processes see) alike; an empty value removes the name.
void put(const wchar_t* name, const std::wstring& value) {
  _wputenv_s(name, value.c_str());
}

}  // namespace

void pointHomeIntoTestTree(const std::string& home) {
  // The build tree's path comes from CMake with forward slashes ("Z:/work/…" under Wine).
  std::wstring base = widen(home);
  for (wchar_t& c : base)
    if (c == L'/') c = L'\\';
  const std::wstring roaming = base + L"\\AppData\\Roaming";
  const std::wstring local = base + L"\\AppData\\Local";
  const std::wstring temp = local + L"\\Temp";
  for (const std::wstring& dir : {base, base + L"\\AppData", roaming, local, temp})
    CreateDirectoryW(dir.c_str(), nullptr);  // an existing one is fine
  put(L"USERPROFILE", base);
  put(L"HOME", base);
  put(L"APPDATA", roaming);
  put(L"LOCALAPPDATA", local);
  put(L"TEMP", temp);
  put(L"TMP", temp);
  put(L"PULTWACHT_TESTPAGE", L"");
  put(L"PULTWACHT_VENDOR_URL", L"");
  put(L"PULTWACHT_STAPELO_SETTINGS", L"");
  put(L"PULTWACHT_TEST_STICKS", L"");
  // The fake vendor site runs on the Linux side: the broker the test runner started
  // (PULTWACHT_FAKE_VENDOR_BROKER) starts it on request (fake_vendor_win.cpp).
}

}  // namespace pultwacht::testkit
