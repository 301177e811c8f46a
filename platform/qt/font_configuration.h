#pragma once
// The desktop's font configuration, read ahead of the first text. Window
// thread; the reading itself runs on a thread of its own.

#include <thread>

namespace platform {

// Starts reading the font configuration (fontconfig's files and caches, a few
// milliseconds) on its own thread, so that it overlaps the display connection
// instead of delaying the first control that sets text. Join the thread before
// the first widget is made; Qt then finds the configuration loaded.
std::jthread startReadingFontConfiguration();

}  // namespace platform
