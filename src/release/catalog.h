// The five grandMA3 packages the program watches, and the expressions that read their
// file names.
//
// The catalogue and the shared expressions are built on first use (thread-safe static
// initialisation) and only read afterwards, so any thread may use them.
#pragma once

#include <memory>
#include <span>
#include <string>

#include <re2/re2.h>

namespace pultwacht {

struct Package {
  std::string Key;
  std::string Name;
  std::string Badge;
  std::string Pattern;  // the vendor's file name with one "%s" where the version stands
};

// Catalogue order is display order everywhere.
std::span<const Package> packages();

// The catalogue row for a key, or nullptr.
const Package* findPkg(std::string_view key);

// The key of the stick software, the only package that goes onto a USB stick.
inline constexpr const char* kStickKey = "software";

// A whole file name of this package; group 1 captures the version.
std::unique_ptr<RE2> patternRe(const Package& pkg);

// The package's file name for a version.
std::string fileNameFor(const Package& pkg, std::string_view version);

// "v" followed by a version, anywhere in a name; group 1 is the version.
const RE2& versionRe();
// A whole stick software file name; group 1 is the version.
const RE2& stickFileRe();

}  // namespace pultwacht
