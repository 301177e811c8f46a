// Writes Ulvo's pictures at build time (drawn by tools/pictures), so that no
// picture is committed without the program that makes it. Files go through Qt's
// image writer: the bitmaps as 4-bit BMP files (a 16-colour indexed image is
// written at 4 bits per pixel), the icons as PNG files. The program's own copy
// of the icon is its ready pixels: decoding six PNG files cost it 4 ms before
// its window could show.
//
// Writes, into OUTPUT_DIR:
//   pictures.inc     the bitmaps 129, 131, 132 as BMP file bytes for the resource script
//   icon.inc         icon 107 at the window's sizes as colour indices and their colours
//   icon-N.png       icon 107 at N x N, installed for the desktop
//   pad.bmp          bitmap 129, against which the end-to-end test compares the window
//
// usage: make_pictures OUTPUT_DIR

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <fstream>
#include <string>

#include "tools/pictures.h"

namespace {

using pictures::IndexedImage;

QImage toQImage(const IndexedImage& picture)
{
    QImage image(picture.width, picture.height, QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (const pictures::Rgb& c : picture.palette) colours.push_back(qRgb(c.r, c.g, c.b));
    image.setColorTable(colours);
    for (int y = 0; y < picture.height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < picture.width; ++x) row[x] = picture.at(x, y);
    }
    return image;
}

QByteArray encode(const IndexedImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!toQImage(picture).save(&buffer, format)) return {};
    return bytes;
}

std::string arrayOf(const std::string& name, const QByteArray& bytes)
{
    std::string text = "static const unsigned char " + name + "[] = {";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i % 20 == 0) text += "\n   ";
        text += " " + std::to_string(static_cast<unsigned char>(bytes[i])) + ",";
    }
    return text + "\n};\n";
}

bool writeFile(const std::string& path, const QByteArray& bytes)
{
    if (bytes.isEmpty()) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.constData(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool writeFile(const std::string& path, const std::string& text)
{
    return writeFile(path, QByteArray::fromStdString(text));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const char* header = "// Made by tools/make_pictures; do not edit.\n";

    const QByteArray pad = encode(pictures::padPicture(), "BMP");
    const QByteArray marker = encode(pictures::markerPicture(), "BMP");
    const QByteArray mask = encode(pictures::maskPicture(), "BMP");
    bool ok = !pad.isEmpty() && !marker.isEmpty() && !mask.isEmpty();
    ok = ok && writeFile(dir + "/pictures.inc", header + arrayOf("kPadPictureFile", pad) +
                                                    arrayOf("kMarkerPictureFile", marker) +
                                                    arrayOf("kMaskPictureFile", mask));
    ok = ok && writeFile(dir + "/pad.bmp", pad);

    // icon.inc: each window size's colour indices, rows top to bottom, then the
    // table of sizes with their colours (0xFFRRGGBB), largest last.
    std::string icons = header, table = "static const IconPicture kIconPictures[] = {\n";
    for (int size : pictures::kWindowIconSizes) {
        const IndexedImage icon = pictures::iconPicture(size);
        const std::string name = "kIcon" + std::to_string(size) + "Indices";
        icons += arrayOf(name, QByteArray(reinterpret_cast<const char*>(icon.index.data()),
                                          static_cast<qsizetype>(icon.index.size())));
        table += "    {" + std::to_string(size) + ", " + name + ", {";
        for (const pictures::Rgb& c : icon.palette)
            table += std::to_string(qRgb(c.r, c.g, c.b)) + "u, ";
        table += "}},\n";
    }
    for (int size : pictures::kIconSizes)
        ok = ok && writeFile(dir + "/icon-" + std::to_string(size) + ".png", encode(pictures::iconPicture(size), "PNG"));
    ok = ok && writeFile(dir + "/icon.inc", icons + table + "};\n");

    if (!ok) {
        std::fprintf(stderr, "make_pictures: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
