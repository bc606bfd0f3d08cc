// The one narrowing of a number to a byte field: its low 8 bits, read back
// as a signed byte.
#pragma once
#include <cstdint>

inline int8_t low_byte(uint32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}
