// Icon group 107 over Qt: the PNG files tools/make_pictures drew, linked into the
// program and decoded by Qt; QGuiApplication's window icon is what Qt hands the
// window system for each top-level window. Depends on Qt Gui and the generated
// icon.inc.

#include "platform/qt/program_icon.h"

#include <QApplication>
#include <QPixmap>

#include <span>

namespace {

struct IconFile {
    int size;
    std::span<const unsigned char> png;
};

#include "icon.inc"

}  // namespace

namespace platform {

QIcon programIcon()
{
    QIcon icon;
    for (const IconFile& file : kIconFiles) {
        QPixmap pixmap;
        if (pixmap.loadFromData(file.png.data(), static_cast<uint>(file.png.size()), "PNG")) icon.addPixmap(pixmap);
    }
    return icon;
}

void installProgramIcon() { QApplication::setWindowIcon(programIcon()); }

}  // namespace platform
