// The program's icon in every size it is kept in, for the windows and for the icon theme
// the install fills. Constant data built into the program; safe from any thread.
#pragma once

#include <span>
#include <vector>

#include "app/web_assets.h"

namespace pultwacht {

struct IconPng {
  int Size = 0;  // square, in pixels
  std::span<const unsigned char> Png;
};

inline std::vector<IconPng> programIcons() {
  return {
      {16, web::bytes(web::kIcon16Png, web::kIcon16PngSize)},
      {24, web::bytes(web::kIcon24Png, web::kIcon24PngSize)},
      {32, web::bytes(web::kIcon32Png, web::kIcon32PngSize)},
      {48, web::bytes(web::kIcon48Png, web::kIcon48PngSize)},
      {64, web::bytes(web::kIcon64Png, web::kIcon64PngSize)},
      {128, web::bytes(web::kIcon128Png, web::kIcon128PngSize)},
      {256, web::bytes(web::kIcon256Png, web::kIcon256PngSize)},
  };
}

// The PNGs alone, small to large, as a window takes them.
inline std::vector<std::span<const unsigned char>> windowIconPngs() {
  std::vector<std::span<const unsigned char>> out;
  for (const IconPng& icon : programIcons()) out.push_back(icon.Png);
  return out;
}

}  // namespace pultwacht
