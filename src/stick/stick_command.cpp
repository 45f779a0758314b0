#include "stick/stick_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/wording.h"
#include "stick/stick_events.h"
#include "stick/stick_job.h"
#include "util/text.h"

namespace pultwacht {
namespace {

constexpr std::string_view kEjectHint = "Bitte vorher in Windows „Auswerfen“ wählen.";

// The text in this platform's wording, where the platform has its own.
std::string_view inPlatformWording(std::string_view text) {
  for (const Wording& w : platformWordings())
    if (w.Windows == text) return w.Here;
  return text;
}

// "14,9 GB" or "16 GB": binary gigabytes (2^30 bytes) rounded to one decimal, the decimal
// comma, the tenth left out when it is 0 and the thousands grouped by a point — exactly
// as the stick dialog shows a drive, so the terminal and the page name the same figure.
std::string gigabytes(int64_t bytes) {
  const double gib = static_cast<double>(std::max<int64_t>(bytes, 0)) / 1073741824.0;
  const auto tenths = static_cast<int64_t>(std::floor(gib * 10 + 0.5));
  std::string whole = std::to_string(tenths / 10);
  for (size_t i = whole.size(); i > 3; i -= 3) whole.insert(i - 3, ".");
  if (tenths % 10 != 0) whole += fmt::format(",{}", tenths % 10);
  return whole + " GB";
}

}  // namespace

void printOnTerminal(const StickStep& e, JobPrinter& printer) {
  if (e.Step == "flush")
    printer.line(fmt::format("Schreibe die Daten auf {} …", e.Stick));
  else if (e.Step == "check")
    printer.line(fmt::format("Prüfe die Daten auf {} …", e.Stick));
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
  // Widths in characters: a label or a path may hold umlauts.
  size_t nameWidth = displayWidth("Name"), rootWidth = displayWidth("Pfad"),
         sizeWidth = displayWidth("Größe"), freeWidth = displayWidth("Frei");
  for (const Drive& d : sticks) {
    nameWidth = std::max(nameWidth, displayWidth(d.Name));
    rootWidth = std::max(rootWidth, displayWidth(d.Root));
    sizeWidth = std::max(sizeWidth, displayWidth(gigabytes(d.Size)));
    freeWidth = std::max(freeWidth, displayWidth(gigabytes(d.Free)));
  }
  const auto line = [&](std::string_view name, std::string_view root, std::string_view size,
                        std::string_view free) {
    return padRight(name, nameWidth) + "  " + padRight(root, rootWidth) + "  " + padLeft(size, sizeWidth) +
           "  " + padLeft(free, freeWidth) + "\n";
  };
  std::string out = line("Name", "Pfad", "Größe", "Frei");
  for (const Drive& d : sticks) out += line(d.Name, d.Root, gigabytes(d.Size), gigabytes(d.Free));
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
                      std::FILE* err, ProgressStyle style, const StickEjector* ejectAfter) {
  Expected<View> checked = checkThroughEvents(app);
  if (!checked) {
    fmt::print(err, "{}\n", checked.error().Message);
    return 1;
  }
  JobOutcome outcome = followJob(
      app, [&] { return toStick(app, drives, root); }, out, style);
  if (outcome.Completion) {
    fmt::print(out, "{}\n", *outcome.Completion);
    if (!ejectAfter)
      fmt::print(out, "Der Stick kann jetzt abgezogen werden. {}\n", inPlatformWording(kEjectHint));
  }
  const int status = reportOutcome(outcome, err);
  // The software is on the stick (a failed hand-off to Stapelo does not change that): out
  // with it. After Ctrl-C nothing more is done.
  if (!ejectAfter || !outcome.Completion || outcome.End == JobEnd::Interrupted) return status;
  fmt::print(out, "Werfe den Stick aus …\n");
  std::fflush(out);
  if (Status ejected = ejectStick(drives, *ejectAfter, root); !ejected) {
    fmt::print(err, "{}\n", ejected.error().Message);
    return 1;
  }
  fmt::print(out, "{}\n", kEjectedMessage);
  return status;
}

}  // namespace pultwacht
