// libFuzzer target: the field scanner and the two-decimal display against their
// exact reference. Any input is a field's text; its first eight bytes are also
// a double to show. Built and run by tools/fuzz-number-text, not by the suite.

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/number_text_reference.h"
#include "window/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string field = text.substr(0, text.find('\0'));  // what a C string holds
    const double scanned = scanDecimal(field.c_str());
    if (std::bit_cast<uint64_t>(scanned) != std::bit_cast<uint64_t>(reference::scanDecimal(field))) std::abort();

    if (size >= 8) {
        double value;
        std::memcpy(&value, data, sizeof value);
        if (std::isfinite(value) && formatFixed2(value) != reference::formatFixed2(value)) std::abort();
    }
    return 0;
}
