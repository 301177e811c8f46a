#include "platform/api/gdi.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A memory context holding a bitmap of the given pixels (0x00RRGGBB, row-major).
struct Image {
    Image(int width, int height, const std::vector<uint32_t>& pixels)
        : dc(CreateCompatibleDC(nullptr)), bitmap(CreateBitmap(width, height, 1, 32, pixels.data()))
    {
        SelectObject(dc, bitmap);
    }
    ~Image()
    {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    uint32_t at(int x, int y) const
    {
        const COLORREF c = GetPixel(dc, x, y);  // 0x00BBGGRR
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
        const uint32_t before = c.rop == SRCAND ? 0xF0F0F0 : 0x303030;
        Image dest(4, 4, std::vector<uint32_t>(16, before));
        Image source(2, 2, {0x0F0F0F, 0x0F0F0F, 0x0F0F0F, 0x0F0F0F});
        ASSERT_TRUE(BitBlt(dest.dc, 1, 1, 2, 2, source.dc, 0, 0, c.rop));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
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
    EXPECT_FALSE(BitBlt(dest.dc, 0, 0, 2, 2, source.dc, 0, 0, 0x00660046));  // SRCINVERT is not kept
    EXPECT_EQ(dest.at(0, 0), 0u);
    EXPECT_FALSE(DeleteObject(source.bitmap));  // still selected
    EXPECT_EQ(SelectObject(dest.dc, source.bitmap), nullptr);  // selected elsewhere
    EXPECT_EQ(CreateBitmap(2, 2, 1, 8, nullptr), nullptr);
    EXPECT_EQ(GetPixel(dest.dc, 2, 0), CLR_INVALID);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0xDEAD)), nullptr);
    HDC empty = CreateCompatibleDC(nullptr);  // nothing selected: nothing to draw on
    EXPECT_FALSE(BitBlt(empty, 0, 0, 1, 1, source.dc, 0, 0, SRCCOPY));
    DeleteDC(empty);
}

}  // namespace
