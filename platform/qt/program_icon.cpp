// Icon group 107 over Qt: the pictures tools/make_pictures drew, linked into the
// program as colour indices and their colours, ready to show without a decoder;
// QGuiApplication's window icon is what Qt hands the window system for each
// top-level window. Depends on Qt Gui and the generated icon.inc.

#include "platform/qt/program_icon.h"

#include <QApplication>
#include <QImage>
#include <QList>
#include <QPixmap>

#include <array>
#include <cstdint>
#include <span>

namespace {

struct IconPicture {
    int size;
    std::span<const unsigned char> indices;  // size x size, rows top to bottom
    std::array<QRgb, 16> colours;
};

#include "icon.inc"

}  // namespace

namespace platform {

QIcon programIcon()
{
    QIcon icon;
    for (const IconPicture& picture : kIconPictures) {
        // Reads the linked indices in place; the pixmap holds its own pixels.
        QImage image(picture.indices.data(), picture.size, picture.size, picture.size, QImage::Format_Indexed8);
        image.setColorTable(QList<QRgb>(picture.colours.begin(), picture.colours.end()));
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void installProgramIcon() { QApplication::setWindowIcon(programIcon()); }

}  // namespace platform
