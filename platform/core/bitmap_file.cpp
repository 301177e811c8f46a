/*
 * Decodes a bitmap file held in memory into top-down 0xFFRRGGBB pixels. The file and info headers
 * are checked first, then the colour table and every padded row must fit inside the file, all
 * before anything is allocated. Each output row is read from its stored position, either as direct
 * blue-green-red bytes or as an index into the table. `into` is written only once every pixel has
 * decoded.
 */
#include "platform/core/bitmap_file.h"

#include <cstddef>
#include <utility>

namespace platform {

namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr uint32_t kUncompressed = 0;
// Far beyond any picture a window shows; keeps a damaged header from asking
// for gigabytes.
constexpr int64_t kMostPixels = int64_t{1} << 26;

uint32_t le16(const unsigned char* p) { return p[0] | p[1] << 8; }
// Little-endian: the bytes 01 02 03 04 give 0x04030201.
uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }
// Alpha is forced to 0xFF, so the fourth byte of a 32-bit pixel is ignored.
uint32_t opaque(const unsigned char* bgr) { return 0xFF000000u | bgr[2] << 16 | bgr[1] << 8 | bgr[0]; }

}  // namespace

bool decodeBitmapFile(std::span<const unsigned char> file, BitmapPixels& into)
{
    if (file.size() < kFileHeaderBytes + kInfoHeaderBytes || file[0] != 'B' || file[1] != 'M') return false;
    const unsigned char* info = file.data() + kFileHeaderBytes;
    const uint32_t pixelsAt = le32(file.data() + 10);
    const uint32_t infoBytes = le32(info);
    const int32_t width = static_cast<int32_t>(le32(info + 4));
    const int32_t storedHeight = static_cast<int32_t>(le32(info + 8));
    const uint32_t planes = le16(info + 12), bits = le16(info + 14), compression = le32(info + 16);
    const uint32_t coloursUsed = le32(info + 32);
    // Larger info headers pass; the colour table starts right after whatever size the header
    // gives.
    if (infoBytes < kInfoHeaderBytes || planes != 1 || compression != kUncompressed) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    // A negative height means rows stored top down.
    const bool topDown = storedHeight < 0;
    const int64_t height = topDown ? -int64_t{storedHeight} : storedHeight;
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMostPixels) return false;

    // A 4-bit file with coloursUsed 0 gets 16 entries.
    const size_t colours = bits > 8 ? 0 : coloursUsed ? coloursUsed : size_t{1} << bits;
    if (bits <= 8 && colours > (size_t{1} << bits)) return false;
    const size_t tableAt = kFileHeaderBytes + size_t{infoBytes};
    // Dividing the remaining bytes avoids the overflow that multiplying counts could cause.
    if (tableAt > file.size() || (file.size() - tableAt) / 4 < colours) return false;
    // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, so 12 bytes.
    const size_t rowBytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    if (pixelsAt > file.size() || (file.size() - pixelsAt) / rowBytes < static_cast<size_t>(height)) return false;

    std::vector<uint32_t> table(colours);
    for (size_t i = 0; i < colours; ++i) table[i] = opaque(&file[tableAt + 4 * i]);

    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int64_t y = 0; y < height; ++y) {
        const unsigned char* row = file.data() + pixelsAt + rowBytes * static_cast<size_t>(topDown ? y : height - 1 - y);
        uint32_t* out = &pixels[static_cast<size_t>(y) * static_cast<size_t>(width)];
        for (int32_t x = 0; x < width; ++x) {
            if (bits >= 24) {
                out[x] = opaque(row + static_cast<size_t>(x) * (bits / 8));
                continue;
            }
            // Indexed pixels fill each byte from its high bits down.
            const size_t bit = static_cast<size_t>(x) * bits;
            // At 4 bits, x 3 gives bit 12: byte 1, shift 0, the low nibble.
            const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            // Reachable when coloursUsed makes the table shorter than 2^bits.
            if (index >= colours) return false;
            out[x] = table[index];
        }
    }
    into.width = width;
    into.height = static_cast<int>(height);
    into.pixels = std::move(pixels);
    return true;
}

}  // namespace platform
