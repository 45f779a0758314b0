// Entry point: decides between the command-line front end and the window.
#include <cstdio>

#include <fmt/format.h>

#include "app/app.h"
#include "app/args.h"
#include "app/cli.h"
#include "app/run_app.h"
#include "download/download_command.h"
#include "settings/config.h"

int main(int argc, char** argv) {
  using namespace pultwacht;
  Args args = parseArgs(argc, argv);
  // --uninstall comes first of all, from any folder; the install feature adds it here.
  if (args.Check) {
    std::unique_ptr<Config> cfg = loadConfig();
    App app(*cfg);
    return runCheckCommand(app, args.Format, stdout, stderr);
  }
  if (args.Download) {
    std::unique_ptr<Config> cfg = loadConfig();
    App app(*cfg);
    return runDownloadCommand(app, args.Keys, stdout, stderr);
  }
  // The setup choice (install from anywhere but the install folder) comes here with the
  // install feature; until then the program runs as the application from any folder.
  return runApp(args);
}
