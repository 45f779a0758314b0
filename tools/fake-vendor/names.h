// File names of the vendor's downloads: the five grandMA3 package patterns, which package
// and version a name belongs to, and a stable hash that seeds the content generated for a
// name.
//
// Pure functions over constant tables: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pultwacht::fakevendor {

struct PackagePattern {
  std::string_view Title;    // section heading on the page
  std::string_view Pattern;  // file name with one "%s" where the version stands
};

// The five packages in the order the vendor lists them.
std::span<const PackagePattern> packagePatterns();

struct PackageMatch {
  size_t Index = 0;     // into packagePatterns()
  std::string Version;  // as written in the name
};

// The package whose pattern the whole name matches with a version of three or four
// numbers, or nullopt.
std::optional<PackageMatch> matchPackage(std::string_view fileName);

// The pattern filled with a version.
std::string packageFileName(size_t index, std::string_view version);

// -1, 0 or 1, numeric per part, missing parts count as 0.
int compareVersions(std::string_view a, std::string_view b);

bool endsWithNoCase(std::string_view text, std::string_view suffix);

// The last path element of a URL path.
std::string_view baseName(std::string_view path);

// FNV-1a, 64 bit: stable across runs and machines, so generated content is reproducible.
uint64_t nameHash(std::string_view text);

}  // namespace pultwacht::fakevendor
