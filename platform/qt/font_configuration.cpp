// The font configuration read ahead, over fontconfig, which Qt's xcb and
// Wayland platforms use for every font: FcInit loads the configuration once
// per process, and is safe to call from any thread.

#include "platform/qt/font_configuration.h"

#include <fontconfig/fontconfig.h>

namespace platform {

std::jthread startReadingFontConfiguration()
{
    return std::jthread([] { FcInit(); });
}

}  // namespace platform
