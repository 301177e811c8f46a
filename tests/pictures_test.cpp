// The picture generator's files, decoded by Qt, hold exactly the pixels its
// drawing code drew: the bitmaps as 4-bit, 16-colour BMP files (the form the
// program's resources keep), the icons as PNG files at every size.

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <utility>

#include <unistd.h>

#include "tools/pictures.h"

namespace {

#include "pictures.inc"

// Pixel by pixel, at the first difference.
void expectSamePixels(const QImage& decoded, const pictures::IndexedImage& drawn)
{
    ASSERT_FALSE(decoded.isNull());
    ASSERT_EQ(decoded.width(), drawn.width);
    ASSERT_EQ(decoded.height(), drawn.height);
    for (int y = 0; y < drawn.height; ++y) {
        for (int x = 0; x < drawn.width; ++x) {
            const QRgb got = decoded.pixel(x, y);
            const pictures::Rgb want = drawn.colourAt(x, y);
            ASSERT_EQ(got, qRgb(want.r, want.g, want.b)) << "at " << x << ", " << y;
        }
    }
}

uint32_t little32(std::span<const unsigned char> bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

struct BitmapCase {
    const char* name;
    std::span<const unsigned char> file;
    pictures::IndexedImage (*draw)();
};

TEST(Pictures, ResourceBitmapsAreTheDrawnFourBitPictures)
{
    const BitmapCase cases[] = {
        {"pad", kPadPictureFile, pictures::padPicture},
        {"marker", kMarkerPictureFile, pictures::markerPicture},
        {"mask", kMaskPictureFile, pictures::maskPicture},
    };
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.file.size(), 54u);
        EXPECT_EQ(c.file[0], 'B');
        EXPECT_EQ(c.file[1], 'M');
        EXPECT_EQ(little32(c.file, 14), 40u);             // BITMAPINFOHEADER
        EXPECT_EQ(c.file[28] | c.file[29] << 8, 4);       // bits per pixel
        EXPECT_EQ(little32(c.file, 30), 0u);              // uncompressed
        EXPECT_LE(little32(c.file, 46), 16u);             // colours used
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(c.file.data(), static_cast<int>(c.file.size()), "BMP"));
        expectSamePixels(decoded, c.draw());
    }
}

TEST(Pictures, MarkerAndMaskAgree)
{
    const pictures::IndexedImage marker = pictures::markerPicture(), mask = pictures::maskPicture();
    for (int y = 0; y < marker.height; ++y) {
        for (int x = 0; x < marker.width; ++x) {
            if (marker.colourAt(x, y) == pictures::Rgb{0, 0, 0}) {
                EXPECT_EQ(mask.colourAt(x, y), (pictures::Rgb{255, 255, 255})) << x << ", " << y;
            }
        }
    }
}

// The generator, run into an empty folder, writes the files the build and the
// installation use, and no others; each decodes to what was drawn.
TEST(Pictures, GeneratorWritesOnlyWhatIsUsed)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ulvo-pictures-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string command = std::string(ULVO_MAKE_PICTURES) + " " + dir.string();
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::set<std::string> expected = {"pictures.inc", "icon.inc", "pad.bmp"};
    for (int size : pictures::kIconSizes) expected.insert("icon-" + std::to_string(size) + ".png");
    std::set<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) written.insert(entry.path().filename());
    EXPECT_EQ(written, expected);

    expectSamePixels(QImage(QString::fromStdString((dir / "pad.bmp").string()), "BMP"), pictures::padPicture());
    for (int size : pictures::kIconSizes) {
        SCOPED_TRACE(size);
        const QImage icon(QString::fromStdString((dir / ("icon-" + std::to_string(size) + ".png")).string()), "PNG");
        expectSamePixels(icon, pictures::iconPicture(size));
    }
    std::filesystem::remove_all(dir);
}

// Each icon is drawn at its own size: the strokes and stems grow in whole
// pixels, so no size is a smaller one scaled (which would blur or block it).
TEST(Pictures, IconSizesAreEachDrawnAtTheirSize)
{
    for (int size : pictures::kIconSizes) {
        SCOPED_TRACE(size);
        const pictures::IndexedImage icon = pictures::iconPicture(size);
        std::set<uint8_t> used(icon.index.begin(), icon.index.end());
        // White ground, black strokes, three notes and their dark stems.
        EXPECT_EQ(used, (std::set<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
    // The strokes' width in whole pixels at each size: a small icon scaled up
    // would show its one-pixel strokes as wide blocks at every size alike.
    const std::pair<int, int> strokeWidths[] = {{16, 1}, {32, 1}, {48, 2}, {64, 2}, {128, 4}, {256, 8}};
    for (auto [size, stroke] : strokeWidths) {
        const pictures::IndexedImage icon = pictures::iconPicture(size);
        int width = 0;
        while (width < size && icon.at(width, 0) == 1) ++width;
        EXPECT_EQ(width, stroke) << size;
    }
}

}  // namespace
