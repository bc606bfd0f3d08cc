/*
 * Tells a text's byte-order mark from its first bytes, testing the size before reading them, so
 * that empty or one-byte input has no mark.
 */
#include "common/text_encoding.h"

const char UTF16_TEXT_ADVICE[] = "is UTF-16 text: save it as ASCII or UTF-8";

TextMark text_mark(const unsigned char* b, size_t size, size_t* mark_size) {
    *mark_size = 0;
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        *mark_size = 3;
        return TEXT_MARK_UTF8;
    }
    if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        *mark_size = 2;
        return TEXT_MARK_UTF16;
    }
    return TEXT_MARK_NONE;
}
