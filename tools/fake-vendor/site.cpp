/*
 * Routes each request by method and path and answers it from the options, the catalogue and the
 * shared Faults and Counters. Page and file requests follow one order: count, take the matching
 * fault, log, build the Response, then let respond send it with the fault applied. A forced
 * download first turns its token into a file name and then shares serveFile with direct requests.
 * Control requests and simple answers never ask for a fault, so faults can still be changed and
 * counters read while downloads fail.
 */
#include "site.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "codec.h"
#include "names.h"
#include "page.h"
#include "token.h"

namespace pultwacht::fakevendor {

namespace {

constexpr uint64_t kDefaultDocumentSize = 48 * 1024;

std::string contentTypeFor(std::string_view name) {
  if (endsWithNoCase(name, ".zip")) return "application/zip";
  if (endsWithNoCase(name, ".pdf")) return "application/pdf";
  return "application/octet-stream";
}

// Quotes a file name for Content-Disposition; nothing a header could break on survives.
std::string quotedFileName(std::string_view name) {
  std::string out = "\"";
  // Control characters are dropped, so a line break in a name cannot end the header line. The cast
  // keeps bytes from 0x80 up, such as those of an umlaut in UTF-8, which a signed char would make
  // negative.
  for (char c : name) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
      out += c;
    }
  }
  return out + "\"";
}

// Splits first and decodes afterwards, so an encoded & or = stays part of its value: a=x%26y gives
// one parameter with the value x&y.
std::vector<std::pair<std::string, std::string>> decodedParams(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> params;
  for (const auto& [name, value] : splitQuery(query)) {
    params.emplace_back(percentDecode(name, PlusMeans::Blank), percentDecode(value, PlusMeans::Blank));
  }
  return params;
}

std::string jsonError(std::string_view message) {
  return nlohmann::json{{"ok", false}, {"error", message}}.dump() + "\n";
}

}  // namespace

Site::Site(Options options, std::string ownHost) : Opts(std::move(options)), OwnHost(std::move(ownHost)) {}

AfterResponse Site::handle(Connection& conn, const Request& request) {
  if (request.Method != "GET") {
    Response r =
        textResponse(405, "text/html; charset=utf-8", renderErrorPage(405, "Nur GET wird unterstützt."));
    r.Headers.emplace_back("Allow", "GET");
    return serveSimple(conn, request, RequestKind::Other, std::move(r));
  }
  const std::string& path = request.Path;
  if (path == "/_fault") return serveFaultControl(conn, request);
  if (path == "/_stats") return serveStats(conn, request);
  if (path == kPagePath) return servePage(conn, request);
  // TYPO3 answers its eID requests on the site root and on index.php alike.
  if ((path == "/" || path == "/index.php") && !request.Query.empty()) return serveForced(conn, request);
  if (path.starts_with("/fileadmin/")) {
    // A plus in a path is a plain character, unlike in a query. No list of known files is
    // consulted, so a name missing from the catalogue is served too; only an empty name falls
    // through to the 404.
    const std::string name = percentDecode(baseName(path), PlusMeans::Plus);
    if (!name.empty()) return serveFile(conn, request, RequestKind::Direct, name);
  }
  if (path == kPagePath.substr(0, kPagePath.size() - 1)) {
    Response r = textResponse(301, "text/html; charset=utf-8", "");
    r.Headers.emplace_back("Location", std::string(kPagePath));
    return serveSimple(conn, request, RequestKind::Other, std::move(r));
  }
  // The root arrives here only without a query, since one with a query has gone to serveForced
  // above; /index.php without a query ends in the 404.
  if (path == "/" || path == "/de/") {
    return serveSimple(conn, request, RequestKind::Other,
                       textResponse(200, "text/html; charset=utf-8", renderHomePage()));
  }
  return serveSimple(conn, request, RequestKind::Other,
                     textResponse(404, "text/html; charset=utf-8",
                                  renderErrorPage(404, "Die angeforderte Seite wurde nicht gefunden.")));
}

AfterResponse Site::serveSimple(Connection& conn, const Request& request, RequestKind kind,
                                Response response) {
  Counters.countRequest(kind, "");
  log(request, kind, "", std::nullopt);
  return respond(conn, request, response, std::nullopt, Counters);
}

std::expected<Catalog, std::string> Site::currentCatalog() const {
  if (Opts.CatalogFile) return loadCatalog(*Opts.CatalogFile);
  return defaultCatalog();
}

uint64_t Site::sizeFor(std::string_view name, const Catalog* catalog) const {
  if (const auto it = Opts.Sizes.find(name); it != Opts.Sizes.end()) return it->second;
  if (catalog) {
    if (const auto size = catalog->sizeOf(name)) return *size;
  }
  return endsWithNoCase(name, ".zip") ? Opts.DefaultSize : kDefaultDocumentSize;
}

// The result ends up in the page's links, so a Host value with any character outside letters,
// digits, dot, hyphen, colon and square brackets is replaced by OwnHost. The brackets are there
// for IPv6 addresses.
std::string Site::hostFor(const Request& request) const {
  const auto host = request.header("host");
  if (!host || host->empty()) return OwnHost;
  for (char c : *host) {
    const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
                    c == '[' || c == ']';
    if (!ok) return OwnHost;
  }
  return *host;
}

void Site::log(const Request& request, RequestKind kind, std::string_view name,
               const std::optional<Fault>& fault) const {
  if (Opts.Log != RequestLog::On) return;
  std::string line =
      "fake-vendor: " + request.Method + " " + request.Target + " [" + std::string(requestKindName(kind));
  if (!name.empty()) line += " " + std::string(name);
  if (fault) line += ", Fehler " + std::string(faultKindName(fault->Kind));
  line += "]\n";
  std::fputs(line.c_str(), stderr);
}

AfterResponse Site::servePage(Connection& conn, const Request& request) {
  Counters.countRequest(RequestKind::Page, "");
  // Taken before the page is built; if the page file or the catalogue cannot be read, the 500 goes
  // out without the fault.
  const auto fault = Faults.take(kPageFaultName, RequestKind::Page);
  log(request, RequestKind::Page, "", fault);

  std::string html;
  if (Opts.PageFile) {
    // Read on each request, so an edited file shows without a restart. It is sent as it is, with
    // no host or sizes filled in.
    std::ifstream in(*Opts.PageFile, std::ios::binary);
    if (!in.is_open()) {
      return respond(
          conn, request,
          textResponse(500, "text/plain; charset=utf-8", "Seitendatei nicht lesbar: " + *Opts.PageFile),
          std::nullopt, Counters);
    }
    std::ostringstream text;
    text << in.rdbuf();
    html = text.str();
  } else {
    const auto catalog = currentCatalog();
    if (!catalog) {
      return respond(conn, request, textResponse(500, "text/plain; charset=utf-8", catalog.error() + "\n"),
                     std::nullopt, Counters);
    }
    html = renderDownloadPage(*catalog, hostFor(request),
                              [&](std::string_view name) { return sizeFor(name, &*catalog); });
  }
  Response r = textResponse(200, "text/html; charset=utf-8", std::move(html));
  r.Headers.emplace_back("Content-Language", "de");
  return respond(conn, request, r, fault, Counters);
}

AfterResponse Site::serveFile(Connection& conn, const Request& request, RequestKind kind,
                              const std::string& name) {
  Counters.countRequest(kind, name);
  const auto fault = Faults.take(name, kind);
  log(request, kind, name, fault);

  // A catalogue that fails to load does not stop the download: sizeFor then gets null and goes by
  // --size and the defaults, whereas the page answers 500.
  const auto catalog =
      Opts.CatalogFile ? loadCatalog(*Opts.CatalogFile) : std::expected<Catalog, std::string>();
  uint64_t size = sizeFor(name, catalog ? &*catalog : nullptr);
  // Must come before Files.get, so that body and Content-Length agree on the small size and
  // respond can treat the answer as a healthy one.
  if (fault && fault->Kind == FaultKind::Small) size = fault->Arg.value_or(50000);

  Response r;
  r.ContentType = contentTypeFor(name);
  r.Content = Files.get(name, size);
  r.Headers.emplace_back("Last-Modified", "Tue, 14 Nov 2023 12:00:00 GMT");
  if (kind == RequestKind::Forced) {
    r.Headers.emplace_back("Content-Disposition", "attachment; filename=" + quotedFileName(name));
    r.Headers.emplace_back("Content-Transfer-Encoding", "binary");
  }
  return respond(conn, request, r, fault, Counters);
}

AfterResponse Site::serveForced(Connection& conn, const Request& request) {
  const auto params = splitQuery(request.Query);
  bool forcedDownload = false;
  std::optional<std::string> token;
  // The last eID decides, but the first download parameter wins. Names are decoded before the
  // comparison, so download%5D matches as well; the token is handed to tokenFileName undecoded.
  for (const auto& [rawName, rawValue] : params) {
    const std::string name = percentDecode(rawName, PlusMeans::Blank);
    if (name == "eID") forcedDownload = percentDecode(rawValue, PlusMeans::Blank) == "csForceDownload";
    // The parameter may carry a prefix and a closing bracket: tx_x[download], download].
    if (!token && (name.ends_with("download") || name.ends_with("download]"))) token = rawValue;
  }
  if (!forcedDownload) {
    return serveSimple(conn, request, RequestKind::Other,
                       textResponse(404, "text/html; charset=utf-8",
                                    renderErrorPage(404, "Die angeforderte Seite wurde nicht gefunden.")));
  }
  const auto fileName = token ? tokenFileName(*token) : std::nullopt;
  if (!fileName) {
    // A missing token and an unreadable one are treated alike. serveSimple counts the request
    // itself; this count comes on top.
    Counters.countBadToken();
    return serveSimple(conn, request, RequestKind::Forced,
                       textResponse(404, "text/html; charset=utf-8",
                                    renderErrorPage(404, "Der Download-Link ist ungültig oder abgelaufen.")));
  }
  return serveFile(conn, request, RequestKind::Forced, *fileName);
}

AfterResponse Site::serveFaultControl(Connection& conn, const Request& request) {
  Counters.countRequest(RequestKind::Control, "");
  log(request, RequestKind::Control, "", std::nullopt);
  const auto command = parseFaultCommand(decodedParams(request.Query));
  if (!command) {
    return respond(conn, request, textResponse(400, "application/json", jsonError(command.error())),
                   std::nullopt, Counters);
  }
  // Applied before the list is read, so the answer shows the faults as they stand after the
  // command. A command that does not parse has already left with a 400 and changed nothing.
  Faults.apply(*command);
  nlohmann::ordered_json doc = {{"ok", true}, {"faults", nlohmann::ordered_json::array()}};
  for (const auto& f : Faults.list()) {
    nlohmann::ordered_json item = {
        {"name", f.Name}, {"where", faultWhereName(f.Where)}, {"kind", faultKindName(f.Kind)}};
    if (f.Arg) item["arg"] = *f.Arg;
    if (!f.To.empty()) item["to"] = f.To;
    if (f.Times) item["times"] = *f.Times;
    doc["faults"].push_back(item);
  }
  return respond(conn, request, textResponse(200, "application/json", doc.dump(2) + "\n"), std::nullopt,
                 Counters);
}

AfterResponse Site::serveStats(Connection& conn, const Request& request) {
  // Counted before the reading, so the answer includes this request; respond counts the bytes of
  // the answer afterwards, so they show up in the next one.
  Counters.countRequest(RequestKind::Control, "");
  bool reset = false;
  for (const auto& [name, value] : decodedParams(request.Query)) {
    // Any value but 0 asks for a reset, an empty one included; if the parameter is repeated, the
    // last one counts.
    if (name == "reset") reset = value != "0";
  }
  return respond(conn, request,
                 textResponse(200, "application/json",
                              Counters.json(reset ? ResetAfterReading::Yes : ResetAfterReading::No)),
                 std::nullopt, Counters);
}

}  // namespace pultwacht::fakevendor
