// How a held note's pitch moves over a recording: for each window of WINDOW_S
// seconds, its start, the pitch from the rising zero crossings of the left
// channel inside it, the peak level, and the pitch's offset from FREQUENCY in
// cents. Silent windows (peak below 60) are shown as such. 16-bit
// little-endian stereo raw at RATE, as the sink's monitor is recorded.
//
// usage: pitch_track RATE FREQUENCY WINDOW_S FILE
// Standard library only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: pitch_track RATE FREQUENCY WINDOW_S FILE\n");
        return 2;
    }
    const double rate = std::atof(argv[1]);
    const double frequency = std::atof(argv[2]);
    const size_t window = static_cast<size_t>(std::atof(argv[3]) * rate);
    std::ifstream in(argv[4], std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> left(bytes.size() / 4);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[4 * i]) | (static_cast<uint8_t>(bytes[4 * i + 1]) << 8));
    if (window < 2) return 2;
    for (size_t from = 0; from + window <= left.size(); from += window) {
        double first = -1, last = -1;
        int crossings = 0, peak = 0;
        for (size_t i = from + 1; i < from + window; ++i) {
            peak = std::max(peak, std::abs(int{left[i]}));
            const double a = left[i - 1], b = left[i];
            if (a < 0 && b >= 0) {
                const double t = (i - 1) + (-a) / (b - a);
                if (first < 0) first = t;
                last = t;
                ++crossings;
            }
        }
        if (peak < 60 || crossings < 2) {
            std::printf("%8.3f s  silent\n", from / rate);
            continue;
        }
        const double pitch = (crossings - 1) * rate / (last - first);
        std::printf("%8.3f s  %9.3f Hz  %+7.1f cents  peak %5d\n", from / rate, pitch,
                    1200 * std::log2(pitch / frequency), peak);
    }
    return 0;
}
