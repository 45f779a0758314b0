/*
 * Runs a download from the terminal in three stages: a check for current versions, the choice of
 * packages, and a job that is followed until it ends. The order matters, because the choice reads
 * the result and the view that the app holds after the check. A failure in the first two stages
 * prints one message to `err` and returns 1, while the job's outcome decides the exit status at
 * the end. The terminal line for a resumed download is made here too.
 */
#include "download/download_command.h"

#include <optional>

#include <fmt/format.h>

#include "app/cli.h"
#include "app/job_terminal.h"
#include "app/view.h"
#include "download/download_events.h"
#include "download/jobs.h"
#include "release/catalog.h"
#include "util/text.h"

namespace pultwacht {
namespace {

// Picks the packages to fetch and says why when the request cannot be met.
Expected<std::vector<std::string>> chooseKeys(App& app, const std::vector<std::string>& keys) {
  std::shared_ptr<const CheckResult> res = app.result();
  if (!res) return fail(ErrorKind::InvalidInput, kNoResultMessage);
  if (keys.empty()) {
    std::vector<std::string> fresh;
    for (const PkgView& row : app.view().Packages)
      if (row.State == PkgState::New) fresh.push_back(row.Key);
    return fresh;
  }
  // One bad key turns down the whole request, so no file is fetched when only some of the keys are
  // valid.
  for (const std::string& key : keys) {
    const Package* pkg = findPkg(key);
    if (!pkg) return fail(ErrorKind::InvalidInput, fmt::format("Unbekanntes Paket: {}", key));
    if (!res->Files.count(key))
      return fail(ErrorKind::NotFound,
                  fmt::format("{}: Version {} steht nicht auf der Download-Seite.", pkg->Name, res->Version));
  }
  return keys;
}

}  // namespace

std::string resumeLine(int64_t from, int64_t total) {
  return fmt::format("  Wird fortgesetzt ab {} von {} …", sizeText(from), sizeText(total));
}

void printOnTerminal(const DownloadResumed& e, JobPrinter& printer) {
  printer.line(resumeLine(e.From, e.Total));
}

int runDownloadCommand(App& app, const std::vector<std::string>& keys, std::FILE* out, std::FILE* err) {
  return runDownloadCommand(app, keys, out, err, progressStyleFor(out));
}

int runDownloadCommand(App& app, const std::vector<std::string>& keys, std::FILE* out, std::FILE* err,
                       ProgressStyle style) {
  Expected<View> checked = checkThroughEvents(app);
  if (!checked) {
    fmt::print(err, "{}\n", checked.error().Message);
    return 1;
  }

  Expected<std::vector<std::string>> chosen = chooseKeys(app, keys);
  if (!chosen) {
    fmt::print(err, "{}\n", chosen.error().Message);
    return 1;
  }
  // Only a request without keys can be empty here, since named keys are returned unchanged.
  if (chosen->empty()) {
    fmt::print(out, "Sie sind auf dem aktuellen Stand.\n");
    return 0;
  }

  JobOutcome outcome = followJob(
      app, [&] { return download(app, *chosen); }, out, style);
  // The folder is named even when reportOutcome() still finds a reason for a non-zero status.
  if (outcome.End == JobEnd::Finished && outcome.Errors.empty())
    fmt::print(out, "Fertig. Gespeichert in {}\n", app.config().snapshot().DownloadDir);
  return reportOutcome(outcome, err);
}

}  // namespace pultwacht
