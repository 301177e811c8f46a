#pragma once
// Inside the platform layer: the images GDI draws on, which the window backend
// lends it through the installed backends (core/backends.h). Window thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/api/win_types.h"
#include "platform/core/backends.h"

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

// A bitmap resource's pixels for a window's surface, through the same
// decode-once cache as LoadBitmapA: each resource is decoded once for the
// whole run, and the surface starts out knowing that its rows are the bitmap's.
// False when there is no such resource or it cannot be decoded.
bool loadBitmapSurface(HINSTANCE instance, LPCSTR name, Surface& into);

}  // namespace platform
