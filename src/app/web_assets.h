// The page files kept inside the program: the main and setup page templates (each with its
// script already inlined), the stylesheet, the bridge glue, the three page images and the
// window icons.
//
// Constant data generated at build time from src/web; safe to read from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace pultwacht::web {

extern const unsigned char kMainHtml[];
extern const std::size_t kMainHtmlSize;
extern const unsigned char kSetupHtml[];
extern const std::size_t kSetupHtmlSize;
extern const unsigned char kStyleCss[];
extern const std::size_t kStyleCssSize;
extern const unsigned char kBridgeJs[];
extern const std::size_t kBridgeJsSize;
extern const unsigned char kMark3Png[];
extern const std::size_t kMark3PngSize;
extern const unsigned char kMarkPPng[];
extern const std::size_t kMarkPPngSize;
extern const unsigned char kLogoPng[];
extern const std::size_t kLogoPngSize;
extern const unsigned char kIcon16Png[];
extern const std::size_t kIcon16PngSize;
extern const unsigned char kIcon24Png[];
extern const std::size_t kIcon24PngSize;
extern const unsigned char kIcon32Png[];
extern const std::size_t kIcon32PngSize;
extern const unsigned char kIcon48Png[];
extern const std::size_t kIcon48PngSize;
extern const unsigned char kIcon64Png[];
extern const std::size_t kIcon64PngSize;
extern const unsigned char kIcon128Png[];
extern const std::size_t kIcon128PngSize;
extern const unsigned char kIcon256Png[];
extern const std::size_t kIcon256PngSize;

inline std::string_view text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
inline std::span<const unsigned char> bytes(const unsigned char* data, std::size_t size) {
  return {data, size};
}

inline std::string_view mainHtml() {
  return text(kMainHtml, kMainHtmlSize);
}
inline std::string_view setupHtml() {
  return text(kSetupHtml, kSetupHtmlSize);
}
inline std::string_view styleCss() {
  return text(kStyleCss, kStyleCssSize);
}
inline std::string_view bridgeJs() {
  return text(kBridgeJs, kBridgeJsSize);
}

}  // namespace pultwacht::web
