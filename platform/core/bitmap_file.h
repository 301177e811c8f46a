#pragma once
// Reads a device-independent bitmap file, the form bitmap resources are kept
// in. Any thread; no state.

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

struct BitmapPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xFFRRGGBB, rows top to bottom, no padding
};

// The pixels of an uncompressed file at 1, 4 or 8 bits through its colour
// table, or at 24 or 32 bits (the fourth byte unused), its rows stored bottom
// up or top down. False, leaving `into` as it was, for anything else, or for a
// file shorter than its header says or with an index past its colour table.
bool decodeBitmapFile(std::span<const unsigned char> file, BitmapPixels& into);

}  // namespace platform
