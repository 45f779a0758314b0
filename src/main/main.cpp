// Entry point: works out the environment once, then runs the command-line front end or
// the window.
#include <cstdio>

#include "app/app.h"
#include "app/cli.h"
#include "download/download_command.h"
#include "main/args.h"
#include "main/run_app.h"
#include "platform/environment.h"
#include "settings/config.h"
#include "stapelo/stapelo_hand_off.h"
#include "stick/drives.h"
#include "stick/stick_command.h"

int main(int argc, char** argv) {
  using namespace pultwacht;
  const Args args = parseArgs(argc, argv);
  const Environment env = processEnvironment();
  const std::unique_ptr<DriveLister> drives = newDriveLister(env.TestSticks);
  // --uninstall comes first of all, from any folder; the install feature adds it here.
  if (args.Sticks) return runSticksCommand(*drives, args.Format, stdout);
  if (args.Check || args.Download || !args.ToStick.empty()) {
    std::unique_ptr<Config> cfg = Config::load(configPlace(env.Dirs.Config, env.Dirs.Home));
    App app(env, *cfg);
    app.setHandOff(std::make_shared<StapeloHandOff>(app, stapeloPlace(env)));
    if (args.Check) return runCheckCommand(app, args.Format, stdout, stderr);
    if (args.Download) return runDownloadCommand(app, args.Keys, stdout, stderr);
    return runToStickCommand(app, *drives, args.ToStick, stdout, stderr, progressStyleFor(stdout));
  }
  // The setup choice (install from anywhere but the install folder) comes here with the
  // install feature; until then the program runs as the application from any folder.
  return runApp(env, *drives, args);
}
