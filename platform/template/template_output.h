#pragma once
// The template of a sound output: what a new one implements, to be copied into
// a folder of its own under platform/ (as sdl/ is) and filled in. It compiles,
// and a test runs it under the software device, so it cannot fall behind the
// interface; as it stands it plays nowhere.
//
// Every output opens its files with the block below, filled in for itself.
//
// What it is: <the device or server it plays on, and through what>.
// Limits: <rates, channels and sample formats it opens; one device or a
//   named one; what it cannot tell the mixer>.
// Dependencies: <the library it links, found in the top CMakeLists.txt and
//   linked by its folder's library; nothing else>.
// Threads: the mixer's keeper thread alone calls open, close, openedRate and
//   alive, so they may block for as long as the device or server takes (never
//   the window thread); render runs on the device's own thread.
//
// To play on it, the entry point installs it (platform/entry/main.cpp):
//   backends.output = [] { return platform::makeTemplateOutput(); };

#include <memory>

#include "platform/sound/audio_output.h"

namespace platform {

std::unique_ptr<AudioOutput> makeTemplateOutput();

}  // namespace platform
