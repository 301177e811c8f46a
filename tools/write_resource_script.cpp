// Writes the Windows build's resource script from the same table the Linux build
// links (window/resource_script.cpp): dialog 130 with every control as the table
// has it, bitmaps 129, 131 and 132 as the very BMP files the table holds, and
// icon group 107 drawn by tools/pictures at each size it is installed at. So the
// two builds cannot drift apart: no number of the template is written twice.
// Runs at build time on the machine that builds; standard library only.
//
// Writes, into OUTPUT_DIR:
//   ulvo.rc          the resource script, for windres
//   bitmap-N.bmp     each bitmap resource N
//   icon-107.ico     the icon group, 16 colours at every size
//
// usage: write_resource_script OUTPUT_DIR

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/api/entry.h"
#include "platform/api/user.h"
#include "tools/pictures.h"
#include "window/resource_ids.h"

namespace {

// A string as the resource compiler reads it: quotes doubled, backslashes escaped.
std::string quoted(const char* text)
{
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"') out += "\"\"";
        else if (*p == '\\') out += "\\\\";
        else out += *p;
    }
    return out + "\"";
}

std::string hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// A control's style. The compiler starts every CONTROL from WS_CHILD | WS_VISIBLE
// and ORs the given style in; a default the table leaves out is taken off again.
std::string controlStyle(DWORD style)
{
    const DWORD missing = (WS_CHILD | WS_VISIBLE) & ~style;
    return missing ? hex(style) + " | NOT " + hex(missing) : hex(style);
}

std::string dialogScript(WORD id, const DialogTemplate& t)
{
    std::string rc = std::to_string(id) + " DIALOG " + std::to_string(t.x) + ", " + std::to_string(t.y) + ", " +
                     std::to_string(t.cx) + ", " + std::to_string(t.cy) + "\n";
    rc += "STYLE " + hex(t.style) + "\n";
    rc += "CAPTION " + quoted(t.caption) + "\n";
    rc += "FONT " + std::to_string(t.pointSize) + ", " + quoted(t.typeface) + "\n";
    rc += "BEGIN\n";
    for (const DialogItemTemplate& item : t.items) {
        // A picture's text is its bitmap's number.
        const std::string text = item.imageId ? std::to_string(item.imageId) : quoted(item.text);
        rc += "    CONTROL " + text + ", " + std::to_string(item.id) + ", " + quoted(item.className) + ", " +
              controlStyle(item.style) + ", " + std::to_string(item.x) + ", " + std::to_string(item.y) + ", " +
              std::to_string(item.cx) + ", " + std::to_string(item.cy) + "\n";
    }
    return rc + "END\n";
}

void put16(std::vector<unsigned char>& out, unsigned v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One icon image as an icon file holds it: a bitmap header of twice the height
// (colours, then the transparency mask), the 16-colour table, the 4-bit colour
// rows and the 1-bit mask rows, each bottom up and padded to 4 bytes. The mask
// is all opaque: the picture fills its square.
std::vector<unsigned char> iconImage(const pictures::IndexedImage& picture)
{
    const int w = picture.width, h = picture.height;
    const int colourRow = (w * 4 + 31) / 32 * 4, maskRow = (w + 31) / 32 * 4;
    std::vector<unsigned char> out;
    put32(out, 40);
    put32(out, static_cast<uint32_t>(w));
    put32(out, static_cast<uint32_t>(2 * h));
    put16(out, 1);  // planes
    put16(out, 4);  // bits per pixel
    put32(out, 0);  // uncompressed
    put32(out, static_cast<uint32_t>((colourRow + maskRow) * h));
    for (int i = 0; i < 4; ++i) put32(out, 0);
    for (const pictures::Rgb& c : picture.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = h - 1; y >= 0; --y) {
        std::vector<unsigned char> row(static_cast<size_t>(colourRow), 0);
        for (int x = 0; x < w; ++x) row[x / 2] |= static_cast<unsigned char>(picture.at(x, y) << (x % 2 ? 0 : 4));
        out.insert(out.end(), row.begin(), row.end());
    }
    out.insert(out.end(), static_cast<size_t>(maskRow * h), 0);
    return out;
}

std::vector<unsigned char> iconFile()
{
    std::vector<std::vector<unsigned char>> images;
    for (int size : pictures::kIconSizes) images.push_back(iconImage(pictures::iconPicture(size)));
    std::vector<unsigned char> out;
    put16(out, 0);
    put16(out, 1);  // an icon, not a cursor
    put16(out, static_cast<unsigned>(images.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int size = pictures::kIconSizes[i];
        out.push_back(static_cast<unsigned char>(size < 256 ? size : 0));  // 0 stands for 256
        out.push_back(static_cast<unsigned char>(size < 256 ? size : 0));
        out.push_back(16);  // colours
        out.push_back(0);
        put16(out, 1);
        put16(out, 4);
        put32(out, static_cast<uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

bool writeFile(const std::string& path, const void* bytes, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_resource_script OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    // The template's typeface is UTF-8, as the script is.
    std::string rc = "// Made by tools/write_resource_script from window/resource_script.cpp; do not edit.\n"
                     "#pragma code_page(65001)\n\n";
    const std::vector<unsigned char> icon = iconFile();
    const std::string iconName = "icon-" + std::to_string(kProgramIcon) + ".ico";
    ok = ok && writeFile(dir + "/" + iconName, icon.data(), icon.size());
    rc += std::to_string(kProgramIcon) + " ICON " + quoted(iconName.c_str()) + "\n";
    for (const BitmapResource& b : programResources.bitmaps) {
        const std::string name = "bitmap-" + std::to_string(b.id) + ".bmp";
        ok = ok && writeFile(dir + "/" + name, b.file.data(), b.file.size());
        rc += std::to_string(b.id) + " BITMAP " + quoted(name.c_str()) + "\n";
    }
    for (const DialogResource& d : programResources.dialogs) rc += "\n" + dialogScript(d.id, *d.dialog);
    ok = ok && writeFile(dir + "/ulvo.rc", rc.data(), rc.size());

    if (!ok) {
        std::fprintf(stderr, "write_resource_script: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
