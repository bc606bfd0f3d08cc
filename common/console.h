// The console of a run: where its standard output and its standard error
// go. A program's console writes straight through to the process's
// streams, so that a terminal shows the two interleaved as they come; the
// library's collects each into a string.
#pragma once
#include <cstddef>
#include <string>

#include "common/printf_format.h"

// One of the two streams: a write of `size` bytes of `text`, and a flush
// that hands on what was written so far (null where nothing waits).
struct ConsoleSink {
    void (*write)(void* context, const char* text, size_t size);
    void (*flush)(void* context);
    void* context;
};

struct Console {
    ConsoleSink out;  // standard output
    ConsoleSink err;  // standard error
};

// The text up to its NUL, and the printf-formatted text, on the sink.
void console_puts(const ConsoleSink& sink, const char* text);
void console_printf(const ConsoleSink& sink, const char* format, ...) PRINTF_FORMAT(2, 3);
void console_write(const ConsoleSink& sink, const char* text, size_t size);
void console_flush(const ConsoleSink& sink);

// The console of the process's standard output and standard error.
Console standard_console();

// The two texts a collecting console fills.
struct ConsoleText {
    std::string out;
    std::string err;
};
// A console that appends to `text`, which must outlive it.
Console text_console(ConsoleText* text);
