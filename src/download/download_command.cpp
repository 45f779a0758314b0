#include "download/download_command.h"

#include <optional>

#include <fmt/format.h>

#include "app/cli.h"
#include "app/view.h"
#include "download/jobs.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "release/catalog.h"

namespace pultwacht {
namespace {

// "123,4 MiB": German decimal comma.
std::string mebibytes(int64_t bytes) {
  std::string s = fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// Picks the packages to fetch and says why when the request cannot be met.
Expected<std::vector<std::string>> chooseKeys(App& app, const std::vector<std::string>& keys) {
  std::shared_ptr<const Result> res = app.result();
  if (!res) return fail(ErrorKind::InvalidInput, kNoResultMessage);
  if (keys.empty()) {
    std::vector<std::string> fresh;
    for (const PkgView& row : app.view().Packages)
      if (row.State == "new") fresh.push_back(row.Key);
    return fresh;
  }
  for (const std::string& key : keys) {
    const Pkg* pkg = findPkg(key);
    if (!pkg) return fail(ErrorKind::InvalidInput, fmt::format("Unbekanntes Paket: {}", key));
    if (!res->Files.count(key))
      return fail(ErrorKind::NotFound,
                  fmt::format("{}: Version {} steht nicht auf der Download-Seite.", pkg->Name, res->Version));
  }
  return keys;
}

}  // namespace

std::string renderProgress(int64_t done, int64_t total, ProgressStyle style) {
  if (total <= 0) return fmt::format("  {} geladen", mebibytes(done));
  int64_t percent = std::min<int64_t>(100, done * 100 / total);
  if (style == ProgressStyle::Lines)
    return fmt::format("  {} von {} ({} %)", mebibytes(done), mebibytes(total), percent);
  constexpr int kWidth = 30;
  int filled = static_cast<int>(percent * kWidth / 100);
  return fmt::format("  [{}{}] {:3} %  {} von {}", std::string(static_cast<size_t>(filled), '#'),
                     std::string(static_cast<size_t>(kWidth - filled), '-'), percent, mebibytes(done),
                     mebibytes(total));
}

int runDownloadCommand(App& app, const std::vector<std::string>& keys, std::FILE* out, std::FILE* err) {
  return runDownloadCommand(app, keys, out, err, isTerminal(out) ? ProgressStyle::Bar : ProgressStyle::Lines);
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
  if (chosen->empty()) {
    fmt::print(out, "Sie sind auf dem aktuellen Stand.\n");
    return 0;
  }

  // Events arrive on the job's thread; printing happens there, one event at a time.
  std::optional<JobsEnded> outcome;
  std::vector<std::string> warnings;
  bool barOpen = false;  // a bar line waits for its line feed
  auto closeBar = [&] {
    if (barOpen) fmt::print(out, "\n");
    barOpen = false;
  };
  auto onEvent = [&](const Event& event) {
    if (auto* job = std::get_if<JobStarted>(&event)) {
      closeBar();
      fmt::print(out, "[{}/{}] {}\n", job->Index, job->Count, job->Name);
    } else if (auto* p = std::get_if<JobProgress>(&event)) {
      std::string line = renderProgress(p->Done, p->Total, style);
      if (style == ProgressStyle::Bar) {
        // Clear to the end of the line: the new text may be shorter than the old.
        fmt::print(out, "\r{}\x1b[K", line);
        barOpen = true;
      } else {
        fmt::print(out, "{}\n", line);
      }
    } else if (auto* saved = std::get_if<RecordNotSaved>(&event)) {
      warnings.push_back(saved->Message);
    } else if (auto* done = std::get_if<JobsEnded>(&event)) {
      closeBar();
      outcome = *done;
    }
    std::fflush(out);
  };

  {
    EventHub::Subscription sub = app.subscribe(onEvent);
    // Ctrl-C cancels like "Abbrechen": the job removes its .part and ends.
    InterruptWatch interrupt([&app] { app.jobs().cancel(); });
    Status started = download(app, *chosen);
    if (!started) {
      fmt::print(err, "{}\n", started.error().Message);
      return 1;
    }
    app.jobs().wait();
    if (interrupt.interrupted()) {
      closeBar();
      fmt::print(err, "{}\n", kJobCancelledMessage);
      return 130;
    }
  }

  if (outcome && !outcome->Errors.empty()) {
    for (const std::string& e : outcome->Errors) fmt::print(err, "{}\n", e);
    return 1;
  }
  fmt::print(out, "Fertig. Gespeichert in {}\n", app.config().snapshot().DownloadDir);
  // The files are there, but the next start would offer them again as new: not a success.
  for (const std::string& w : warnings)
    fmt::print(err, "Warnung: Die geladene Version konnte nicht vermerkt werden: {}\n", w);
  return warnings.empty() ? 0 : 1;
}

}  // namespace pultwacht
