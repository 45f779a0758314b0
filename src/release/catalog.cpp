/*
 * Holds the package rows and derives file names and expressions from them. A row's Pattern works
 * both ways: fileNameFor puts a version in place of "%s", and patternRe turns the same text into
 * an expression that reads the version back. One version group is shared by all expressions, so
 * they agree on what a version looks like.
 */
#include "release/catalog.h"

#include <array>

namespace pultwacht {
namespace {

constexpr const char* kVersionGroup = R"((\d+(?:\.\d+){2,3}))";

RE2::Options strictOptions() {
  RE2::Options o;
  o.set_log_errors(false);
  return o;
}

}  // namespace

std::span<const Package> packages() {
  // findPkg hands out pointers into this array, so it has to outlive the call.
  static const std::array<Package, 5> rows = {{
      {"software", "grandMA3 Software", "SW", "grandMA3_stick_v%s.zip"},
      {"onpc_win", "grandMA3 onPC Software für Windows", "WIN", "grandMA3_onPC_win_v%s.zip"},
      {"full", "grandMA3 Full Package", "FULL", "grandMA3_v%s_full_package.zip"},
      {"onpc_mac", "grandMA3 onPC Software für macOS", "MAC", "grandMA3_onPC_mac_v%s.zip"},
      {"viz_key", "grandMA3 Software für viz-key und net duct", "VIZ", "grandMA3_viz_key_net_duct_v%s.zip"},
  }};
  return rows;
}

const Package* findPkg(std::string_view key) {
  for (const Package& p : packages())
    if (p.Key == key) return &p;
  return nullptr;
}

std::unique_ptr<RE2> patternRe(const Package& pkg) {
  size_t at = pkg.Pattern.find("%s");
  std::string before = pkg.Pattern.substr(0, at);
  std::string after = at == std::string::npos ? std::string() : pkg.Pattern.substr(at + 2);
  std::string expr = "^" + RE2::QuoteMeta(before) + kVersionGroup + RE2::QuoteMeta(after) + "$";
  return std::make_unique<RE2>(expr, strictOptions());
}

std::string fileNameFor(const Package& pkg, std::string_view version) {
  std::string name = pkg.Pattern;
  size_t at = name.find("%s");
  if (at != std::string::npos) name.replace(at, 2, version);
  return name;
}

const RE2& versionRe() {
  static const RE2 re(std::string("v") + kVersionGroup, strictOptions());
  return re;
}

const RE2& stickFileRe() {
  static const RE2 re(std::string(R"(^grandMA3_stick_v)") + kVersionGroup + R"(\.zip$)", strictOptions());
  return re;
}

}  // namespace pultwacht
