// Entry point: works out the environment once, then runs the command-line front end or
// the window.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cli.h"
#include "download/download_command.h"
#include "install/install_place.h"
#include "install/setup_choice.h"
#include "install/setup_window.h"
#include "install/uninstall_command.h"
#include "main/args.h"
#include "main/desktop_proxy.h"
#include "main/run_app.h"
#include "platform/command_line.h"
#include "platform/environment.h"
#include "platform/program_file.h"
#include "platform/terminal.h"
#include "settings/config.h"
#include "stapelo/stapelo_hand_off.h"
#include "stick/drives.h"
#include "stick/eject.h"
#include "stick/stick_command.h"
#include "util/start_marks.h"

int main(int argc, char** argv) {
  using namespace pultwacht;
  // Before anything is written: on Windows the streams reach the console only from here on.
  ConsoleStreams streams;
  const std::vector<std::string> words = commandLineArgs(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& w : words) pointers.push_back(w.c_str());
  const Args args = parseArgs(static_cast<int>(pointers.size()), pointers.data());
  // The hidden helper that answers the desktop's proxy for the program itself, before
  // anything else is set up: it loads what the main process must not.
  if (args.DesktopProxy) return answerDesktopProxy(args.ProxyOrigins, stdout);
  const Environment env = processEnvironment(desktopProxyResolver);
  if (env.BenchMarks) enableStartMarks();
  startMark("main");
  const std::unique_ptr<DriveLister> drives = newDriveLister(env.TestSticks);
  const std::unique_ptr<StickEjector> ejector = newStickEjector(env.TestSticks, env.SystemBus);
  const InstallPlace place = installPlace(env.Dirs);
  // --uninstall comes first of all, from any folder, and nothing else runs with it.
  if (args.Uninstall)
    return runUninstallCommand(place, desktopPrompts(stdin, stdout, stderr, askerFor(env)), stderr);
  if (args.Sticks) return runSticksCommand(*drives, args.Format, stdout);
  if (args.Check || args.Download || !args.ToStick.empty()) {
    std::unique_ptr<Config> cfg = Config::load(configPlace(env.Dirs.Config, env.Dirs.Home));
    App app(env, *cfg);
    app.setHandOff(std::make_shared<StapeloHandOff>(stapeloPlace(env)));
    if (args.Check) return runCheckCommand(app, args.Format, stdout, stderr);
    if (args.Download) return runDownloadCommand(app, args.Keys, stdout, stderr);
    return runToStickCommand(app, *drives, args.ToStick, stdout, stderr, progressStyleFor(stdout),
                             args.Eject ? ejector.get() : nullptr);
  }
  // Started from anywhere but its install folder, the program offers to install itself,
  // even when started with --autostart; --portable runs the application from where it is.
  const Expected<std::string> self = runningProgramFile();
  if (!runsAsApplication(self, place, args.Portable ? Portable::Yes : Portable::No))
    return runSetup(env, place, runningInstallSource(self),
                    args.Automation ? AutomationMode::On : AutomationMode::Off);
  return runApp(env, *drives, *ejector, args, place);
}
