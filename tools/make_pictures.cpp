// Draws Ulvo's pictures at build time, so that no picture is committed without the
// program that makes it:
//   129  the pad, 450 x 450: a radial gradient from cream through green, cyan,
//        blue and violet to the magenta-red that fills the corners;
//   131  the voice marker, 17 x 17: a red ball, lighter towards its rim, on black;
//   132  its mask: white outside the ball, near-black greys inside;
//   107  the icon, 32 x 32 and 16 x 16: three eighth notes (yellow, blue, red)
//        over black diagonal strokes on white.
// All are 4 bits per pixel with 16-colour palettes. Writes pictures.inc (the
// bitmaps as C++ arrays for the resource script), ulvo.ico, the desktop icons
// ulvo.png (32 x 32) and ulvo-16.png, and the bitmaps as .bmp files.
//
// usage: make_pictures OUTPUT_DIR

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A 4-bit image: palette indices, rows top to bottom.
struct IndexedImage {
    int width, height;
    std::array<Rgb, 16> palette;
    std::vector<uint8_t> index;
    uint8_t& at(int x, int y) { return index[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int x, int y) const { return index[static_cast<size_t>(y) * width + x]; }
};

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v)
{
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put32be(Bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back((v >> shift) & 0xFF);
}

// BITMAPINFOHEADER, palette and the 4-bit rows, bottom row first, each padded
// to four bytes; `heightField` is the header's height (doubled inside icons).
Bytes dibOf(const IndexedImage& image, int heightField)
{
    const int rowBytes = ((image.width + 1) / 2 + 3) / 4 * 4;
    Bytes b;
    put32(b, 40);
    put32(b, static_cast<uint32_t>(image.width));
    put32(b, static_cast<uint32_t>(heightField));
    put16(b, 1);  // planes
    put16(b, 4);  // bits per pixel
    put32(b, 0);  // no compression
    put32(b, static_cast<uint32_t>(rowBytes * image.height));
    put32(b, 2835);  // 72 dpi
    put32(b, 2835);
    put32(b, 16);
    put32(b, 0);
    for (const Rgb& c : image.palette) {
        b.push_back(c.b);
        b.push_back(c.g);
        b.push_back(c.r);
        b.push_back(0);
    }
    for (int y = image.height - 1; y >= 0; --y) {
        Bytes row(static_cast<size_t>(rowBytes), 0);
        for (int x = 0; x < image.width; ++x)
            row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(image.at(x, y) << (x % 2 ? 0 : 4));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

Bytes bmpFile(const IndexedImage& image)
{
    const Bytes dib = dibOf(image, image.height);
    Bytes b{'B', 'M'};
    put32(b, static_cast<uint32_t>(14 + dib.size()));
    put32(b, 0);
    put32(b, 14 + 40 + 16 * 4);  // where the pixels start
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

// An icon file: each image's DIB followed by its 1-bit AND mask (all opaque).
Bytes icoFile(const std::vector<IndexedImage>& images)
{
    std::vector<Bytes> entries;
    for (const IndexedImage& image : images) {
        Bytes dib = dibOf(image, image.height * 2);
        const int maskRow = ((image.width + 7) / 8 + 3) / 4 * 4;
        dib.insert(dib.end(), static_cast<size_t>(maskRow * image.height), 0);
        entries.push_back(std::move(dib));
    }
    Bytes b;
    put16(b, 0);
    put16(b, 1);  // icon
    put16(b, static_cast<uint32_t>(images.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        b.push_back(static_cast<uint8_t>(images[i].width));
        b.push_back(static_cast<uint8_t>(images[i].height));
        b.push_back(16);  // colours
        b.push_back(0);
        put16(b, 1);
        put16(b, 4);
        put32(b, static_cast<uint32_t>(entries[i].size()));
        put32(b, offset);
        offset += static_cast<uint32_t>(entries[i].size());
    }
    for (const Bytes& e : entries) b.insert(b.end(), e.begin(), e.end());
    return b;
}

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A PNG of the image in 8-bit RGB, its pixel data in stored (uncompressed)
// deflate blocks: small pictures need no compressor.
Bytes pngFile(const IndexedImage& image)
{
    Bytes raw;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < image.width; ++x) {
            const Rgb c = image.palette[image.at(x, y)];
            raw.insert(raw.end(), {c.r, c.g, c.b});
        }
    }
    Bytes z{0x78, 0x01};
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        put16(z, static_cast<uint32_t>(n));
        put16(z, static_cast<uint32_t>(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
        pos += n;
        if (n == 0) break;
    }
    uint32_t a = 1, s = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        s = (s + a) % 65521;
    }
    put32be(z, (s << 16) | a);

    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&png](const char* type, const Bytes& data) {
        put32be(png, static_cast<uint32_t>(data.size()));
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        png.insert(png.end(), typed.begin(), typed.end());
        put32be(png, crc32(typed.data(), typed.size()));
    };
    Bytes header;
    put32be(header, static_cast<uint32_t>(image.width));
    put32be(header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk("IHDR", header);
    chunk("IDAT", z);
    chunk("IEND", {});
    return png;
}

// 4 x 4 ordered dither thresholds in (0, 1).
double bayer(int x, int y)
{
    static constexpr int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (m[y & 3][x & 3] + 0.5) / 16.0;
}

IndexedImage padPicture()
{
    IndexedImage image{450, 450, {{
        {255, 250, 232}, {242, 250, 212}, {214, 246, 192}, {182, 240, 190},
        {150, 234, 208}, {120, 224, 232}, {100, 200, 244}, {88, 170, 244},
        {80, 132, 238},  {92, 104, 230},  {112, 84, 224},  {140, 70, 218},
        {170, 60, 200},  {198, 50, 170},  {220, 42, 132},  {230, 32, 92},
    }}, std::vector<uint8_t>(450 * 450)};
    // Fifteen steps from the centre to a radius of 300 px, dithered between
    // neighbours; beyond it, only the corners, all magenta-red.
    for (int y = 0; y < 450; ++y) {
        for (int x = 0; x < 450; ++x) {
            const double level = std::hypot(x - 225, y - 225) / 300.0 * 15.0;
            const int base = static_cast<int>(level);
            const int index = base + (level - base > bayer(x, y) ? 1 : 0);
            image.at(x, y) = static_cast<uint8_t>(std::min(index, 15));
        }
    }
    return image;
}

// The ball's disc: the pixels whose centres lie within 8.2 px of the middle one.
bool insideBall(int x, int y) { return std::hypot(x - 8, y - 8) <= 8.2; }

IndexedImage markerPicture()
{
    IndexedImage image{17, 17, {{
        {0, 0, 0},       {150, 0, 0},     {175, 10, 10},   {200, 24, 24},
        {222, 44, 44},   {238, 70, 70},   {248, 104, 104}, {255, 140, 140},
        {255, 172, 172}, {0, 0, 0},       {0, 0, 0},       {0, 0, 0},
        {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {0, 0, 0},
    }}, std::vector<uint8_t>(17 * 17, 0)};
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x)
            if (insideBall(x, y)) image.at(x, y) = static_cast<uint8_t>(1 + std::hypot(x - 8, y - 8) / 8.2 * 7.0);
    return image;
}

IndexedImage maskPicture()
{
    IndexedImage image{17, 17, {{
        {255, 255, 255}, {16, 16, 16}, {28, 28, 28}, {40, 40, 40},
        {0, 0, 0},       {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
        {0, 0, 0},       {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
        {0, 0, 0},       {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    }}, std::vector<uint8_t>(17 * 17, 0)};
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 17; ++x)
            if (insideBall(x, y)) image.at(x, y) = static_cast<uint8_t>(1 + std::hypot(x - 8, y - 8) / 8.3 * 3.0);
    return image;
}

IndexedImage iconPicture(int size)
{
    enum : uint8_t { kWhite, kBlack, kYellow, kBlue, kRed, kDarkYellow, kDarkBlue, kDarkRed };
    IndexedImage image{size, size, {{
        {255, 255, 255}, {0, 0, 0},    {250, 210, 0}, {20, 70, 220},
        {220, 20, 30},   {150, 120, 0}, {10, 35, 120}, {120, 10, 15},
        {128, 128, 128}, {192, 192, 192}, {0, 0, 0},  {0, 0, 0},
        {0, 0, 0},       {0, 0, 0},       {0, 0, 0},  {0, 0, 0},
    }}, std::vector<uint8_t>(static_cast<size_t>(size) * size, kWhite)};
    const double s = size / 32.0;
    // Black diagonal strokes, lower left to upper right.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (((x + y) % static_cast<int>(std::max(4.0, 10 * s))) == 0) image.at(x, y) = kBlack;
    // Eighth notes: an oval head, a stem up its right side and a flag.
    const auto note = [&](double cx, double cy, uint8_t colour, uint8_t dark) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const double dx = (x + 0.5 - cx) / (3.2 * s), dy = (y + 0.5 - cy) / (2.3 * s);
                if (dx * dx + dy * dy <= 1.0) image.at(x, y) = colour;
            }
        }
        const int stemX = static_cast<int>(cx + 2.6 * s);
        const int top = static_cast<int>(cy - 13 * s);
        for (int y = top; y <= static_cast<int>(cy); ++y)
            if (y >= 0 && stemX < size) image.at(stemX, y) = dark;
        for (int i = 0; i < static_cast<int>(5 * s); ++i) {
            const int fx = stemX + 1 + i, fy = top + 1 + i;
            if (fx < size && fy < size) image.at(fx, fy) = dark;
        }
    };
    note(7 * s, 24 * s, kYellow, kDarkYellow);
    note(15 * s, 20 * s, kBlue, kDarkBlue);
    note(23 * s, 26 * s, kRed, kDarkRed);
    return image;
}

bool writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string arrayOf(const char* name, const Bytes& bytes)
{
    std::string text = "static const unsigned char " + std::string(name) + "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 20 == 0) text += "\n   ";
        text += " " + std::to_string(bytes[i]) + ",";
    }
    return text + "\n};\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string code = "// Made by tools/make_pictures; do not edit.\n" + arrayOf("kPadPictureFile", bmpFile(padPicture())) +
                             arrayOf("kMarkerPictureFile", bmpFile(markerPicture())) +
                             arrayOf("kMaskPictureFile", bmpFile(maskPicture()));
    const bool ok = writeFile(dir + "/pictures.inc", Bytes(code.begin(), code.end())) &&
                    writeFile(dir + "/ulvo.ico", icoFile({iconPicture(32), iconPicture(16)})) &&
                    writeFile(dir + "/ulvo.png", pngFile(iconPicture(32))) &&
                    writeFile(dir + "/ulvo-16.png", pngFile(iconPicture(16))) &&
                    writeFile(dir + "/pad.bmp", bmpFile(padPicture())) &&
                    writeFile(dir + "/marker.bmp", bmpFile(markerPicture())) &&
                    writeFile(dir + "/mask.bmp", bmpFile(maskPicture()));
    if (!ok) {
        std::fprintf(stderr, "make_pictures: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
