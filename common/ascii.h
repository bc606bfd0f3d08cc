// Upper and lower case of ASCII letters alone, the same in every locale:
// names in banks, rule files and device names are ASCII.
#pragma once
#include <cstddef>
#include <string>

inline char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with its ASCII letters upper case.
inline std::string ascii_upper(std::string text) {
    for (char& c : text) c = ascii_upper(c);
    return text;
}

// Whether the NUL-terminated a and the first `size` bytes of b are the
// same text but for the case of ASCII letters.
inline bool ascii_same_text(const char* a, const char* b, size_t size) {
    size_t i = 0;
    for (; a[i] && i < size; i++)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return !a[i] && i == size;
}
