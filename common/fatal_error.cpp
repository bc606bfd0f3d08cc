/*
 * Ends the run with status 1 through std::exit, so functions registered with atexit still run and
 * open streams are flushed.
 */
#include "common/fatal_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/out_of_memory.h"

void fatal_error(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::exit(1);
}

const char out_of_memory_message[] = "\nError: Out of Memory. Sorry!\n";

void out_of_memory() {
    exit_out_of_memory(out_of_memory_message);
}
