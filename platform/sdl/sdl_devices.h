#pragma once
// The output devices SDL sees, by name, for choosing one on the command line.
// Called with SDL's audio started and under sdl_audio.cpp's lock: by the
// output's open on the mixer's keeper thread, and by listOutputDevices.

#include <string>
#include <vector>

namespace platform {

// The names SDL gives its output devices, in its order. Empty with `error` set
// when SDL's audio is not started or its driver cannot list devices; empty with
// no error when there are none.
std::vector<std::string> listSdlOutputDevices(std::string& error);

// Whether `name` is exactly one of `devices`. If not, `message` is one line
// saying so and naming those there are, e.g.
// "no output device named X; there are: A, B".
bool findOutputDevice(const std::string& name, const std::vector<std::string>& devices, std::string& message);

// The two above together, on SDL's current list.
bool findSdlOutputDevice(const std::string& name, std::string& message);

}  // namespace platform
