#pragma once
// Ulvo's pictures as the picture generator draws them, pixel by pixel:
//   129  the pad, 450 x 450: a radial gradient from cream through green, cyan,
//        blue and violet to the magenta-red that fills the corners;
//   131  the voice marker, 17 x 17: a red ball, lighter towards its rim, on black;
//   132  its mask: white outside the ball, near-black greys inside;
//   107  the icon: three eighth notes (yellow, blue, red) over black diagonal
//        strokes on white, drawn at each size it is installed at.
// All are 16-colour pictures. Standard library only; used at build time by
// tools/make_pictures and by the tests that check what it wrote.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pictures {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Palette indices, rows top to bottom.
struct IndexedImage {
    int width, height;
    std::array<Rgb, 16> palette;
    std::vector<uint8_t> index;
    uint8_t& at(int x, int y) { return index[static_cast<std::size_t>(y) * width + x]; }
    uint8_t at(int x, int y) const { return index[static_cast<std::size_t>(y) * width + x]; }
    Rgb colourAt(int x, int y) const { return palette[at(x, y)]; }
};

IndexedImage padPicture();
IndexedImage markerPicture();
IndexedImage maskPicture();

// The sizes desktops ask for; each is drawn at its own size, so none is a
// blurred copy of another.
inline constexpr std::array<int, 6> kIconSizes = {16, 32, 48, 64, 128, 256};
// The sizes the window itself carries, for its title bar and task switchers.
// Not the 256: it alone is three quarters of the icon's pixels, and sending it
// to the window system cost 5 ms of start-up; desktops that show an icon that
// large (app grids, launchers) take the installed file.
inline constexpr std::array<int, 5> kWindowIconSizes = {16, 32, 48, 64, 128};
IndexedImage iconPicture(int size);

}  // namespace pictures
