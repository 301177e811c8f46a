// GDI over 32-bit images, for the window thread only.
//
// Bitmaps share rows of pixels: a loaded bitmap holds the rows of its decoded
// resource and copies a row only when something draws on it (copy on write),
// and such a copy remembers which row it came from and which columns have been
// written since. A window's surface is one flat image (the widget shows it as
// it is); beside it GDI remembers which bitmap row each of its rows last
// received whole. A paint that loads the background afresh and draws a few
// markers on it therefore copies no pixels to load, copies only the rows a
// marker touches, and on its final copy to the window compares only the columns
// where a marker is now or was before, and reports only those rectangles.
//
// Limits: 32 bits per pixel, the raster operations SRCCOPY, SRCAND and
// SRCPAINT, one bitmap per memory context, no mapping modes or clip regions.
// Depends on the installed window backend (core/backends.h) for window surfaces
// and BMP decoding, and on the resource lookup of the platform core.

#include "platform/api/gdi.h"

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "platform/qt/gdi_surface.h"
#include "platform/api/resources.h"
#include "platform/api/user.h"

namespace {

struct PixelRow;
void destroyRow(PixelRow* row);

// A reference to a row. Rows of decoded resources live for the whole run and
// are marked in the reference itself (its lowest bit), so that handing them
// out, comparing and dropping them touches no row; other rows are counted with
// a plain integer: GDI, and every surface that remembers rows, live on the
// window thread alone.
class RowRef {
public:
    RowRef() = default;
    static RowRef adopt(PixelRow* fresh) { return RowRef(reinterpret_cast<uintptr_t>(fresh)); }  // count 1
    static RowRef lasting(PixelRow* row) { return RowRef(reinterpret_cast<uintptr_t>(row) | kLasting); }
    RowRef(const RowRef& other);
    RowRef(RowRef&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
    RowRef& operator=(RowRef other) noexcept
    {
        std::swap(bits_, other.bits_);
        return *this;
    }
    ~RowRef();

    PixelRow* get() const { return reinterpret_cast<PixelRow*>(bits_ & ~kLasting); }
    PixelRow* operator->() const { return get(); }
    explicit operator bool() const { return bits_ != 0; }
    bool operator==(const RowRef& other) const { return bits_ == other.bits_; }
    bool lasts() const { return bits_ & kLasting; }
    bool shared() const;
    const RowRef& origin() const;

private:
    static constexpr uintptr_t kLasting = 1;
    explicit RowRef(uintptr_t bits) : bits_(bits) {}
    uintptr_t bits_ = 0;
};

// The row's header, followed in the same allocation by its pixels.
struct PixelRow {
    int refs = 1;
    int width = 0;
    // A row copied for writing: the row it was copied from (never itself such
    // a copy), and the columns [dirtyLeft, dirtyRight) written since; outside
    // them the two rows are equal. The origin is kept alive by this reference
    // and, being shared, is never written again.
    RowRef origin;
    int dirtyLeft = 0, dirtyRight = 0;

    uint32_t* pixels() { return reinterpret_cast<uint32_t*>(this + 1); }
};
static_assert(sizeof(PixelRow) % alignof(uint32_t) == 0);

// Rows of one width freed by a paint are what the next paint copies into:
// a few are kept for it rather than handed back to the heap.
struct RowPool {
    int width = 0;
    std::vector<void*> spare;
    ~RowPool();
};
bool rowPoolGone = false;  // after the exit has destroyed the pool, rows go straight back
RowPool& rowPool()
{
    static RowPool pool;
    return pool;
}
RowPool::~RowPool()
{
    for (void* memory : spare) ::operator delete(memory);
    rowPoolGone = true;
}
constexpr size_t kSpareRows = 256;

PixelRow* newRow(int width, const uint32_t* from)
{
    RowPool& pool = rowPool();
    void* memory = nullptr;
    if (pool.width == width && !pool.spare.empty()) {
        memory = pool.spare.back();
        pool.spare.pop_back();
    } else {
        memory = ::operator new(sizeof(PixelRow) + static_cast<size_t>(width) * sizeof(uint32_t));
    }
    auto* row = new (memory) PixelRow;
    row->width = width;
    if (from) std::copy(from, from + width, row->pixels());
    return row;
}

void destroyRow(PixelRow* row)
{
    const int width = row->width;
    row->~PixelRow();
    if (!rowPoolGone) {
        RowPool& pool = rowPool();
        if (pool.spare.empty()) pool.width = width;
        if (pool.width == width && pool.spare.size() < kSpareRows) {
            pool.spare.push_back(row);
            return;
        }
    }
    ::operator delete(row);
}

const RowRef kNoRow;

RowRef::RowRef(const RowRef& other) : bits_(other.bits_)
{
    if (bits_ && !lasts()) ++get()->refs;
}
RowRef::~RowRef()
{
    if (bits_ && !lasts() && --get()->refs == 0) destroyRow(get());
}
bool RowRef::shared() const { return lasts() || get()->refs > 1; }
const RowRef& RowRef::origin() const { return lasts() ? kNoRow : get()->origin; }

struct Image {
    int width = 0;
    int height = 0;
    std::vector<RowRef> rows;
};

// A row that may be written: a shared one is copied first.
PixelRow& writableRow(Image& image, int y)
{
    RowRef& row = image.rows[static_cast<size_t>(y)];
    if (row.shared()) {
        PixelRow* copy = newRow(row->width, row->pixels());
        if (const RowRef& origin = row.origin()) {
            copy->origin = origin;
            copy->dirtyLeft = row->dirtyLeft;
            copy->dirtyRight = row->dirtyRight;
        } else {
            copy->origin = row;
        }
        row = RowRef::adopt(copy);
    }
    return *row.get();
}

void markWritten(PixelRow& row, int left, int right)
{
    if (!row.origin) return;
    if (row.dirtyLeft >= row.dirtyRight) {
        row.dirtyLeft = left;
        row.dirtyRight = right;
    } else {
        row.dirtyLeft = std::min(row.dirtyLeft, left);
        row.dirtyRight = std::max(row.dirtyRight, right);
    }
}

}  // namespace

namespace platform {

// Per window surface: the row each of its rows equals, or none. Valid only for
// the pixel buffer it was made for.
struct SurfaceRowMemory {
    const uint32_t* data = nullptr;
    size_t size = 0;
    std::vector<RowRef> shown;
};

}  // namespace platform

struct HDC__ {
    HWND window;                 // a window's context; null for a memory context
    HBITMAP__* selected = nullptr;
};

struct HBITMAP__ {
    Image image;
    HDC__* selectedInto = nullptr;
};

namespace {

struct GdiState {
    std::set<HDC__*> contexts;
    std::set<HBITMAP__*> bitmaps;
    // Resources never change while the program runs: each is decoded once, and
    // every load shares its rows, which last until the process ends.
    std::map<const unsigned char*, Image> decoded;

    ~GdiState()
    {
        for (auto& [file, image] : decoded)
            for (RowRef& row : image.rows) destroyRow(row.get());
    }
};

// A decoded resource's image, its rows lasting.
Image lastingImageOf(const platform::Surface& surface)
{
    Image image{surface.width, surface.height, {}};
    image.rows.reserve(static_cast<size_t>(surface.height));
    for (int y = 0; y < surface.height; ++y)
        image.rows.push_back(
            RowRef::lasting(newRow(surface.width, &surface.pixels[static_cast<size_t>(y) * surface.width])));
    return image;
}

GdiState& gdi()
{
    rowPool();  // made first, so that it outlasts the state's rows at exit
    static GdiState state;
    return state;
}

HDC__* validContext(HDC dc) { return gdi().contexts.count(dc) ? dc : nullptr; }
HBITMAP__* validBitmap(HGDIOBJ object)
{
    auto* bitmap = static_cast<HBITMAP__*>(object);
    return gdi().bitmaps.count(bitmap) ? bitmap : nullptr;
}

// When this call is the one that decodes, and `decoded` is given, the decoded
// surface goes there too: a caller that wants the pixels flat takes them
// without a copy of the rows (whose fresh pages are a large part of start-up).
const Image* decodedResource(HINSTANCE instance, LPCSTR name, platform::Surface* decoded = nullptr)
{
    const std::span<const unsigned char> file = findBitmapResource(instance, name);
    if (file.empty()) return nullptr;
    GdiState& g = gdi();
    auto it = g.decoded.find(file.data());
    if (it == g.decoded.end()) {
        platform::Surface surface;
        const auto backends = platform::installedBackends();
        const auto& decode = backends->window.gdi.decodeBitmap;
        if (!decode || !decode(file, surface)) return nullptr;
        if (surface.width <= 0 || surface.height <= 0 ||
            surface.pixels.size() != static_cast<size_t>(surface.width) * surface.height)
            return nullptr;
        it = g.decoded.emplace(file.data(), lastingImageOf(surface)).first;
        if (decoded) *decoded = std::move(surface);
    }
    return &it->second;
}

// What a context draws on: a window's flat surface, or a bitmap's rows.
struct Target {
    platform::Surface* window = nullptr;
    Image* image = nullptr;
    int width = 0, height = 0;

    const uint32_t* row(int y) const
    {
        return window ? &window->pixels[static_cast<size_t>(y) * width] : image->rows[static_cast<size_t>(y)]->pixels();
    }
};

bool targetOf(HDC__* dc, Target& target)
{
    if (dc->window) {
        const auto backends = platform::installedBackends();
        const auto& surfaceOf = backends->window.gdi.surfaceOf;
        platform::Surface* s = surfaceOf ? surfaceOf(dc->window) : nullptr;
        if (!s || s->width < 0 || s->height < 0 || s->pixels.size() != static_cast<size_t>(s->width) * s->height)
            return false;
        target = {s, nullptr, s->width, s->height};
        return true;
    }
    if (!dc->selected) return false;
    Image& image = dc->selected->image;
    target = {nullptr, &image, image.width, image.height};
    return true;
}

// The rows a window surface is known to equal, made afresh when its pixel
// buffer is not the one they were remembered for.
std::vector<RowRef>& shownRows(platform::Surface& surface)
{
    auto& memory = surface.remembered.memory;
    if (!memory) memory = std::make_shared<platform::SurfaceRowMemory>();
    if (memory->data != surface.pixels.data() || memory->size != surface.pixels.size() ||
        memory->shown.size() != static_cast<size_t>(surface.height)) {
        memory->data = surface.pixels.data();
        memory->size = surface.pixels.size();
        memory->shown.assign(static_cast<size_t>(surface.height), RowRef());
    }
    return memory->shown;
}

// The changed pixels of one blit onto a window, gathered into a few rectangles:
// a span joins a rectangle that reached the row above and overlaps or touches it.
class ChangedArea {
public:
    void add(int row, int left, int right)
    {
        for (platform::PixelRect& r : rects_) {
            if ((r.bottom == row || r.bottom == row + 1) && r.left <= right && left <= r.right) {
                r = {std::min(r.left, left), r.top, std::max(r.right, right), row + 1};
                return;
            }
        }
        if (rects_.size() == kMaxRects) {
            // Scattered changes: one rectangle around them all.
            platform::PixelRect all = rects_[0];
            for (const platform::PixelRect& r : rects_)
                all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                       std::max(all.bottom, r.bottom)};
            rects_.assign(1, {std::min(all.left, left), all.top, std::max(all.right, right), row + 1});
            return;
        }
        rects_.push_back({left, row, right, row + 1});
    }
    // Rectangles that lie close together are reported as one: each report costs
    // the widget about as much as repainting a few thousand more pixels.
    void report(HWND window)
    {
        const auto backends = platform::installedBackends();
        const auto& changed = backends->window.gdi.surfaceChanged;
        if (!changed) return;
        auto area = [](const platform::PixelRect& r) { return (r.right - r.left) * (r.bottom - r.top); };
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t i = 0; i < rects_.size() && !merged; ++i) {
                for (size_t j = i + 1; j < rects_.size() && !merged; ++j) {
                    const platform::PixelRect& a = rects_[i];
                    const platform::PixelRect& b = rects_[j];
                    const platform::PixelRect both{std::min(a.left, b.left), std::min(a.top, b.top),
                                                   std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
                    if (area(both) > area(a) + area(b) + kMergeSlack) continue;
                    rects_[i] = both;
                    rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
        }
        for (const platform::PixelRect& r : rects_) changed(window, r);
    }

private:
    static constexpr size_t kMaxRects = 32;
    static constexpr int kMergeSlack = 2048;  // pixels repainted needlessly, at most, per merge
    std::vector<platform::PixelRect> rects_;
};

// Copies source[left, right) over dest, writing only what differs; the
// changed columns, if any, in [first, last].
bool copyChanged(uint32_t* d, const uint32_t* s, int left, int right, int& first, int& last)
{
    const auto [d0, s0] = std::mismatch(d + left, d + right, s + left);
    if (d0 == d + right) return false;
    first = static_cast<int>(d0 - d);
    const auto [d1, s1] =
        std::mismatch(std::reverse_iterator(d + right), std::reverse_iterator(d0), std::reverse_iterator(s + right));
    last = static_cast<int>(d1.base() - d) - 1;
    std::copy(s + first, s + last + 1, d + first);
    return true;
}

uint32_t combine(DWORD rop, uint32_t d, uint32_t s) { return rop == SRCAND ? d & s : d | s; }

// The first column in [left, right) that SRCAND or SRCPAINT would change.
int firstChange(DWORD rop, const uint32_t* d, const uint32_t* s, int left, int right)
{
    int col = left;
    if (rop == SRCAND)
        while (col < right && (d[col] & s[col]) == d[col]) ++col;
    else
        while (col < right && (d[col] | s[col]) == d[col]) ++col;
    return col;
}

// Where a window row that equals `shown` can differ from `row`: nowhere when
// they are one row, a copy's written columns when one was copied from the
// other or both from the same row, and the whole width otherwise.
int candidateSpans(const RowRef& shown, const RowRef& row, int width, std::pair<int, int> spans[2])
{
    if (shown == row) return 0;
    auto dirty = [](const RowRef& copy) { return std::pair{copy->dirtyLeft, copy->dirtyRight}; };
    int n = 0;
    if (shown && row.origin() == shown) {
        spans[n++] = dirty(row);
    } else if (shown && shown.origin() == row) {
        spans[n++] = dirty(shown);
    } else if (shown && row.origin() && row.origin() == shown.origin()) {
        auto a = dirty(row), b = dirty(shown);
        if (a.first > b.first) std::swap(a, b);
        if (b.first <= a.second) {
            spans[n++] = {a.first, std::max(a.second, b.second)};
        } else {
            spans[n++] = a;
            spans[n++] = b;
        }
    } else {
        spans[n++] = {0, width};
    }
    return n;
}

}  // namespace

namespace platform {

bool loadBitmapSurface(HINSTANCE instance, LPCSTR name, Surface& into)
{
    Surface decoded;
    const Image* image = decodedResource(instance, name, &decoded);
    if (!image) return false;
    into.width = image->width;
    into.height = image->height;
    if (!decoded.pixels.empty()) {
        into.pixels = std::move(decoded.pixels);
    } else {
        into.pixels.clear();
        into.pixels.reserve(static_cast<size_t>(image->width) * image->height);
        for (int y = 0; y < image->height; ++y) {
            const uint32_t* row = image->rows[static_cast<size_t>(y)]->pixels();
            into.pixels.insert(into.pixels.end(), row, row + image->width);
        }
    }
    into.remembered.forget();
    std::vector<RowRef>& shown = shownRows(into);
    for (int y = 0; y < image->height; ++y) shown[static_cast<size_t>(y)] = image->rows[static_cast<size_t>(y)];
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
    const Image* image = decodedResource(instance, name);
    if (!image) return nullptr;
    auto* bitmap = new HBITMAP__{*image};  // shares every row
    gdi().bitmaps.insert(bitmap);
    return bitmap;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (width <= 0 || height <= 0 || planes != 1 || bitsPerPixel != 32) return nullptr;
    const auto* source = static_cast<const uint32_t*>(bits);
    Image image{width, height, {}};
    image.rows.reserve(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        PixelRow* row = newRow(width, nullptr);
        for (int x = 0; x < width; ++x)
            row->pixels()[x] = 0xFF000000u | (source ? source[static_cast<size_t>(y) * width + x] : 0);
        image.rows.push_back(RowRef::adopt(row));
    }
    auto* bitmap = new HBITMAP__{std::move(image)};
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
    Target to, from;
    if (!targetOf(destContext, to) || !targetOf(sourceContext, from)) return FALSE;

    // Clip the rectangle so that both its destination and its source lie inside
    // their images.
    const int left = std::max({0, x, x - sourceX});
    const int top = std::max({0, y, y - sourceY});
    const int right = std::min({x + width, to.width, x - sourceX + from.width});
    const int bottom = std::min({y + height, to.height, y - sourceY + from.height});
    if (left >= right || top >= bottom) return TRUE;  // wholly clipped
    const int shift = sourceX - x;  // source column = destination column + shift
    // Whole rows, column for column: a row can be handed over as it is.
    const bool wholeRows = shift == 0 && left == 0 && right == to.width && from.width == to.width;

    if (to.image) {
        Image& image = *to.image;
        for (int row = top; row < bottom; ++row) {
            const int sourceRow = row - y + sourceY;
            if (rop == SRCCOPY && wholeRows && from.image) {
                image.rows[static_cast<size_t>(row)] = from.image->rows[static_cast<size_t>(sourceRow)];
                continue;
            }
            const uint32_t* s = from.row(sourceRow) + shift;
            const uint32_t* d = image.rows[static_cast<size_t>(row)]->pixels();
            int first = 0, last = 0;
            if (rop == SRCCOPY) {
                // Find the span first, so that a row that stays as it is stays shared.
                const auto [d0, s0] = std::mismatch(d + left, d + right, s + left);
                if (d0 == d + right) continue;
                first = static_cast<int>(d0 - d);
                const auto [d1, s1] = std::mismatch(std::reverse_iterator(d + right), std::reverse_iterator(d0),
                                                    std::reverse_iterator(s + right));
                last = static_cast<int>(d1.base() - d) - 1;
                PixelRow& w = writableRow(image, row);
                std::copy(s + first, s + last + 1, w.pixels() + first);
                markWritten(w, first, last + 1);
            } else {
                first = firstChange(rop, d, s, left, right);
                if (first == right) continue;
                PixelRow& w = writableRow(image, row);
                uint32_t* p = w.pixels();
                last = first;
                for (int col = first; col < right; ++col) {
                    const uint32_t v = combine(rop, p[col], s[col]);
                    if (v == p[col]) continue;
                    p[col] = v;
                    last = col;
                }
                markWritten(w, first, last + 1);
            }
        }
        return TRUE;
    }

    // Onto a window's surface: write what differs, remember which rows it now
    // equals, and report the changed rectangles.
    platform::Surface& surface = *to.window;
    std::vector<RowRef>& shown = shownRows(surface);
    ChangedArea changed;
    for (int row = top; row < bottom; ++row) {
        const int sourceRow = row - y + sourceY;
        uint32_t* d = &surface.pixels[static_cast<size_t>(row) * surface.width];
        const uint32_t* s = from.row(sourceRow) + shift;
        RowRef& known = shown[static_cast<size_t>(row)];
        if (rop == SRCCOPY && wholeRows && from.image) {
            const RowRef& incoming = from.image->rows[static_cast<size_t>(sourceRow)];
            if (known == incoming) continue;
            std::pair<int, int> spans[2];
            const int n = candidateSpans(known, incoming, surface.width, spans);
            for (int i = 0; i < n; ++i) {
                int first = 0, last = 0;
                if (spans[i].first < spans[i].second && copyChanged(d, s, spans[i].first, spans[i].second, first, last))
                    changed.add(row, first, last + 1);
            }
            known = incoming;
            continue;
        }
        int first = right, last = left - 1;  // the row's changed span
        if (rop == SRCCOPY) {
            if (!copyChanged(d, s, left, right, first, last)) continue;
        } else {
            first = firstChange(rop, d, s, left, right);
            if (first == right) continue;
            for (int col = first; col < right; ++col) {
                const uint32_t v = combine(rop, d[col], s[col]);
                if (v == d[col]) continue;
                d[col] = v;
                last = col;
            }
        }
        known = RowRef();  // the row now holds pixels of no one row
        changed.add(row, first, last + 1);
    }
    changed.report(destContext->window);
    return TRUE;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    HDC__* context = validContext(dc);
    Target target;
    if (!context || !targetOf(context, target)) return CLR_INVALID;
    if (x < 0 || y < 0 || x >= target.width || y >= target.height) return CLR_INVALID;
    const uint32_t p = target.row(y)[x];
    return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}
