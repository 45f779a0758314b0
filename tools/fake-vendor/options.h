// The command line of fake-vendor.
//
// Parsed once in main() before any thread starts; the result is read-only afterwards.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pultwacht::fakevendor {

enum class RequestLog { Off, On };

struct Options {
  uint16_t Port = 0;  // 0: the system picks a free port
  std::string Bind = "127.0.0.1";
  std::optional<std::string> CatalogFile;
  std::optional<std::string> PageFile;
  std::map<std::string, uint64_t, std::less<>> Sizes;  // --size NAME=BYTES
  uint64_t DefaultSize = 300 * 1024;
  RequestLog Log = RequestLog::Off;
  bool Help = false;
};

// "307200", "300K", "1G", "1.5M", "2GiB": binary multiples. nullopt when not a size.
std::optional<uint64_t> parseByteCount(std::string_view text);

std::expected<Options, std::string> parseOptions(const std::vector<std::string>& args);

std::string usageText();

}  // namespace pultwacht::fakevendor
