// Single bytes in and out of a stream that only one thread uses, without
// taking the stream's lock for each.
#pragma once
#include <cstdio>

inline int stream_get_byte(FILE* file) {
#ifdef _WIN32
    return _getc_nolock(file);
#else
    return getc_unlocked(file);
#endif
}

inline int stream_put_byte(int byte, FILE* file) {
#ifdef _WIN32
    return _putc_nolock(byte, file);
#else
    return putc_unlocked(byte, file);
#endif
}
