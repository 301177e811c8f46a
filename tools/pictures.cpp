// The drawing of Ulvo's pictures; see pictures.h. Every pixel is decided from its
// centre, with no smoothing, so that the pictures keep their 16 colours.

#include "tools/pictures.h"

#include <algorithm>
#include <cmath>

namespace pictures {
namespace {

// 4 x 4 ordered dither thresholds in (0, 1).
double bayer(int x, int y)
{
    static constexpr int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (m[y & 3][x & 3] + 0.5) / 16.0;
}

// The ball's disc: the pixels whose centres lie within 8.2 px of the middle one.
bool insideBall(int x, int y) { return std::hypot(x - 8, y - 8) <= 8.2; }

}  // namespace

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
    // Proportions are those of the 32-pixel icon; line widths grow with the size
    // in whole pixels, so that a large icon is not a thin-lined small one.
    const double s = size / 32.0;
    const int line = std::max(1, static_cast<int>(std::lround(s)));
    const int flagThickness = std::max(1, static_cast<int>(1.5 * s));

    // Black diagonal strokes, lower left to upper right.
    const int period = static_cast<int>(std::max(4.0, 10 * s));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if ((x + y) % period < line) image.at(x, y) = kBlack;

    // Eighth notes: an oval head, a stem up its right side and a flag.
    const auto put = [&](int x, int y, uint8_t colour) {
        if (x >= 0 && y >= 0 && x < size && y < size) image.at(x, y) = colour;
    };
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
            for (int w = 0; w < line; ++w) put(stemX + w, y, dark);
        const int flagLength = static_cast<int>(5 * s);
        for (int i = 0; i < flagLength; ++i)
            for (int t = 0; t < flagThickness; ++t) put(stemX + line + i, top + 1 + i + t, dark);
    };
    note(7 * s, 24 * s, kYellow, kDarkYellow);
    note(15 * s, 20 * s, kBlue, kDarkBlue);
    note(23 * s, 26 * s, kRed, kDarkRed);
    return image;
}

}  // namespace pictures
