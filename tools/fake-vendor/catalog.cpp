/*
 * Supplies the list of files the fake vendor offers, either built in or read from a JSON file.
 * loadCatalog reads the file and passes its text to parseCatalog, which goes through parseList and
 * parseEntry for each list; the first problem ends the parsing and comes back as a German message.
 * Nothing unknown is skipped, so a misspelt key is reported instead of quietly changing a test.
 */
#include "catalog.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "names.h"

namespace pultwacht::fakevendor {

namespace {

using nlohmann::json;

CatalogEntry plain(std::string name) {
  return CatalogEntry{std::move(name), {}, {}, {}, {}};
}

// An entry is either a bare name or an object with "name" and optional "form", "url", "token" and
// "size".
std::expected<CatalogEntry, std::string> parseEntry(const json& item) {
  if (item.is_string()) return plain(item.get<std::string>());
  if (!item.is_object()) return std::unexpected("Eintrag ist weder Text noch Objekt: " + item.dump());
  // The check for presence must come first: on a const json object, [] with a missing key is
  // undefined behaviour.
  if (!item.contains("name") || !item["name"].is_string()) {
    return std::unexpected("Eintrag ohne \"name\": " + item.dump());
  }
  CatalogEntry entry = plain(item["name"].get<std::string>());
  for (const auto& [key, value] : item.items()) {
    if (key == "name") continue;
    if (key == "form") {
      // A value that is not text is treated like an unknown form, so "form": 3 is refused as well.
      const auto form = value.is_string() ? parseLinkForm(value.get<std::string>()) : std::nullopt;
      if (!form) return std::unexpected("unbekannte Link-Form: " + value.dump());
      entry.Form = form;
    } else if (key == "url" && value.is_string()) {
      entry.Url = value.get<std::string>();
    } else if (key == "token" && value.is_string()) {
      entry.Token = value.get<std::string>();
    } else if (key == "size" && value.is_number_unsigned()) {
      entry.Size = value.get<uint64_t>();
    } else {
      return std::unexpected("unbekannter oder falsch getypter Schlüssel \"" + key + "\" in " + item.dump());
    }
  }
  return entry;
}

std::expected<std::vector<CatalogEntry>, std::string> parseList(const json& doc, const char* key) {
  std::vector<CatalogEntry> out;
  // A list that is left out is empty, not an error.
  if (!doc.contains(key)) return out;
  if (!doc[key].is_array()) return std::unexpected(std::string("\"") + key + "\" ist keine Liste");
  for (const auto& item : doc[key]) {
    auto entry = parseEntry(item);
    if (!entry) return std::unexpected(entry.error());
    out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace

std::optional<uint64_t> Catalog::sizeOf(std::string_view name) const {
  for (const auto* list : {&Files, &Extra}) {
    for (const auto& e : *list) {
      // An entry without a size does not end the search: if the name stands in Files without one
      // and in Extra with one, the latter counts. Files is searched first, so its size wins where
      // both have one.
      if (e.Name == name && e.Size) return e.Size;
    }
  }
  return std::nullopt;
}

Catalog defaultCatalog() {
  Catalog c;
  const std::vector<std::string> allVersions = {"2.2.1.1", "2.1.1.2", "2.0.2.0"};
  const std::vector<std::string> vizVersions = {"2.1.1.2", "2.0.2.0"};
  for (size_t pkg = 0; pkg < packagePatterns().size(); ++pkg) {
    // The numbers here and below are positions in packagePatterns(), so reordering the patterns
    // moves the documents and the shorter version list to other packages. With five patterns this
    // gives 4 * 3 + 2 = 14 archives.
    const auto& versions = pkg == 4 ? vizVersions : allVersions;
    for (size_t i = 0; i < versions.size(); ++i) {
      c.Files.push_back(plain(packageFileName(pkg, versions[i])));
      // Documents sit beside the archives, as on the real page.
      if (pkg == 0) c.Files.push_back(plain("grandMA3_release_notes_v" + versions[i] + "_de.pdf"));
      // i == 0 adds the document once per package, beside its first version, instead of once for
      // each version.
      if (pkg == 1 && i == 0) c.Files.push_back(plain("grandMA3_onPC_installationsanleitung_de.pdf"));
      if (pkg == 3 && i == 0) c.Files.push_back(plain("grandMA3_onPC_macOS_hinweise_de.pdf"));
      if (pkg == 4 && i == 0) c.Files.push_back(plain("grandMA3_viz-key_kurzanleitung_de.pdf"));
    }
  }
  c.Extra = {plain("grandMA3_bedienungsanleitung_v2.2_de.pdf"), plain("grandMA3_quick_start_guide_de.pdf"),
             plain("grandMA3_update_tool_setup.exe")};
  return c;
}

std::expected<Catalog, std::string> parseCatalog(std::string_view text) {
  // Without exceptions a syntax error comes back as a discarded value, which has to be checked
  // before anything else is asked of `doc`.
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::unexpected("Katalog ist kein gültiges JSON");
  if (!doc.is_object()) return std::unexpected("Katalog muss ein JSON-Objekt sein");
  for (const auto& [key, value] : doc.items()) {
    if (key != "files" && key != "extra" && key != "html") {
      return std::unexpected("unbekannter Schlüssel im Katalog: " + key);
    }
  }
  Catalog c;
  // "{}" is valid and gives an empty catalog; the built-in entries are not filled in.
  auto files = parseList(doc, "files");
  if (!files) return std::unexpected(files.error());
  auto extra = parseList(doc, "extra");
  if (!extra) return std::unexpected(extra.error());
  c.Files = std::move(*files);
  c.Extra = std::move(*extra);
  if (doc.contains("html")) {
    if (!doc["html"].is_string()) return std::unexpected("\"html\" muss Text sein");
    c.Html = doc["html"].get<std::string>();
  }
  return c;
}

std::expected<Catalog, std::string> loadCatalog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("Katalog kann nicht gelesen werden: " + path);
  std::ostringstream text;
  text << in.rdbuf();
  auto c = parseCatalog(text.str());
  // parseCatalog does not know where its text came from, so the path is put in front here. An
  // empty file ends here too, as invalid JSON.
  if (!c) return std::unexpected(path + ": " + c.error());
  return c;
}

}  // namespace pultwacht::fakevendor
