// Loads the window module on first use and forwards the desktop calls to it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/gui_api.h"
#include "platform/logging_shell.h"
#include "platform/program_file.h"
#include "util/files.h"
#include "util/start_marks.h"

namespace pultwacht {
namespace {

std::string programDir() {
  Expected<std::string> self = runningProgramFile();
  return self ? folderOf(*self) : std::string(".");
}

struct Loaded {
  const GuiApi* Api = nullptr;
  std::string Error;
};

const Loaded& module() {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    // One small local page: JavaScriptCore's interpreter runs it as fast as the page
    // needs, and without the JIT compilers neither this process nor the web process holds
    // their code and memory (about 5 MB of the idle window; the start is no slower). JSC
    // reads the switch from the environment once per process, when the engine's libraries
    // start: so before they are opened, and before the web process inherits it.
    // setenv is safe here: the module is first opened on the main thread, for the window
    // or a message box, while no other thread of ours runs (libcurl, which reads its proxy
    // variables, runs only on the check's and the jobs' threads, started later).
    ::setenv(kScriptJitVariable, "false", 0);
    const std::string path = programDir() + "/" + kGuiModuleName;
    // Never unloaded: windows made by the module live until the process ends.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* err = ::dlerror();
      loaded.Error = err ? err : path;
      return;
    }
    using Entry = const GuiApi* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, kGuiApiSymbol));
    const GuiApi* api = entry ? entry() : nullptr;
    if (!api || api->Version != kGuiApiVersion) {
      loaded.Error = path + ": passt nicht zu diesem Programm";
      return;
    }
    loaded.Api = api;
    startMark("gui-module");
  });
  return loaded;
}

void reportMissing() {
  std::fprintf(stderr, "Das Fenster von Pultwacht kann nicht geladen werden: %s\n", module().Error.c_str());
}

}  // namespace

std::unique_ptr<WebWindow> newWindow(const WindowSpec& spec) {
  const GuiApi* api = module().Api;
  if (!api) {
    reportMissing();
    return nullptr;
  }
  return std::unique_ptr<WebWindow>(api->NewWindow(spec));
}

bool focusExistingWindow() {
  const GuiApi* api = module().Api;
  return api && api->FocusExistingWindow();
}

namespace {

class DesktopShell final : public Shell {
 public:
  void openPath(const std::string& target) override {
    if (const GuiApi* api = module().Api) api->OpenPath(target);
  }
  void revealFile(const std::string& path) override {
    if (const GuiApi* api = module().Api) api->RevealFile(path);
  }
  void showMessage(const std::string& text) override { messageBox(text, MessageStyle::OkInfo); }
};

}  // namespace

std::unique_ptr<Shell> newDesktopShell(const std::string& logPath) {
  if (!logPath.empty()) return std::make_unique<LoggingShell>(logPath);
  return std::make_unique<DesktopShell>();
}

bool canShowWindows() {
  const GuiApi* api = module().Api;
  return api && api->CanShowWindows();
}

MessageAnswer messageBox(const std::string& text, MessageStyle style) {
  if (const GuiApi* api = module().Api) return api->MessageBox(text, style);
  std::fprintf(stderr, "%s\n", text.c_str());
  return MessageAnswer::None;
}

}  // namespace pultwacht
