// GDI over Qt's images, for the window thread only.
//
// A bitmap is a QImage of 32-bit pixels, and a blit is QPainter's: SRCCOPY
// copies, SRCAND and SRCPAINT are its raster operations, and the rectangle is
// clipped at both images' edges. A window's surface is drawn on in place, and
// each blit onto it reports the rectangle it changed, for the window to show anew.
//
// One fast path, for the paint that loads the pad afresh, draws three balls on
// it and copies it whole onto the window, up to 17 times a second: each image
// remembers the resource it was loaded from and where it has been drawn on
// since (platform::Likeness). A bitmap deleted after drawing is kept as its
// resource's spare, and the next load of that resource cleans only those
// places rather than copy the whole image; a whole copy between two images of
// the same resource copies and reports only the places where either was drawn
// on. Without it a paint copied the whole pad twice and showed it whole, at
// some 11 times bench/paint_bench's floor; with it, about 1.1 times.
//
// Limits: 32 bits per pixel, the raster operations SRCCOPY, SRCAND and
// SRCPAINT, one bitmap per memory context, no mapping modes or clip regions.
// Depends on Qt's QImage and QPainter, on the installed window backend
// (core/backends.h) for window surfaces and BMP decoding, and on the resource
// lookup of the platform core.

#include "platform/api/gdi.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/qt/gdi_surface.h"
#include "platform/api/resources.h"
#include "platform/api/user.h"

using platform::Likeness;

struct HDC__ {
    HWND window;  // a window's context; null for a memory context
    HBITMAP__* selected = nullptr;
};

struct HBITMAP__ {
    QImage image;
    Likeness likeness;
    HDC__* selectedInto = nullptr;
};

namespace {

using platform::DecodedBitmap;

// Past this many places drawn on, an image is no longer worth comparing place
// by place: it forgets its resource.
constexpr size_t kMaxDrawn = 32;

}  // namespace

// A decoded bitmap resource, which never changes while the program runs.
struct platform::DecodedBitmap {
    // The decoder's own pixels, which `image` reads in place: it is made over
    // them as read-only data, so a bitmap loaded from it shares them until it is
    // drawn on, and only then copies them. The window's surface is the one copy
    // made at start.
    std::vector<uint32_t> pixels;
    QImage image;
    // The last bitmap loaded from it that was drawn on and deleted: its pixels
    // and where they differ from the resource's.
    QImage spare;
    std::vector<QRect> spareDrawn;
};

namespace {

struct GdiState {
    std::set<HDC__*> contexts;
    std::set<HBITMAP__*> bitmaps;
    std::map<const unsigned char*, DecodedBitmap> resources;  // by the file's bytes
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

// The image over a window surface's own pixels, drawn on in place.
QImage imageOver(platform::Surface& surface)
{
    return QImage(reinterpret_cast<uchar*>(surface.pixels.data()), surface.width, surface.height, surface.width * 4,
                  QImage::Format_RGB32);
}

// Decoded at the first load of the resource.
DecodedBitmap* resourceOf(HINSTANCE instance, LPCSTR name)
{
    const std::span<const unsigned char> file = findBitmapResource(instance, name);
    if (file.empty()) return nullptr;
    GdiState& g = gdi();
    auto it = g.resources.find(file.data());
    if (it == g.resources.end()) {
        platform::Surface surface;
        const auto backends = platform::installedBackends();
        const auto& decode = backends->window.gdi.decodeBitmap;
        if (!decode || !decode(file, surface)) return nullptr;
        if (surface.width <= 0 || surface.height <= 0 ||
            surface.pixels.size() != static_cast<size_t>(surface.width) * surface.height)
            return nullptr;
        it = g.resources.emplace(file.data(), DecodedBitmap{std::move(surface.pixels), {}, {}, {}}).first;
        DecodedBitmap& decoded = it->second;
        decoded.image = QImage(reinterpret_cast<const uchar*>(decoded.pixels.data()), surface.width, surface.height,
                               surface.width * 4, QImage::Format_RGB32);
    }
    return &it->second;
}

// Copies `area` of `from` onto `to` where a row differs; whether any did.
bool copyDiffering(QImage& to, const QImage& from, const QRect& area)
{
    const size_t bytes = static_cast<size_t>(area.width()) * sizeof(uint32_t);
    bool changed = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* s = from.constScanLine(y) + area.left() * sizeof(uint32_t);
        if (std::memcmp(to.constScanLine(y) + area.left() * sizeof(uint32_t), s, bytes) == 0) continue;
        std::memcpy(to.scanLine(y) + area.left() * sizeof(uint32_t), s, bytes);
        changed = true;
    }
    return changed;
}

// What a context draws on.
struct Target {
    QImage* image = nullptr;
    Likeness* likeness = nullptr;
};

// The selected bitmap, or an image made in `window` over a window's surface;
// no image when there is none.
Target targetOf(HDC__* dc, QImage& window)
{
    if (!dc->window) return dc->selected ? Target{&dc->selected->image, &dc->selected->likeness} : Target{};
    const auto backends = platform::installedBackends();
    const auto& surfaceOf = backends->window.gdi.surfaceOf;
    platform::Surface* s = surfaceOf ? surfaceOf(dc->window) : nullptr;
    if (!s || s->width < 0 || s->height < 0 || s->pixels.size() != static_cast<size_t>(s->width) * s->height)
        return {};
    window = imageOver(*s);
    return {&window, &s->likeness};
}

QPainter::CompositionMode compositionOf(DWORD rop)
{
    switch (rop) {
    case SRCAND:
        return QPainter::RasterOp_SourceAndDestination;
    case SRCPAINT:
        return QPainter::RasterOp_SourceOrDestination;
    default:
        return QPainter::CompositionMode_Source;
    }
}

}  // namespace

namespace platform {

bool loadBitmapSurface(HINSTANCE instance, LPCSTR name, Surface& into)
{
    DecodedBitmap* resource = resourceOf(instance, name);
    if (!resource) return false;
    const QImage& image = resource->image;
    into.width = image.width();
    into.height = image.height();
    const auto* pixels = reinterpret_cast<const uint32_t*>(image.constBits());
    into.pixels.assign(pixels, pixels + static_cast<size_t>(into.width) * into.height);
    into.likeness = {resource, {}};
    return true;
}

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
    DecodedBitmap* resource = resourceOf(instance, name);
    if (!resource) return nullptr;
    auto* bitmap = new HBITMAP__{resource->image, {resource, {}}};  // shares the pixels until drawn on
    if (!resource->spare.isNull()) {
        bitmap->image = std::exchange(resource->spare, QImage());
        for (const QRect& area : resource->spareDrawn) copyDiffering(bitmap->image, resource->image, area);
    }
    gdi().bitmaps.insert(bitmap);
    return bitmap;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (width <= 0 || height <= 0 || planes != 1 || bitsPerPixel != 32) return nullptr;
    QImage image(width, height, QImage::Format_RGB32);
    const auto* source = static_cast<const uint32_t*>(bits);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xFF000000u | (source ? source[static_cast<size_t>(y) * width + x] : 0);
    }
    auto* bitmap = new HBITMAP__{std::move(image), {}};
    gdi().bitmaps.insert(bitmap);
    return bitmap;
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
    // Drawn on (so no longer sharing the resource's pixels) and still known:
    // the next load of its resource starts from it.
    if (DecodedBitmap* resource = bitmap->likeness.resource; resource && !bitmap->likeness.drawn.empty()) {
        resource->spare = std::move(bitmap->image);
        resource->spareDrawn = std::move(bitmap->likeness.drawn);
    }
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
    QImage destWindow, sourceWindow;
    const Target to = targetOf(destContext, destWindow), from = targetOf(sourceContext, sourceWindow);
    if (!to.image || !from.image) return FALSE;

    // The part of the rectangle whose source lies inside the source image, and
    // where it lands inside the destination.
    const QRect wanted = QRect(sourceX, sourceY, width, height) & from.image->rect();
    const QPoint offset(x - sourceX, y - sourceY);
    const QRect drawn = wanted.translated(offset) & to.image->rect();
    if (drawn.isEmpty()) return TRUE;

    QRect changed;  // around all the pixels this blit changed
    Likeness& known = *to.likeness;
    const Likeness& incoming = *from.likeness;
    const bool whole =
        rop == SRCCOPY && offset.isNull() && drawn == to.image->rect() && drawn == from.image->rect();
    if (whole && known.resource && known.resource == incoming.resource) {
        // Both equal the resource but where they were drawn on: only there can they differ.
        auto copyPlaces = [&](const std::vector<QRect>& places) {
            for (const QRect& area : places)
                if (copyDiffering(*to.image, *from.image, area)) changed |= area;
        };
        copyPlaces(known.drawn);
        copyPlaces(incoming.drawn);
        known.drawn = incoming.drawn;
    } else {
        QPainter painter(to.image);
        painter.setCompositionMode(compositionOf(rop));
        painter.drawImage(drawn.topLeft(), *from.image, drawn.translated(-offset));
        changed = drawn;
        if (whole)
            known = incoming;  // the same pixels now
        else if (known.resource && std::find(known.drawn.begin(), known.drawn.end(), drawn) == known.drawn.end())
            known.drawn.push_back(drawn);
        if (known.drawn.size() > kMaxDrawn) known.forget();
    }

    // One rectangle: each one reported costs the window more than some
    // thousands of pixels repainted.
    if (destContext->window && !changed.isEmpty()) {
        const auto backends = platform::installedBackends();
        if (const auto& report = backends->window.gdi.surfaceChanged)
            report(destContext->window, {changed.left(), changed.top(), changed.right() + 1, changed.bottom() + 1});
    }
    return TRUE;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    HDC__* context = validContext(dc);
    QImage window;
    const QImage* image = context ? targetOf(context, window).image : nullptr;
    if (!image || !image->valid(x, y)) return CLR_INVALID;
    const QRgb p = image->pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
}
