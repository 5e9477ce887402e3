// The program's icon: one picture of 24 x 24 pixels in 24-bit colour with a
// transparency mask.
#pragma once

#include "platform/win_types.h"

struct IconImage {
  int width;
  int height;
  const BYTE *rgb;   // width * height pixels of red, green, blue; rows from the top
  const BYTE *mask;  // width * height bytes: 1 where the pixel is drawn, 0 where transparent
};

const IconImage &AppIcon();
