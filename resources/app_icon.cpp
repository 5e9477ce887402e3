#include "resources/app_icon.h"

#include <array>
#include <cstddef>

namespace {

constexpr int kSize = 24;

// A storage card: a blue body with its corner cut, gold contacts at the top, the
// write-protect notch at the left and a white label.
constexpr const char *kPicture[kSize] = {
    "........................",  //
    "....KKKKKKKKKKK.........",  //
    "....KBBBBBBBBBBK........",  //
    "....KBYYBYYBYYBBK.......",  //
    "....KBYYBYYBYYBBBK......",  //
    "....KBYYBYYBYYBYYBK.....",  //
    "....KBYYBYYBYYBYYBBK....",  //
    "....KBYYBYYBYYBYYBBK....",  //
    "....KBBBBBBBBBBYYBBK....",  //
    ".....KBBBBBBBBBBBBBK....",  //
    ".....KBBBBBBBBBBBBBK....",  //
    ".....KBWWWWWWWWWWWBK....",  //
    "....KBBWWWWWWWWWWWBK....",  //
    "....KBBWWLLLLLLLWWBK....",  //
    "....KBBWWWWWWWWWWWBK....",  //
    "....KBBWWLLLLLLLWWBK....",  //
    "....KBBWWWWWWWWWWWBK....",  //
    "....KBBWWLLLLWWWWWBK....",  //
    "....KBBWWWWWWWWWWWBK....",  //
    "....KBBWWWWWWWWWWWBK....",  //
    "....KBBWWWWWWWWWWWBK....",  //
    "....KBBBBBBBBBBBBBBK....",  //
    "....KKKKKKKKKKKKKKKK....",  //
    "........................",  //
};

struct Colour {
  BYTE red;
  BYTE green;
  BYTE blue;
};

constexpr Colour ColourOf(char key) {
  switch (key) {
    case 'K':
      return {40, 44, 52};
    case 'B':
      return {58, 96, 160};
    case 'Y':
      return {230, 184, 60};
    case 'W':
      return {245, 245, 240};
    case 'L':
      return {90, 120, 175};
    default:
      return {0, 0, 0};
  }
}

struct Pixels {
  std::array<BYTE, kSize * kSize * 3> rgb{};
  std::array<BYTE, kSize * kSize> mask{};
};

constexpr Pixels Expand() {
  Pixels pixels;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      char key = kPicture[y][x];
      std::size_t at = static_cast<std::size_t>(y * kSize + x);
      Colour colour = ColourOf(key);
      pixels.rgb[at * 3] = colour.red;
      pixels.rgb[at * 3 + 1] = colour.green;
      pixels.rgb[at * 3 + 2] = colour.blue;
      pixels.mask[at] = key == '.' ? 0 : 1;
    }
  }
  return pixels;
}

constexpr Pixels kPixels = Expand();

constexpr bool RowsAreWhole() {
  for (const char *row : kPicture) {
    int length = 0;
    while (row[length] != 0) ++length;
    if (length != kSize) return false;
  }
  return true;
}
static_assert(RowsAreWhole(), "every row of the icon is 24 pixels wide");

constexpr IconImage kIcon{kSize, kSize, kPixels.rgb.data(), kPixels.mask.data()};

}  // namespace

const IconImage &AppIcon() {
  return kIcon;
}
