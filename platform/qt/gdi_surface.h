#pragma once
// Inside the platform layer: the images GDI draws on, and what the window
// backend lends it (a window's surface, a bitmap decoder).

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/api/win_types.h"

namespace platform {

// Pixels are 0xFFRRGGBB, rows top to bottom, no padding.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// A rectangle of pixels, right and bottom exclusive.
struct PixelRect {
    int left, top, right, bottom;
};

struct GdiWindowBackend {
    std::function<Surface*(HWND)> surfaceOf;  // null: the window has nothing to draw on
    // After a blit onto a window's surface: the pixels it actually changed, so
    // that only those are shown anew.
    std::function<void(HWND, PixelRect)> surfaceChanged;
    std::function<bool(std::span<const unsigned char> file, Surface& into)> decodeBitmap;
};
void setGdiWindowBackend(GdiWindowBackend backend);

}  // namespace platform
