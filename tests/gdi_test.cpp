/*
 * Tests BitBlt on memory bitmaps (each kept raster operation, clipping at both bitmaps' edges, and
 * the calls the layer refuses), then bitmaps loaded from resources and a window's surface. Image
 * pairs a memory context with a bitmap selected into it and reads pixels back as 0x00RRGGBB.
 * WindowSurfaceTest installs a window backend that counts decodes, hands out the fixture's surface
 * for its one window and records every rectangle reported changed. SetUp installs that backend
 * before loading the window's picture, and TearDown removes it before unregistering the window. A
 * viewer copy, updated only inside reported rectangles, must end up equal to the surface.
 */
#include "platform/api/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/api/resources.h"
#include "platform/core/message_queue.h"
#include "platform/qt/gdi_surface.h"
#include "tests/installed_part.h"

namespace {

// A memory context holding a bitmap of the given pixels (0x00RRGGBB, row-major).
struct Image {
    // `pixels` must hold width * height entries; the bitmap is one plane of 32 bits per pixel.
    Image(int width, int height, const std::vector<uint32_t>& pixels)
        : dc(CreateCompatibleDC(nullptr)), bitmap(CreateBitmap(width, height, 1, 32, pixels.data()))
    {
        // Without a selected bitmap the context has nothing to draw on, and BitBlt on it fails.
        SelectObject(dc, bitmap);
    }
    ~Image()
    {
        // The context goes first because a bitmap still selected cannot be deleted, as
        // RefusesWhatItCannotDo checks.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    uint32_t at(int x, int y) const
    {
        const COLORREF c = GetPixel(dc, x, y);  // 0x00BBGGRR
        // Swaps red and blue: COLORREF 0x00112233 (red 0x33, blue 0x11) becomes 0x00332211.
        return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    HDC dc;
    HBITMAP bitmap;
};

TEST(BitBlt, CombinesPixelsWithEachRasterOperation)
{
    struct {
        DWORD rop;
        uint32_t expected;
    } cases[] = {
        {SRCCOPY, 0x0F0F0F},
        {SRCAND, 0xF0F0F0 & 0x0F0F0F},
        {SRCPAINT, 0x303030 | 0x0F0F0F},
    };
    for (const auto& c : cases) {
        // SRCAND gets a 0xF0F0F0 background, so AND with 0x0F0F0F yields 0, unlike a plain copy;
        // the others get 0x303030, where OR yields 0x3F3F3F and a copy yields 0x0F0F0F.
        const uint32_t before = c.rop == SRCAND ? 0xF0F0F0 : 0x303030;
        Image dest(4, 4, std::vector<uint32_t>(16, before));
        Image source(2, 2, {0x0F0F0F, 0x0F0F0F, 0x0F0F0F, 0x0F0F0F});
        ASSERT_TRUE(BitBlt(dest.dc, 1, 1, 2, 2, source.dc, 0, 0, c.rop));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // The 2 x 2 blit at (1, 1) covers x and y from 1 to 2; every other pixel must keep
                // its background.
                const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
                EXPECT_EQ(dest.at(x, y), inside ? c.expected : before) << c.rop << " at " << x << "," << y;
            }
    }
}

TEST(BitBlt, ClipsAtTheDestinationsAndSourcesEdges)
{
    // A 3 x 3 source whose pixels name their own position.
    std::vector<uint32_t> numbered;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) numbered.push_back(0x010000u * (x + 1) + 0x000100u * (y + 1));
    struct {
        int x, y, sourceX, sourceY;
    } cases[] = {{-1, -2, 0, 0}, {3, 4, 0, 0}, {2, -1, 0, 0}, {0, 0, 1, 2}, {4, 4, 2, 2}, {-5, 0, 0, 0}};
    for (const auto& c : cases) {
        Image dest(5, 5, std::vector<uint32_t>(25, 0x777777));
        Image source(3, 3, numbered);
        ASSERT_TRUE(BitBlt(dest.dc, c.x, c.y, 3, 3, source.dc, c.sourceX, c.sourceY, SRCCOPY));
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 5; ++x) {
                const int sx = x - c.x + c.sourceX, sy = y - c.y + c.sourceY;
                // sx and sy map a destination pixel back into the source; they cannot go negative
                // once x >= c.x, since sourceX is never negative. For {0, 0, 1, 2}, pixel (1, 0)
                // reads source (2, 2) and pixel (2, 0) would need sx 3, so it stays 0x777777.
                const bool covered = x >= c.x && x < c.x + 3 && y >= c.y && y < c.y + 3 && sx < 3 && sy < 3;
                const uint32_t expected = covered ? numbered[static_cast<size_t>(sy * 3 + sx)] : 0x777777;
                EXPECT_EQ(dest.at(x, y), expected) << "blit at " << c.x << "," << c.y << " pixel " << x << "," << y;
            }
        }
    }
}

TEST(Gdi, RefusesWhatItCannotDo)
{
    Image dest(2, 2, std::vector<uint32_t>(4, 0));
    Image source(2, 2, std::vector<uint32_t>(4, 0xFFFFFF));
    // A refused operation must also leave the destination untouched.
    EXPECT_FALSE(BitBlt(dest.dc, 0, 0, 2, 2, source.dc, 0, 0, 0x00660046));  // SRCINVERT is not kept
    EXPECT_EQ(dest.at(0, 0), 0u);
    EXPECT_FALSE(DeleteObject(source.bitmap));  // still selected
    EXPECT_EQ(SelectObject(dest.dc, source.bitmap), nullptr);  // selected elsewhere
    // Only 32-bit bitmaps are made.
    EXPECT_EQ(CreateBitmap(2, 2, 1, 8, nullptr), nullptr);
    // x = 2 lies just past a 2-wide bitmap.
    EXPECT_EQ(GetPixel(dest.dc, 2, 0), CLR_INVALID);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0xDEAD)), nullptr);
    HDC empty = CreateCompatibleDC(nullptr);  // nothing selected: nothing to draw on
    EXPECT_FALSE(BitBlt(empty, 0, 0, 1, 1, source.dc, 0, 0, SRCCOPY));
    DeleteDC(empty);
}

// Two bitmap resources in a format of the test's own (width, height, then
// 0x00RRGGBB pixels), decoded by a counting stand-in for the window backend,
// and one window whose surface is a plain image the test can read.
constexpr int kWide = 200, kHigh = 150, kBall = 5;

std::vector<unsigned char> encode(int width, int height, uint32_t (*colour)(int x, int y))
{
    // The header stores width and height as one byte each, so both must be at most 255. Each pixel
    // follows as four bytes, lowest first.
    std::vector<unsigned char> file{static_cast<unsigned char>(width), static_cast<unsigned char>(height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int shift : {0, 8, 16, 24}) file.push_back(static_cast<unsigned char>(colour(x, y) >> shift));
    return file;
}
// Red rises with x, green with y, and blue stays 0x40: at (100, 75) this is 0x40 << 16 | 127 << 8
// | 127 = 0x407F7F.
uint32_t gradient(int x, int y) { return (0xFFu * x / kWide) | (0x100u * (255 * y / kHigh)) | 0x400000u; }
// Black inside a disc of radius 2 around (2, 2), white elsewhere. At (2, 0) the distance squared
// is 4, so black; at (0, 0) it is 8, so white. SRCAND therefore darkens the disc, and SRCPAINT
// whitens the corners.
uint32_t ballMask(int x, int y) { return (x - 2) * (x - 2) + (y - 2) * (y - 2) <= 4 ? 0 : 0xFFFFFF; }
const std::vector<unsigned char> kBackgroundFile = encode(kWide, kHigh, gradient);
const std::vector<unsigned char> kMaskFile = encode(kBall, kBall, ballMask);
const BitmapResource kBitmaps[] = {{1, kBackgroundFile}, {2, kMaskFile}};
const ModuleResources kResources{{}, kBitmaps};
const LPCSTR kBackground = MAKEINTRESOURCEA(1), kMask = MAKEINTRESOURCEA(2);

class WindowSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = platform::registerWindow(nullptr, this);
        // surfaceOf answers only for the fixture's window; every other handle gets no surface.
        const platform::GdiWindowBackend gdi{
            .surfaceOf = [this](HWND w) { return w == window ? &surface : nullptr; },
            .surfaceChanged = [this](HWND, platform::PixelRect r) { reported.push_back(r); },
            .decodeBitmap =
                [this](std::span<const unsigned char> file, platform::Surface& into) {
                    ++decodes;
                    into.width = file[0];
                    into.height = file[1];
                    into.pixels.clear();
                    // `i + 3 < size` takes only whole four-byte pixels. The first three bytes
                    // become blue, green and red, the fourth is dropped, and alpha is forced
                    // opaque.
                    for (size_t i = 2; i + 3 < file.size(); i += 4)
                        into.pixels.push_back(0xFF000000u | file[i] | file[i + 1] << 8 | file[i + 2] << 16);
                    return true;
                },
        };
        // The guard puts the previous window backend back when reset.
        windowBackend.emplace(&platform::Backends::window, platform::WindowBackend{.gdi = gdi});
        // This load goes through the counting decoder, so `decodes` already includes it.
        ASSERT_TRUE(platform::loadBitmapSurface(&kResources, kBackground, surface));
        shown = surface.pixels;
    }
    void TearDown() override
    {
        windowBackend.reset();
        platform::unregisterWindow(window);
    }
    // What a viewer that repaints only the reported rectangles ends up showing.
    void repaintReported()
    {
        // Indexes rows by kWide, so the surface must keep the background's size.
        for (const platform::PixelRect& r : reported)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) shown[y * kWide + x] = surface.pixels[y * kWide + x];
        reported.clear();
    }
    // Expected pixels in the decoder's form, with opaque alpha, so they compare directly with
    // surface pixels.
    static std::vector<uint32_t> decoded(uint32_t (*colour)(int, int), int width, int height)
    {
        std::vector<uint32_t> p;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) p.push_back(0xFF000000u | colour(x, y));
        return p;
    }
    static std::vector<uint32_t> pixelsOf(HDC dc, int width, int height)
    {
        std::vector<uint32_t> p;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const COLORREF c = GetPixel(dc, x, y);
                // Same red and blue swap as Image::at, plus opaque alpha to match `decoded`.
                p.push_back(0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF));
            }
        return p;
    }

    HWND window = nullptr;
    // Optional, so the guard is made only after the window exists and is reset before the window
    // goes away.
    std::optional<InstalledPart<platform::WindowBackend>> windowBackend;
    platform::Surface surface;
    std::vector<uint32_t> shown;  // the viewer's copy
    std::vector<platform::PixelRect> reported;
    int decodes = 0;
};

TEST_F(WindowSurfaceTest, DrawingOnALoadedBitmapLeavesEveryOtherLoadClean)
{
    const std::vector<uint32_t> clean = decoded(gradient, kWide, kHigh);
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr), ball = CreateCompatibleDC(nullptr);
    HBITMAP first = LoadBitmapA(&kResources, kBackground);
    HBITMAP mask = LoadBitmapA(&kResources, kMask);
    // Only the third load is counted here: it must not decode the background again.
    const int decodedSoFar = decodes;
    HBITMAP second = LoadBitmapA(&kResources, kBackground);
    SelectObject(a, first);
    SelectObject(b, second);
    SelectObject(ball, mask);
    // Every way of writing a row: AND, OR, a part-row copy, a whole-row copy
    // from another bitmap, onto rows shared and rows already copied.
    BitBlt(a, 3, 4, kBall, kBall, ball, 0, 0, SRCAND);
    BitBlt(a, 5, 6, kBall, kBall, ball, 0, 0, SRCPAINT);
    BitBlt(a, 20, 0, 7, 3, ball, 0, 0, SRCCOPY);
    BitBlt(b, -2, 10, kBall, kBall, ball, 0, 0, SRCAND);
    // Whole rows 4 and 5 of `a`, already drawn on, become rows 20 and 21 of `b`.
    BitBlt(b, 0, 20, kWide, 2, a, 0, 4, SRCCOPY);  // a's rows 4 and 5, handed over whole
    const std::vector<uint32_t> aBefore = pixelsOf(a, kWide, kHigh), bBefore = pixelsOf(b, kWide, kHigh);
    // Changes row 5 of `a` after `b` received a copy of it; `b` must not see the change.
    BitBlt(a, 0, 5, kBall, kBall, ball, 0, 0, SRCAND);  // a's row 5 again, now that b holds it too
    EXPECT_NE(aBefore, clean);
    EXPECT_NE(pixelsOf(a, kWide, kHigh), aBefore);
    EXPECT_EQ(pixelsOf(b, kWide, kHigh), bBefore) << "b keeps the rows as they were handed over";
    // Row 21 of `b` holds row 5 of `a` as it was at the copy.
    for (int x = 0; x < kWide; ++x) EXPECT_EQ(bBefore[21 * kWide + x], aBefore[5 * kWide + x]) << x;

    HDC c = CreateCompatibleDC(nullptr);
    HBITMAP third = LoadBitmapA(&kResources, kBackground);
    SelectObject(c, third);
    // Drawing on `first` must not reach a later load of the same resource.
    EXPECT_EQ(pixelsOf(c, kWide, kHigh), clean) << "a load after drawing on earlier ones";
    BitBlt(c, 0, 0, kBall, kBall, ball, 0, 0, SRCPAINT);
    DeleteDC(c);
    DeleteObject(third);
    HBITMAP fourth = LoadBitmapA(&kResources, kBackground);
    c = CreateCompatibleDC(nullptr);
    SelectObject(c, fourth);
    EXPECT_EQ(pixelsOf(c, kWide, kHigh), clean) << "a load after one drawn on and deleted";
    EXPECT_EQ(surface.pixels, clean) << "the window's picture, loaded from the same rows";
    EXPECT_EQ(decodes, decodedSoFar) << "each resource is decoded once";
    // SetUp's background load and the mask load are the most two resources can need.
    EXPECT_LE(decodedSoFar, 2);
    for (HDC dc : {a, b, c, ball}) DeleteDC(dc);
    for (HBITMAP bm : {first, second, fourth, mask}) DeleteObject(bm);
}

// The paint's own sequence, many times with markers at random places and now
// and then a blit straight onto the window, against a plain model; and a
// viewer that repaints only what was reported shows exactly the surface.
TEST_F(WindowSurfaceTest, RepaintedRectanglesKeepTheViewerExact)
{
    // A fixed seed makes a failing paint number reproducible.
    std::mt19937 random(12);
    // From -kBall to kWide, so markers can fall partly or wholly off the left, top, right or
    // bottom edge.
    std::uniform_int_distribution<int> place(-kBall, kWide);
    std::vector<uint32_t> model = surface.pixels;
    const std::vector<uint32_t> clean = decoded(gradient, kWide, kHigh), maskPixels = decoded(ballMask, kBall, kBall);
    auto modelBlit = [&](std::vector<uint32_t>& into, int left, int top, DWORD rop) {
        for (int y = 0; y < kBall; ++y)
            for (int x = 0; x < kBall; ++x) {
                const int px = left + x, py = top + y;
                // Off-surface pixels are skipped, matching BitBlt's clipping.
                if (px < 0 || py < 0 || px >= kWide || py >= kHigh) continue;
                uint32_t& d = into[py * kWide + px];
                const uint32_t s = maskPixels[y * kBall + x];
                // Any operation other than AND or OR is treated as a copy.
                d = rop == SRCAND ? d & s : rop == SRCPAINT ? d | s : s;
            }
    };
    HDC windowDc = GetDC(window);
    for (int paint = 0; paint < 300; ++paint) {
        HDC canvas = CreateCompatibleDC(windowDc), ball = CreateCompatibleDC(windowDc);
        HBITMAP background = LoadBitmapA(&kResources, kBackground), mask = LoadBitmapA(&kResources, kMask);
        SelectObject(canvas, background);
        SelectObject(ball, mask);
        std::vector<uint32_t> composed = clean;
        // paint % 4 gives 0 to 3 markers; with none the canvas stays the clean background.
        const int markers = paint % 4;  // sometimes none: the clean pad again
        for (int m = 0; m < markers; ++m) {
            // y scales the same range by 150/200, giving -3 to 150.
            const int x = place(random), y = place(random) * kHigh / kWide;
            // Only the third marker varies: a copy when paint is a multiple of 3, otherwise OR.
            const DWORD rop = m == 2 ? (paint % 3 ? SRCPAINT : SRCCOPY) : SRCAND;
            BitBlt(canvas, x, y, kBall, kBall, ball, 0, 0, rop);
            modelBlit(composed, x, y, rop);
        }
        if (paint % 5 == 1) {
            // Whole rows handed over from another bitmap, drawn on before and after.
            HDC other = CreateCompatibleDC(windowDc);
            HBITMAP otherBackground = LoadBitmapA(&kResources, kBackground);
            SelectObject(other, otherBackground);
            std::vector<uint32_t> otherModel = clean;
            const int x = place(random), y = place(random) * kHigh / kWide, band = place(random) * kHigh / kWide;
            BitBlt(other, x, y, kBall, kBall, ball, 0, 0, SRCAND);
            modelBlit(otherModel, x, y, SRCAND);
            BitBlt(canvas, 0, band, kWide, kBall, other, 0, y, SRCCOPY);
            // Only rows inside the canvas whose source row `row - band + y` lies inside `other`
            // are copied. With band = -2 and y = 10, canvas rows 0 to 2 get other's rows 12 to 14.
            for (int row = std::max(0, band); row < std::min(kHigh, band + kBall); ++row)
                if (const int from = row - band + y; from >= 0 && from < kHigh)
                    std::copy_n(&otherModel[from * kWide], kWide, &composed[row * kWide]);
            BitBlt(canvas, x, band, kBall, kBall, ball, 0, 0, SRCPAINT);
            modelBlit(composed, x, band, SRCPAINT);
            DeleteDC(other);
            DeleteObject(otherBackground);
        }
        // A copy of the whole canvas onto the window, as a paint ends.
        BitBlt(windowDc, 0, 0, kWide, kHigh, canvas, 0, 0, SRCCOPY);
        model = composed;
        // Drawn straight onto the window, with no canvas in between.
        if (paint % 7 == 3) {  // something drawn onto the window between paints
            const int x = place(random), y = place(random) * kHigh / kWide;
            BitBlt(windowDc, x, y, kBall, kBall, ball, 0, 0, SRCAND);
            modelBlit(model, x, y, SRCAND);
        }
        // The window surface must match the model before the viewer is checked.
        ASSERT_EQ(surface.pixels, model) << "paint " << paint;
        repaintReported();
        // A stale viewer pixel here means a changed pixel fell outside every reported rectangle.
        ASSERT_EQ(shown, surface.pixels) << "paint " << paint;
        DeleteDC(canvas);
        DeleteDC(ball);
        DeleteObject(background);
        DeleteObject(mask);
    }
    ReleaseDC(window, windowDc);
}

TEST_F(WindowSurfaceTest, AMovedMarkerReportsTheRectangleAroundItsOldAndNewPlaces)
{
    HDC windowDc = GetDC(window);
    // One paint with the marker at (x, y); what it reported.
    auto paintAt = [&](int x, int y) {
        HDC canvas = CreateCompatibleDC(windowDc), ball = CreateCompatibleDC(windowDc);
        HBITMAP background = LoadBitmapA(&kResources, kBackground), mask = LoadBitmapA(&kResources, kMask);
        SelectObject(canvas, background);
        SelectObject(ball, mask);
        BitBlt(canvas, x, y, kBall, kBall, ball, 0, 0, SRCAND);
        BitBlt(windowDc, 0, 0, kWide, kHigh, canvas, 0, 0, SRCCOPY);
        DeleteDC(canvas);
        DeleteDC(ball);
        DeleteObject(background);
        DeleteObject(mask);
        // Copied first, since repaintReported clears `reported`.
        const std::vector<platform::PixelRect> rects = reported;
        repaintReported();
        EXPECT_EQ(shown, surface.pixels) << "after the marker moved to " << x << "," << y;
        return rects;
    };
    // Whether r lies within the box around the marker's places at (x0, y0) and (x1, y1).
    auto within = [](const platform::PixelRect& r, int x0, int y0, int x1, int y1) {
        // The box spans both marker places, each kBall wide and high.
        return r.left >= std::min(x0, x1) && r.right <= std::max(x0, x1) + kBall && r.top >= std::min(y0, y1) &&
               r.bottom <= std::max(y0, y1) + kBall;
    };
    auto text = [](const platform::PixelRect& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    };
    // Sets the marker's first place, so the next paint's change is only the move.
    paintAt(10, 10);
    std::vector<platform::PixelRect> rects = paintAt(150, 120);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(within(rects[0], 10, 10, 150, 120)) << text(rects[0]);
    paintAt(30, 20);
    rects = paintAt(34, 23);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE(within(rects[0], 30, 20, 34, 23)) << text(rects[0]);
    // An identical paint must report no rectangle.
    EXPECT_TRUE(paintAt(34, 23).empty()) << "the same paint again changes nothing";
    // A surface that forgot what its pixels are is copied and shown whole once,
    // and then knows them again.
    surface.likeness.forget();
    // After `forget`, the next paint is expected to report the whole surface as one rectangle.
    rects = paintAt(180, 130);
    ASSERT_EQ(rects.size(), 1u);
    // Compared as text so a failure shows the rectangle.
    EXPECT_EQ(text(rects[0]), text({0, 0, kWide, kHigh}));
    rects = paintAt(20, 40);
    ASSERT_EQ(rects.size(), 1u);
    // The surface knows its pixels again: only the moved marker's box is reported.
    EXPECT_TRUE(within(rects[0], 180, 130, 20, 40)) << text(rects[0]);
    ReleaseDC(window, windowDc);
}

}  // namespace
