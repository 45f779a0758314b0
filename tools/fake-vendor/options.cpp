/*
 * Parses the command line into Options and defines the syntax for sizes. parseOptions walks the
 * arguments once, fetches values through one local helper and stops at the first mistake,
 * returning a message. Sizes go through parseByteCount, which splits the text into number and unit
 * and multiplies them. A repeated flag keeps its last value, while --size collects one entry per
 * name.
 */
#include "options.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace pultwacht::fakevendor {

std::optional<uint64_t> parseByteCount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t numberEnd = 0;
  while (numberEnd < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[numberEnd])) || text[numberEnd] == '.')) {
    ++numberEnd;
  }
  const std::string number(text.substr(0, numberEnd));
  std::string_view unit = text.substr(numberEnd);
  // "KiB", "KB" and "K" all come out as "K"; a lone "B" is left as it is and refused below.
  if (unit.ends_with("iB"))
    unit.remove_suffix(2);
  else if (unit.ends_with("B") && unit.size() == 2)
    unit.remove_suffix(1);
  uint64_t factor = 1;
  if (unit.empty())
    factor = 1;
  else if (unit == "K" || unit == "k")
    factor = 1ULL << 10;
  else if (unit == "M")
    factor = 1ULL << 20;
  else if (unit == "G")
    factor = 1ULL << 30;
  else if (unit == "T")
    factor = 1ULL << 40;
  else
    return std::nullopt;

  // Whole numbers stay in integer arithmetic, because a double cannot hold every value above 2^53.
  if (number.find('.') == std::string::npos) {
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
    // Dividing keeps the check itself from overflowing: 16777215T still fits, 16777216T would be
    // 2^64 and is refused.
    if (value > UINT64_MAX / factor) return std::nullopt;
    return value * factor;
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Catches a second dot: "1.2.3" stops parsing after "1.2".
  if (ec != std::errc() || ptr != number.data() + number.size()) return std::nullopt;
  const double bytes = std::floor(value * double(factor));
  // The upper limit lies below 2^63, so the cast stays in range. "1.5K" passes as 1536.
  if (!(bytes >= 0) || bytes > 9.0e18) return std::nullopt;
  return uint64_t(bytes);
}

std::expected<Options, std::string> parseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::optional<std::string> inlineValue;
    // Splits at the first '=' only, so "--size=a.zip=1K" leaves "a.zip=1K" as the value.
    if (const size_t eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
      inlineValue = flag.substr(eq + 1);
      flag.resize(eq);
    }
    auto value = [&]() -> std::expected<std::string, std::string> {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) return std::unexpected(flag + " braucht einen Wert");
      // Moves the loop's own index on, so the value is not read as a flag in the next pass.
      return args[++i];
    };

    if (flag == "--help" || flag == "-h") {
      o.Help = true;
    } else if (flag == "--log") {
      o.Log = RequestLog::On;
    } else if (flag == "--port") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      // Parsed into a wider type than the port's, so 70000 is refused instead of wrapping to 4464.
      unsigned port = 0;
      const auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
      if (ec != std::errc() || ptr != v->data() + v->size() || port > 65535) {
        return std::unexpected("ungültiger Port: " + *v);
      }
      o.Port = uint16_t(port);
    } else if (flag == "--bind") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      o.Bind = *v;
    } else if (flag == "--catalog") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      o.CatalogFile = *v;
    } else if (flag == "--page-file") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      o.PageFile = *v;
    } else if (flag == "--default-size") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      const auto bytes = parseByteCount(*v);
      if (!bytes) return std::unexpected("ungültige Größe: " + *v);
      o.DefaultSize = *bytes;
    } else if (flag == "--size") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      // Searching from the end lets the name itself contain '='; an empty name is refused.
      const size_t eq = v->rfind('=');
      if (eq == std::string::npos || eq == 0) return std::unexpected("--size erwartet NAME=BYTES: " + *v);
      const auto bytes = parseByteCount(std::string_view(*v).substr(eq + 1));
      if (!bytes) return std::unexpected("ungültige Größe: " + *v);
      o.Sizes[v->substr(0, eq)] = *bytes;
    } else {
      // Quotes the argument as typed, since flag may have lost its "=value" part.
      return std::unexpected("unbekannte Option: " + args[i]);
    }
  }
  return o;
}

std::string usageText() {
  return "Aufruf: fake-vendor [--port N] [--bind ADRESSE] [--catalog DATEI] [--page-file DATEI]\n"
         "                   [--size NAME=BYTES]... [--default-size BYTES] [--log]\n"
         "Gibt nach dem Start genau eine Zeile \"PORT <n>\" aus und bedient Anfragen bis SIGTERM/SIGINT.\n"
         "Größen: Bytes oder mit K, M, G (Vielfache von 1024), z. B. 300K, 1G.\n";
}

}  // namespace pultwacht::fakevendor
