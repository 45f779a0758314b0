// The floor for the window's start-up figures (bench/window_figures.py): the program's own
// window, set up exactly as the program sets it up (the same module, data folder, size,
// icons and engine settings), showing a trivial page and nothing else. No settings are
// read, no bridge or start script is added, no check runs. It prints the same marks as the
// program (PULTWACHT_BENCH_MARKS is implied) and runs until it is closed.
#include <cstdio>
#include <memory>

#include "app/page_window.h"
#include "platform/environment.h"
#include "platform/webview.h"
#include "util/start_marks.h"

int main() {
  using namespace pultwacht;
  const Environment env = processEnvironment(nullptr);
  enableStartMarks();
  startMark("main");
  const WindowLooks looks{WindowRole::Main, "Pultwacht", "", 1180, 760, 960, 640};
  WindowSpec spec = programWindowSpec(env, looks, AutomationMode::Off);
  spec.BenchMarks = true;
  std::unique_ptr<WebWindow> window = newWindow(spec);
  if (!window) return 1;
  startMark("window-made");
  window->loadHtml(
      "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Pultwacht</title></head>"
      "<body><h1>Pultwacht</h1><p>Leere Seite.</p></body></html>");
  startMark("page-handed");
  window->run();
  return 0;
}
