#pragma once
// Inside the platform layer: the images GDI draws on, and what the window
// backend lends it (a window's surface, a bitmap decoder). Window thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/api/win_types.h"

namespace platform {

// What GDI remembers of a window surface's rows between paints: which bitmap
// row each of them last received whole, so that handing it the same row again
// costs nothing and a row changed in a few places is compared only there. Its
// contents are GDI's own (gdi.cpp). A copied surface remembers nothing; so does
// one whose pixel buffer was replaced or resized. Whoever writes a window
// surface's pixels in place other than through GDI calls forget().
struct SurfaceRowMemory;
class RememberedRows {
public:
    RememberedRows() = default;
    RememberedRows(const RememberedRows&) {}
    RememberedRows& operator=(const RememberedRows&)
    {
        memory.reset();
        return *this;
    }
    RememberedRows(RememberedRows&&) noexcept = default;
    RememberedRows& operator=(RememberedRows&&) noexcept = default;
    void forget() { memory.reset(); }

    std::shared_ptr<SurfaceRowMemory> memory;
};

// Pixels are 0xFFRRGGBB, rows top to bottom, no padding.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    RememberedRows remembered;
};

// A rectangle of pixels, right and bottom exclusive.
struct PixelRect {
    int left, top, right, bottom;
};

struct GdiWindowBackend {
    std::function<Surface*(HWND)> surfaceOf;  // null: the window has nothing to draw on
    // After a blit onto a window's surface: each rectangle of the pixels it
    // actually changed (a blit may report several, around each changed place),
    // so that only those are shown anew.
    std::function<void(HWND, PixelRect)> surfaceChanged;
    std::function<bool(std::span<const unsigned char> file, Surface& into)> decodeBitmap;
};
void setGdiWindowBackend(GdiWindowBackend backend);

// A bitmap resource's pixels for a window's surface, through the same
// decode-once cache as LoadBitmapA: each resource is decoded once for the
// whole run, and the surface starts out knowing that its rows are the bitmap's.
// False when there is no such resource or it cannot be decoded.
bool loadBitmapSurface(HINSTANCE instance, LPCSTR name, Surface& into);

}  // namespace platform
