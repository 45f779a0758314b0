// Entry point: decides between the command-line front end and the window.
#include <cstdio>

#include <fmt/format.h>

#include "app/app.h"
#include "app/args.h"
#include "app/cli.h"
#include "settings/config.h"

int main(int argc, char** argv) {
  using namespace pultwacht;
  Args args = parseArgs(argc, argv);
  if (args.Check) {
    std::unique_ptr<Config> cfg = loadConfig();
    App app(*cfg);
    return runCheckCommand(app, args.Format, stdout, stderr);
  }
  fmt::print(stderr,
             "Aufruf: pultwacht --check [--json]\n"
             "Das Fenster ist in diesem Stand noch nicht eingebaut.\n");
  return 1;
}
