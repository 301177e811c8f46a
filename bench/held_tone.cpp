// A held note for other programs to play, as the program plays one: a sine of
// FREQUENCY Hz at level 6640 (the program's three unbent voices), 16-bit
// little-endian stereo at RATE, for SECONDS, written raw to stdout (e.g. for
// pacat beside the program in bench/sound_load.sh).
//
// usage: held_tone RATE FREQUENCY SECONDS
// Standard library only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: held_tone RATE FREQUENCY SECONDS\n");
        return 2;
    }
    const int rate = std::atoi(argv[1]);
    const double frequency = std::atof(argv[2]);
    const long frames = static_cast<long>(std::atof(argv[3]) * rate);
    std::vector<int16_t> second(static_cast<size_t>(rate) * 2);
    for (long written = 0; written < frames;) {
        const long n = std::min<long>(rate, frames - written);
        for (long i = 0; i < n; ++i) {
            const double t = static_cast<double>(written + i) / rate;
            second[2 * i] = second[2 * i + 1] =
                static_cast<int16_t>(6640 * std::sin(2 * M_PI * std::fmod(frequency * t, 1.0)));
        }
        if (std::fwrite(second.data(), sizeof(int16_t) * 2, static_cast<size_t>(n), stdout) != static_cast<size_t>(n))
            return 1;
        written += n;
    }
    return 0;
}
