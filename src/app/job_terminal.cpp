#include "app/job_terminal.h"

#include <fmt/format.h>

#include "platform/interrupt.h"
#include "platform/terminal.h"

namespace pultwacht {
namespace {

// "123,4 MiB": German decimal comma.
std::string mebibytes(int64_t bytes) {
  std::string s = fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// Prints one job's events; lives on the command line's stack while the job runs. A
// feature's events print themselves through the JobPrinter face.
class Printer final : public JobPrinter {
 public:
  Printer(std::FILE* out, ProgressStyle style) : out_(out), style_(style) {}

  void operator()(const Event& event) {
    if (auto* job = std::get_if<JobStarted>(&event)) {
      line(fmt::format("[{}/{}] {}", job->Index, job->Count, job->Name));
    } else if (auto* p = std::get_if<JobProgress>(&event)) {
      progress(p->Done, p->Total);
    } else if (auto* saved = std::get_if<RecordNotSaved>(&event)) {
      outcome.Warnings.push_back(saved->Message);
    } else if (auto* done = std::get_if<JobsEnded>(&event)) {
      ended(done->Errors, std::nullopt);
    } else if (auto* feature = std::get_if<FeatureEvent>(&event)) {
      feature->print(*this);
    }
    std::fflush(out_);
  }

  void line(const std::string& text) override {
    closeBar();
    fmt::print(out_, "{}\n", text);
  }

  void progress(int64_t done, int64_t total) override {
    std::string text = renderProgress(done, total, style_);
    if (style_ == ProgressStyle::Bar) {
      // Clear to the end of the line: the new text may be shorter than the old.
      fmt::print(out_, "\r{}\x1b[K", text);
      barOpen_ = true;
    } else {
      fmt::print(out_, "{}\n", text);
    }
  }

  void ended(std::vector<std::string> errors, std::optional<std::string> completion) override {
    closeBar();
    outcome.Errors = std::move(errors);
    outcome.Completion = std::move(completion);
  }

  void closeBar() {
    if (barOpen_) fmt::print(out_, "\n");
    barOpen_ = false;
  }

  JobOutcome outcome;

 private:
  std::FILE* out_;
  ProgressStyle style_;
  bool barOpen_ = false;  // a bar line waits for its line feed
};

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

ProgressStyle progressStyleFor(std::FILE* out) {
  return isTerminal(out) ? ProgressStyle::Bar : ProgressStyle::Lines;
}

JobOutcome followJob(App& app, const std::function<Status()>& start, std::FILE* out, ProgressStyle style) {
  Printer printer(out, style);
  {
    EventHub::Subscription sub = app.subscribe([&printer](const Event& e) { printer(e); });
    // Ctrl-C cancels like "Abbrechen": the job cleans up after itself and ends.
    InterruptWatch interrupt([&app] { app.jobs().cancel(); });
    if (Status started = start(); !started) {
      JobOutcome refused;
      refused.End = JobEnd::NotStarted;
      refused.Errors = {started.error().Message};
      return refused;
    }
    app.jobs().wait();
    if (interrupt.interrupted()) printer.outcome.End = JobEnd::Interrupted;
  }
  printer.closeBar();
  return std::move(printer.outcome);
}

int reportOutcome(const JobOutcome& outcome, std::FILE* err) {
  if (outcome.End == JobEnd::Interrupted) {
    // The job's own words for the cancel ("Download abgebrochen.", "Abgebrochen. …").
    for (const std::string& e : outcome.Errors) fmt::print(err, "{}\n", e);
    // Ctrl-C during a step that cannot stop half-way (a copy handed to another tool) lets
    // the job finish: then nothing was cut short, and the user must not guess.
    if (outcome.Errors.empty()) {
      if (outcome.Completion) fmt::print(err, "{}\n", *outcome.Completion);
      fmt::print(err, "{}\n", kInterruptTooLateMessage);
    }
    return 130;
  }
  for (const std::string& e : outcome.Errors) fmt::print(err, "{}\n", e);
  // Files are there, but the next start would offer them again as new: no success.
  for (const std::string& w : outcome.Warnings)
    fmt::print(err, "Warnung: Die geladene Version konnte nicht vermerkt werden: {}\n", w);
  return outcome.Errors.empty() && outcome.Warnings.empty() ? 0 : 1;
}

}  // namespace pultwacht
