/*
 * Turns a std::bad_alloc that escapes a program's body into its exit with a message.
 */
#include "common/out_of_memory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

void exit_out_of_memory(const char* message) {
    std::fputs(message, stderr);
    std::exit(1);
}

int run_main(int (*body)(int argc, char** argv), int argc, char** argv,
             void (*on_out_of_memory)()) {
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc&) {
        on_out_of_memory();
        // Reached only if the callback returns.
        return 1;
    }
}
