// Little-endian numbers as the files of the AdLib formats store them, for
// the tests and fuzz fixtures that build those files byte by byte.
#pragma once
#include <cstdint>
#include <string>

inline std::string le16(uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

inline std::string le32(uint32_t value) {
    return le16(static_cast<uint16_t>(value & 0xFFFF)) + le16(static_cast<uint16_t>(value >> 16));
}
