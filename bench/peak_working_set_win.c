/* Runs a program on Windows (or under Wine) and prints the peak working set of its process:
 *
 *   peak_working_set.exe PROGRAM [ARGUMENT…]
 *   -> "exit 0 peak_working_set_bytes 12345678 samples 57"
 *
 * The peak comes from GetProcessMemoryInfo on the child's handle, read every few
 * milliseconds while it runs and once more after it ended (Windows keeps the figure with
 * the process object; Wine may not, so the last reading while it ran counts then). Built by
 * bench/windows_bench.py with the MinGW compiler; single-threaded. */
#include <windows.h>

/* After windows.h, which it builds on. */
#include <psapi.h>
#include <stdio.h>
#include <wchar.h>

/* The arguments as one command line, each quoted; refuses a quote inside one. */
static int commandLine(int argc, wchar_t** argv, wchar_t* out, size_t room) {
  size_t used = 0;
  for (int i = 1; i < argc; ++i) {
    if (wcschr(argv[i], L'"')) return 0;
    int n = swprintf(out + used, room - used, L"%ls\"%ls\"", i > 1 ? L" " : L"", argv[i]);
    if (n < 0) return 0;
    used += (size_t)n;
  }
  return used > 0;
}

static void sample(HANDLE process, SIZE_T* peak, unsigned* samples) {
  PROCESS_MEMORY_COUNTERS counters;
  if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return;
  if (counters.PeakWorkingSetSize > *peak) *peak = counters.PeakWorkingSetSize;
  ++*samples;
}

int wmain(int argc, wchar_t** argv) {
  static wchar_t line[32768];
  if (!commandLine(argc, argv, line, sizeof line / sizeof line[0])) {
    fwprintf(stderr, L"Aufruf: peak_working_set.exe PROGRAMM [ARGUMENT …]\n");
    return 2;
  }
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &child)) {
    fwprintf(stderr, L"kann nicht starten: %lu\n", GetLastError());
    return 2;
  }
  SIZE_T peak = 0;
  unsigned samples = 0;
  while (WaitForSingleObject(child.hProcess, 2) == WAIT_TIMEOUT) sample(child.hProcess, &peak, &samples);
  sample(child.hProcess, &peak, &samples);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  printf("exit %lu peak_working_set_bytes %llu samples %u\n", code, (unsigned long long)peak, samples);
  return 0;
}
