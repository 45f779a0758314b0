#include "stick/stick_command.h"

#include <fmt/format.h>

#include "platform/wording.h"
#include "stick/stick_events.h"
#include "stick/stick_job.h"

namespace pultwacht {
namespace {

constexpr std::string_view kEjectHint = "Bitte vorher in Windows „Auswerfen“ wählen.";

// The text in this platform's wording, where the platform has its own.
std::string_view inPlatformWording(std::string_view text) {
  for (const Wording& w : platformWordings())
    if (w.Windows == text) return w.Here;
  return text;
}

// "14,9 GB": German decimal comma, as the stick dialog shows sizes.
std::string gigabytes(int64_t bytes) {
  std::string s = fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

}  // namespace

void printOnTerminal(const StickStep& e, JobPrinter& printer) {
  if (e.Step == "flush")
    printer.line(fmt::format("Schreibe die Daten auf {} …", e.Stick));
  else
    printer.line(fmt::format("Entpacke auf {} …", e.Stick));
}

void printOnTerminal(const StickProgress& e, JobPrinter& printer) {
  printer.progress(e.Done, e.Total);
}

void printOnTerminal(const StickEnded& e, JobPrinter& printer) {
  printer.ended(e.Errors, e.Completion);
}

std::string renderSticksTable(const std::vector<Drive>& sticks) {
  if (sticks.empty()) return "Kein USB-Stick gefunden.\n";
  size_t nameWidth = 4, rootWidth = 4;
  for (const Drive& d : sticks) {
    nameWidth = std::max(nameWidth, d.Name.size());
    rootWidth = std::max(rootWidth, d.Root.size());
  }
  std::string out = fmt::format("{:<{}}  {:<{}}  {:>10}  {:>10}\n", "Name", nameWidth, "Pfad", rootWidth,
                                "Größe", 10, "Frei", 10);
  for (const Drive& d : sticks)
    out += fmt::format("{:<{}}  {:<{}}  {:>10}  {:>10}\n", d.Name, nameWidth, d.Root, rootWidth,
                       gigabytes(d.Size), gigabytes(d.Free));
  return out;
}

int runSticksCommand(const DriveLister& drives, OutputFormat format, std::FILE* out) {
  std::vector<Drive> sticks = drives.listSticks();
  if (format == OutputFormat::AsJson) {
    Json list = Json::array();
    for (const Drive& d : sticks) list.push_back(toJson(d));
    fmt::print(out, "{}\n", toJsonText(list, 2));
  } else {
    fmt::print(out, "{}", renderSticksTable(sticks));
  }
  return 0;
}

int runToStickCommand(App& app, const DriveLister& drives, const std::string& root, std::FILE* out,
                      std::FILE* err, ProgressStyle style) {
  Expected<View> checked = checkThroughEvents(app);
  if (!checked) {
    fmt::print(err, "{}\n", checked.error().Message);
    return 1;
  }
  JobOutcome outcome = followJob(
      app, [&] { return toStick(app, drives, root); }, out, style);
  if (outcome.Completion) {
    fmt::print(out, "{}\n", *outcome.Completion);
    fmt::print(out, "Der Stick kann jetzt abgezogen werden. {}\n", inPlatformWording(kEjectHint));
  }
  return reportOutcome(outcome, err);
}

}  // namespace pultwacht
