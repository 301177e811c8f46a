// The bitmap file reader against Qt's: the program's own pictures, and files
// at every depth it reads, stored either way up, with rows that need padding;
// and the damaged files it must refuse rather than read past.

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/bitmap_file.h"

namespace {

#include "pictures.inc"

using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, size_t at, uint32_t v)
{
    // Little-endian: the low byte first, so 0x0102 is stored as 0x02 then 0x01.
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v)
{
    // The low 16 bits go first, at `at`, keeping the whole value little-endian.
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// An uncompressed file: `value(x, y)` is a colour-table index at 8 bits or
// less, else 0xRRGGBB; y counts from the top whichever way the rows are kept.
Bytes bitmapFile(int bits, int width, int height, bool topDown, int colours,
                 const std::function<uint32_t(int, int)>& value)
{
    // Rows are padded to a multiple of 4 bytes: width 3 at 4 bits is 12 bits, so (12 + 31) / 32 x
    // 4 = 4 bytes; width 33 at 24 bits is 99 bytes, padded to 100.
    const size_t rowBytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    // The colour table follows the 14-byte file header and the 40-byte info header, with 4 bytes
    // per entry.
    const size_t tableAt = 14 + 40, pixelsAt = tableAt + 4 * static_cast<size_t>(colours);
    Bytes b(pixelsAt + rowBytes * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, static_cast<uint32_t>(pixelsAt));
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    // A negative height marks rows stored top down.
    put32(b, 22, static_cast<uint32_t>(topDown ? -height : height));
    put16(b, 26, 1);
    put16(b, 28, static_cast<uint32_t>(bits));
    put32(b, 46, static_cast<uint32_t>(colours));
    // Each entry is built from its index, and odd entries are also XORed with a second pattern, so
    // neighbouring indices get differing colours.
    for (int i = 0; i < colours; ++i) put32(b, tableAt + 4 * i, 0x00102030u * (i + 1) ^ 0x00F00F0Fu * (i & 1));
    for (int y = 0; y < height; ++y) {
        // A bottom-up file stores the image's last row first.
        const size_t row = pixelsAt + rowBytes * (topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = value(x, y);
            if (bits > 8) {
                // Bytes go least significant first, so 0xRRGGBB is stored as blue, green, red.
                for (int c = 0; c < bits / 8; ++c) b[row + x * (bits / 8) + c] = static_cast<unsigned char>(v >> 8 * c);
            } else {
                const size_t bit = static_cast<size_t>(x) * bits;
                // Packs the first pixel into the high bits: at 4 bits, x = 0 shifts by 4 and x = 1
                // by 0; at 1 bit, x = 2 shifts by 5.
                b[row + bit / 8] |= static_cast<unsigned char>(v << (8 - bits - bit % 8));
            }
        }
    }
    return b;
}

void expectSameAsQt(std::span<const unsigned char> file)
{
    QImage qt;
    ASSERT_TRUE(qt.loadFromData(file.data(), static_cast<int>(file.size()), "BMP"));
    // RGB32 makes Qt's pixel() return 0xffRRGGBB, the form our pixels must match value for value.
    qt = qt.convertToFormat(QImage::Format_RGB32);
    platform::BitmapPixels ours;
    ASSERT_TRUE(platform::decodeBitmapFile(file, ours));
    ASSERT_EQ(ours.width, qt.width());
    ASSERT_EQ(ours.height, qt.height());
    // Checked before indexing, so a short result fails here rather than being read past its end.
    ASSERT_EQ(ours.pixels.size(), static_cast<size_t>(ours.width) * ours.height);
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x)
            ASSERT_EQ(ours.pixels[static_cast<size_t>(y) * ours.width + x], qt.pixel(x, y)) << "at " << x << ", " << y;
}

TEST(BitmapFile, ReadsTheProgramsPicturesAsQtDoes)
{
    expectSameAsQt(kPadPictureFile);
    expectSameAsQt(kMarkerPictureFile);
    expectSameAsQt(kMaskPictureFile);
}

TEST(BitmapFile, ReadsEveryDepthEitherWayUpAsQtDoes)
{
    struct Depth {
        int bits, colours;
    };
    // Full and partly used colour tables, and widths of 1, 3, 7 and 33, which leave padding at the
    // end of most rows.
    for (const Depth d : {Depth{1, 2}, Depth{4, 16}, Depth{4, 5}, Depth{8, 256}, Depth{8, 3}, Depth{24, 0}, Depth{32, 0}})
        for (const int width : {1, 3, 7, 33})
            for (const bool topDown : {false, true}) {
                SCOPED_TRACE("bits " + std::to_string(d.bits) + ", width " + std::to_string(width) +
                             (topDown ? ", top down" : ", bottom up"));
                const auto value = [&](int x, int y) -> uint32_t {
                    if (d.bits > 8) return 0x10000u * (x * 37 + y) ^ 0x100u * (y * 11) ^ (x * 5 + 3);
                    // The modulo keeps every index inside the table, even the 3- and 5-entry ones.
                    return static_cast<uint32_t>(x * 3 + y * 7) % d.colours;
                };
                expectSameAsQt(bitmapFile(d.bits, width, 5, topDown, d.colours, value));
            }
}

TEST(BitmapFile, RefusesDamagedFilesAndLeavesItsResultAlone)
{
    // Width 9 at 4 bits is 36 bits, padded to 8 bytes a row, which is what "one row short" cuts
    // off.
    const Bytes good = bitmapFile(4, 9, 4, false, 16, [](int x, int y) { return static_cast<uint32_t>(x + y) % 16; });
    const auto damaged = [&](const std::function<void(Bytes&)>& change) {
        Bytes b = good;
        change(b);
        return b;
    };
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"header only", Bytes(good.begin(), good.begin() + 54)},
        {"one row short", Bytes(good.begin(), good.end() - 8)},
        {"not a bitmap file", damaged([](Bytes& b) { b[0] = 'P'; })},
        {"compressed", damaged([](Bytes& b) { put32(b, 30, 2); })},
        {"16 bits", damaged([](Bytes& b) { put16(b, 28, 16); })},
        {"two planes", damaged([](Bytes& b) { put16(b, 26, 2); })},
        {"a smaller header", damaged([](Bytes& b) { put32(b, 14, 12); })},
        {"no width", damaged([](Bytes& b) { put32(b, 18, 0); })},
        {"negative width", damaged([](Bytes& b) { put32(b, 18, static_cast<uint32_t>(-9)); })},
        {"no height", damaged([](Bytes& b) { put32(b, 22, 0); })},
        {"a huge size", damaged([](Bytes& b) { put32(b, 18, 1u << 20); put32(b, 22, 1u << 20); })},
        {"the pixels past the end", damaged([](Bytes& b) { put32(b, 10, static_cast<uint32_t>(b.size() - 4)); })},
        {"the pixels far past the end", damaged([](Bytes& b) { put32(b, 10, 0xFFFFFFF0u); })},
        {"more colours than 4 bits index", damaged([](Bytes& b) { put32(b, 46, 17); })},
        {"a colour table past the end", damaged([](Bytes& b) { put32(b, 14, 0xFFFFFF00u); })},
        {"an index past the colour table", damaged([](Bytes& b) { put32(b, 46, 3); })},
    };
    for (const auto& [what, file] : cases) {
        // The result is filled in beforehand, so any write made before a refusal would show.
        platform::BitmapPixels result{2, 1, {7, 8}};
        EXPECT_FALSE(platform::decodeBitmapFile(file, result)) << what;
        EXPECT_EQ(result.width, 2) << what;
        EXPECT_EQ(result.height, 1) << what;
        EXPECT_EQ(result.pixels, (std::vector<uint32_t>{7, 8})) << what;
    }
}

}  // namespace
