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

int main(int argc, char** argv) {
  using namespace pultwacht;
  const Args args = parseArgs(argc, argv);
  const Environment env = processEnvironment();
  // --uninstall comes first of all, from any folder; the install feature adds it here.
  if (args.Check || args.Download) {
    std::unique_ptr<Config> cfg = Config::load(configPlace(env.Dirs.Config, env.Dirs.Home));
    App app(env, *cfg);
    if (args.Check) return runCheckCommand(app, args.Format, stdout, stderr);
    return runDownloadCommand(app, args.Keys, stdout, stderr);
  }
  // The setup choice (install from anywhere but the install folder) comes here with the
  // install feature; until then the program runs as the application from any folder.
  return runApp(env, args);
}
