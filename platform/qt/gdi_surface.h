#pragma once
// Inside the platform layer: the images GDI draws on, which the window backend
// lends it through the installed backends (core/backends.h). Window thread only.

#include <QRect>

#include <cstdint>
#include <vector>

#include "platform/api/win_types.h"
#include "platform/core/backends.h"

namespace platform {

// What GDI knows of an image's pixels: that they equal those of a decoded
// bitmap resource outside the rectangles drawn on since. A copy of the
// whole image onto another of the same resource then copies only where either
// was drawn on. GDI's own bookkeeping (gdi.cpp); whoever writes the pixels
// other than through GDI calls forget().
struct DecodedBitmap;
struct Likeness {
    DecodedBitmap* resource = nullptr;  // none: nothing is known
    std::vector<QRect> drawn;

    void forget() { *this = {}; }
};

// Pixels are 0xFFRRGGBB, rows top to bottom, no padding.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    Likeness likeness;
};

// A bitmap resource's pixels for a window's surface, through the same
// decode-once cache as LoadBitmapA: each resource is decoded once for the
// whole run, and the surface starts out known to equal it.
// False when there is no such resource or it cannot be decoded.
bool loadBitmapSurface(HINSTANCE instance, LPCSTR name, Surface& into);

}  // namespace platform
