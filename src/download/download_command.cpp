#include "download/download_command.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/cli.h"
#include "app/view.h"
#include "download/jobs.h"
#include "download/terminal.h"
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
  Expected<Json> checked = checkThroughEvents(app);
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

  std::mutex mu;
  std::condition_variable ended;
  std::optional<Json> outcome;
  bool barOpen = false;  // a bar line waits for its line feed
  auto closeBar = [&] {
    if (barOpen) fmt::print(out, "\n");
    barOpen = false;
  };
  app.setEmitter([&](const std::string& event, const Json& payload) {
    std::lock_guard lock(mu);
    if (event == "onJob") {
      closeBar();
      fmt::print(out, "[{}/{}] {}\n", payload.value("index", 0), payload.value("count", 0),
                 payload.value("name", std::string()));
    } else if (event == "onProgress") {
      std::string line =
          renderProgress(payload.value("done", int64_t{0}), payload.value("total", int64_t{-1}), style);
      if (style == ProgressStyle::Bar) {
        // Clear to the end of the line: the new text may be shorter than the old.
        fmt::print(out, "\r{}\x1b[K", line);
        barOpen = true;
      } else {
        fmt::print(out, "{}\n", line);
      }
    } else if (event == "onDone") {
      closeBar();
      outcome = payload;
      ended.notify_all();
    }
    std::fflush(out);
  });

  Status started = download(app, *chosen);
  if (!started) {
    app.setEmitter(nullptr);
    fmt::print(err, "{}\n", started.error().Message);
    return 1;
  }
  {
    std::unique_lock lock(mu);
    ended.wait(lock, [&] { return outcome.has_value(); });
  }
  // onDone comes before the job lets go of the App; wait for that so nothing of the job
  // outlives this function.
  while (app.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  app.setEmitter(nullptr);

  const Json& errors = (*outcome)["errors"];
  if (errors.is_array() && !errors.empty()) {
    for (const Json& e : errors) fmt::print(err, "{}\n", e.get<std::string>());
    return 1;
  }
  fmt::print(out, "Fertig. Gespeichert in {}\n", app.cfg.Copy().DownloadDir);
  return 0;
}

}  // namespace pultwacht
