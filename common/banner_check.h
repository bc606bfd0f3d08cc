// The integrity check of the programs' banners: the sum of the banner's
// bytes taken when the program is built, compared at run time with the
// sum of the bytes as they stand in the executable. Shared by every
// program.
#pragma once
#include <cstdint>

// At build time on a constant banner; at run time through a volatile
// pointer, so that the compiler cannot fold the check away.
template <typename Char>
constexpr uint32_t banner_checksum(const Char* text) {
    uint32_t sum = 0;
    for (; *text; text++) sum = sum * 31u + static_cast<uint8_t>(*text);
    return sum;
}
