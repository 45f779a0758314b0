// What the fake download page offers: the files that get a link, in page order, and how
// each link is written.
//
// A catalogue is a plain value. The built-in one mirrors a typical state of the vendor's
// page; tests write their own as a small JSON file (format in README.md). Parsing is pure
// and safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "token.h"

namespace pultwacht::fakevendor {

struct CatalogEntry {
  std::string Name;                  // the "f" of the token and the last element of "u"
  std::optional<LinkForm> Form;      // unset: the page's rotation of forms picks one
  std::optional<std::string> Url;    // "u" instead of the site's own address; "{base}" stands for http://HOST
  std::optional<std::string> Token;  // written into the link verbatim instead of a generated token
  std::optional<uint64_t> Size;      // bytes the file has when downloaded
};

struct Catalog {
  std::vector<CatalogEntry> Files;  // grouped into package sections in the order given
  std::vector<CatalogEntry> Extra;  // listed after them under documentation
  std::string Html;                 // inserted verbatim after the last section

  // The size the catalogue sets for a name, from the first entry that sets one.
  std::optional<uint64_t> sizeOf(std::string_view name) const;
};

// Newest 2.2.1.1 for four packages, viz-key only up to 2.1.1.2, older 2.1.1.2 and 2.0.2.0
// for all five, plus release notes and other documents.
Catalog defaultCatalog();

std::expected<Catalog, std::string> parseCatalog(std::string_view json);
std::expected<Catalog, std::string> loadCatalog(const std::string& path);

}  // namespace pultwacht::fakevendor
