/*
 * Sends text to a sink that is either a stdio stream or a string in memory. Each call passes the
 * sink's own context to its write function, so callers work the same way with both kinds.
 * Formatted text is laid out in full first and reaches the sink in a single write.
 */
#include "common/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void console_write(const ConsoleSink& sink, const char* text, size_t size) {
    sink.write(sink.context, text, size);
}

void console_puts(const ConsoleSink& sink, const char* text) {
    sink.write(sink.context, text, std::strlen(text));
}

void console_printf(const ConsoleSink& sink, const char* format, ...) {
    char line[512];
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // The first vsnprintf uses up arguments, so formatting a second time needs a copy taken
    // beforehand.
    va_copy(again, arguments);
    int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // The length returned leaves out the NUL: 511 characters fit in line, while 512 are formatted
    // again into a string of 513 bytes. A negative length, a formatting error, writes nothing.
    if (length >= 0 && static_cast<size_t>(length) < sizeof line) {
        sink.write(sink.context, line, static_cast<size_t>(length));
    } else if (length > 0) {
        std::string longer(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(&longer[0], longer.size(), format, again);
        sink.write(sink.context, longer.data(), static_cast<size_t>(length));
    }
    va_end(again);
}

void console_flush(const ConsoleSink& sink) {
    // The sinks of a text console have a null flush.
    if (sink.flush) sink.flush(sink.context);
}

// The streams are named at each write, not kept: a program that puts
// another stream in the place of stdout or stderr has the console follow.
static void out_write(void*, const char* text, size_t size) {
    std::fwrite(text, 1, size, stdout);
}

static void out_flush(void*) {
    std::fflush(stdout);
}

static void err_write(void*, const char* text, size_t size) {
    std::fwrite(text, 1, size, stderr);
}

static void err_flush(void*) {
    std::fflush(stderr);
}

Console standard_console() {
    return Console{{out_write, out_flush, nullptr}, {err_write, err_flush, nullptr}};
}

static void text_write(void* context, const char* text, size_t size) {
    static_cast<std::string*>(context)->append(text, size);
}

Console text_console(ConsoleText* text) {
    return Console{{text_write, nullptr, &text->out}, {text_write, nullptr, &text->err}};
}
