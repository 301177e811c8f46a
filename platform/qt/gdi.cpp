#include "platform/api/gdi.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "platform/qt/gdi_surface.h"
#include "platform/api/resources.h"
#include "platform/api/user.h"

struct HDC__ {
    HWND window;                 // a window's context; null for a memory context
    HBITMAP__* selected = nullptr;
};

struct HBITMAP__ {
    platform::Surface surface;
    HDC__* selectedInto = nullptr;
};

namespace {

struct GdiState {
    std::set<HDC__*> contexts;
    std::set<HBITMAP__*> bitmaps;
    platform::GdiWindowBackend backend;
    // Resources never change while the program runs: each is decoded once, and
    // every load hands out a fresh copy of its pixels.
    std::map<const unsigned char*, platform::Surface> decoded;
};

GdiState& gdi()
{
    static GdiState state;
    return state;
}

HDC__* validContext(HDC dc) { return gdi().contexts.count(dc) ? dc : nullptr; }
HBITMAP__* validBitmap(HGDIOBJ object)
{
    auto* bitmap = static_cast<HBITMAP__*>(object);
    return gdi().bitmaps.count(bitmap) ? bitmap : nullptr;
}

platform::Surface* surfaceOf(HDC__* dc)
{
    if (dc->window) return gdi().backend.surfaceOf ? gdi().backend.surfaceOf(dc->window) : nullptr;
    return dc->selected ? &dc->selected->surface : nullptr;
}

HBITMAP newBitmap(platform::Surface surface)
{
    auto* bitmap = new HBITMAP__{std::move(surface)};
    gdi().bitmaps.insert(bitmap);
    return bitmap;
}

}  // namespace

namespace platform {

void setGdiWindowBackend(GdiWindowBackend backend) { gdi().backend = std::move(backend); }

}  // namespace platform

HDC GetDC(HWND window)
{
    if (!IsWindow(window)) return nullptr;
    auto* dc = new HDC__{window};
    gdi().contexts.insert(dc);
    return dc;
}

int ReleaseDC(HWND, HDC dc)
{
    HDC__* context = validContext(dc);
    if (!context || !context->window) return 0;
    gdi().contexts.erase(context);
    delete context;
    return 1;
}

HDC CreateCompatibleDC(HDC)
{
    auto* dc = new HDC__{nullptr};
    gdi().contexts.insert(dc);
    return dc;
}

BOOL DeleteDC(HDC dc)
{
    HDC__* context = validContext(dc);
    if (!context || context->window) return FALSE;
    if (context->selected) context->selected->selectedInto = nullptr;
    gdi().contexts.erase(context);
    delete context;
    return TRUE;
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name)
{
    const std::span<const unsigned char> file = findBitmapResource(instance, name);
    if (file.empty()) return nullptr;
    GdiState& g = gdi();
    auto it = g.decoded.find(file.data());
    if (it == g.decoded.end()) {
        platform::Surface surface;
        if (!g.backend.decodeBitmap || !g.backend.decodeBitmap(file, surface)) return nullptr;
        it = g.decoded.emplace(file.data(), std::move(surface)).first;
    }
    return newBitmap(it->second);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (width <= 0 || height <= 0 || planes != 1 || bitsPerPixel != 32) return nullptr;
    platform::Surface surface{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    const auto* source = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < surface.pixels.size(); ++i) surface.pixels[i] = 0xFF000000u | (source ? source[i] : 0);
    return newBitmap(std::move(surface));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    HDC__* context = validContext(dc);
    HBITMAP__* bitmap = validBitmap(object);
    if (!context || context->window || !bitmap) return nullptr;
    if (bitmap->selectedInto && bitmap->selectedInto != context) return nullptr;
    HBITMAP__* previous = context->selected;
    if (previous) previous->selectedInto = nullptr;
    context->selected = bitmap;
    bitmap->selectedInto = context;
    // A fresh memory context holds no bitmap of its own; give back the new one so
    // that a caller restoring "the previous object" gets something selectable.
    return previous ? previous : bitmap;
}

BOOL DeleteObject(HGDIOBJ object)
{
    HBITMAP__* bitmap = validBitmap(object);
    if (!bitmap || bitmap->selectedInto) return FALSE;
    gdi().bitmaps.erase(bitmap);
    delete bitmap;
    return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop)
{
    if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT) return FALSE;
    HDC__* destContext = validContext(dest);
    HDC__* sourceContext = validContext(source);
    if (!destContext || !sourceContext) return FALSE;
    platform::Surface* to = surfaceOf(destContext);
    platform::Surface* from = surfaceOf(sourceContext);
    if (!to || !from) return FALSE;

    // Clip the rectangle so that both its destination and its source lie inside
    // their images.
    int left = std::max({0, x, x - sourceX});
    int top = std::max({0, y, y - sourceY});
    int right = std::min({x + width, to->width, x - sourceX + from->width});
    int bottom = std::min({y + height, to->height, y - sourceY + from->height});
    if (left >= right || top >= bottom) return TRUE;  // wholly clipped
    platform::PixelRect changed{right, bottom, left, top};  // empty until a pixel changes
    for (int row = top; row < bottom; ++row) {
        uint32_t* d = &to->pixels[static_cast<size_t>(row) * to->width];
        const uint32_t* s = &from->pixels[static_cast<size_t>(row - y + sourceY) * from->width + (sourceX - x)];
        int first = right, last = left - 1;  // the row's changed span
        if (rop == SRCCOPY) {
            // Whole rows at a time: a copy mostly rewrites what is already there.
            const auto [d0, s0] = std::mismatch(d + left, d + right, s + left);
            if (d0 == d + right) continue;
            first = static_cast<int>(d0 - d);
            const auto [d1, s1] = std::mismatch(std::reverse_iterator(d + right), std::reverse_iterator(d0),
                                                std::reverse_iterator(s + right));
            last = static_cast<int>(d1.base() - d) - 1;
            std::copy(s + first, s + last + 1, d + first);
        } else {
            for (int col = left; col < right; ++col) {
                const uint32_t v = rop == SRCAND ? d[col] & s[col] : d[col] | s[col];
                if (v == d[col]) continue;
                d[col] = v;
                first = std::min(first, col);
                last = col;
            }
        }
        if (first <= last)
            changed = {std::min(changed.left, first), std::min(changed.top, row), std::max(changed.right, last + 1),
                       std::max(changed.bottom, row + 1)};
    }
    if (destContext->window && changed.left < changed.right && gdi().backend.surfaceChanged)
        gdi().backend.surfaceChanged(destContext->window, changed);
    return TRUE;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    HDC__* context = validContext(dc);
    platform::Surface* surface = context ? surfaceOf(context) : nullptr;
    if (!surface || x < 0 || y < 0 || x >= surface->width || y >= surface->height) return CLR_INVALID;
    const uint32_t p = surface->pixels[static_cast<size_t>(y) * surface->width + x];
    return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}
