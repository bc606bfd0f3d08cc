// Lets the compiler check the arguments of a function taking a printf
// format. MinGW's plain "printf" attribute means Microsoft's formats, which
// lack %zu; its own macro names the formats its stdio really takes.
#pragma once
#include <cstdio>

#if defined(__MINGW32__)
#define PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_argument)))
#elif defined(__GNUC__)
#define PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))
#else
#define PRINTF_FORMAT(format_index, first_argument)
#endif
