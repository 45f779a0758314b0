/*
 * Runs one check in the terminal and prints the result as a table or as indented JSON.
 * runCheckCommand gets its view from checkThroughEvents, which listens for the end event while the
 * check runs and turns it into a return value; renderViewTable then builds the whole table as one
 * string. A failed check writes only to err, so out stays empty.
 */
#include "app/cli.h"

#include <fmt/format.h>

#include "app/version.h"
#include "util/text.h"

namespace pultwacht {
namespace {

const char* stateText(PkgState state) {
  switch (state) {
    case PkgState::New:
      return "neu";
    case PkgState::Current:
      return "aktuell";
    case PkgState::Gone:
      return "geladen, Datei fehlt";
    case PkgState::Missing:
      return "nicht auf der Seite";
  }
  // Reached only by a value outside the enumerators; without a default label the compiler can
  // still warn when a new state has no text.
  return "?";
}

}  // namespace

std::string renderViewTable(const View& view) {
  std::string out;
  out += fmt::format("Aktuelle Version: {}\n", view.Version.empty() ? "–" : view.Version);
  out += fmt::format("Zuletzt geprüft:  {}\n", view.CheckedAt.empty() ? "–" : view.CheckedAt);
  out += fmt::format("Download-Ordner:  {}\n", view.DownloadDir);
  if (!view.Notice.empty()) out += fmt::format("Hinweis:          {}\n", view.Notice);
  if (view.Packages.empty()) {
    out += "\nKeine Pakete aktiviert.\n";
    return out;
  }
  // The name column starts at its heading's width and grows to the widest name.
  size_t nameWidth = displayWidth("Paket");
  for (const PkgView& p : view.Packages) nameWidth = std::max(nameWidth, displayWidth(p.Name));
  // The longest text stateText returns, so a longer new one must be used here too.
  const size_t stateWidth = displayWidth("geladen, Datei fehlt");
  out += "\n" + padRight("Paket", nameWidth) + "  " + padRight("Stand", stateWidth) + "  " +
         padRight("Geladen", 10) + "  Datei\n";
  for (const PkgView& p : view.Packages) {
    out += padRight(p.Name, nameWidth) + "  " + padRight(stateText(p.State), stateWidth) + "  " +
           padRight(p.Have.empty() ? "–" : p.Have, 10) + "  " + (p.File.empty() ? "–" : p.File) + "\n";
  }
  if (view.NewCount == 1)
    out += "\n1 Paket ist neu.\n";
  else if (view.NewCount > 1)
    out += fmt::format("\n{} Pakete sind neu.\n", view.NewCount);
  else
    out += "\nSie sind auf dem aktuellen Stand.\n";
  return out;
}

Expected<View> checkThroughEvents(App& app) {
  // Outlives the subscription whose callback writes to it. The block ends that subscription before
  // outcome is read, and outcome stays empty if check() returns without a CheckEnded.
  std::optional<CheckEnded> outcome;
  {
    EventHub::Subscription sub = app.subscribe([&](const Event& e) {
      if (auto* ended = std::get_if<CheckEnded>(&e)) outcome = *ended;
    });
    app.check();
  }
  if (!outcome) return fail(ErrorKind::Generic, "Die Prüfung hat kein Ergebnis geliefert.");
  if (!outcome->Ok) return fail(ErrorKind::Generic, outcome->Error);
  return *outcome->Ok;
}

int runCheckCommand(App& app, OutputFormat format, std::FILE* out, std::FILE* err) {
  Expected<View> view = checkThroughEvents(app);
  if (!view) {
    fmt::print(err, "{}\n", view.error().Message);
    return 1;
  }
  if (format == OutputFormat::AsJson) {
    fmt::print(out, "{}\n", toJsonText(toJson(*view), 2));
  } else {
    fmt::print(out, "Pultwacht {}\n", kAppVersion);
    fmt::print(out, "{}", renderViewTable(*view));
  }
  return 0;
}

}  // namespace pultwacht
