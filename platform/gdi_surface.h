#pragma once
// Inside the platform layer: the images GDI draws on, and what the window
// backend lends it (a window's surface, a bitmap decoder).

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/win_types.h"

namespace platform {

// Pixels are 0xFFRRGGBB, rows top to bottom, no padding.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

struct GdiWindowBackend {
    std::function<Surface*(HWND)> surfaceOf;       // null: the window has nothing to draw on
    std::function<void(HWND)> surfaceChanged;      // after a blit onto a window's surface
    std::function<bool(std::span<const unsigned char> file, Surface& into)> decodeBitmap;
};
void setGdiWindowBackend(GdiWindowBackend backend);

}  // namespace platform
