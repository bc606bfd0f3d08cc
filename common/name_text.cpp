/*
 * Turns a name into one field that is never empty and holds no blanks: "a b" becomes a\x20b.
 */
#include "common/name_text.h"

#include <cstdio>

std::string name_field_text(const std::string& name) {
    if (name.empty()) return "-";
    if (name == "-") return "\\x2d";
    std::string text;
    for (char byte : name) {
        unsigned char c = static_cast<unsigned char>(byte);
        // The backslash is escaped as well, so a name cannot pass for an escape.
        if (c > ' ' && c <= '~' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}
