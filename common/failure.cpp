/*
 * Keeps the first failure of a run and later turns it into the process's exit. A status other than
 * 0 marks the record as taken, so both recording functions test it before they change anything.
 */
#include "common/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

bool fail(Failure* failure, const char* format, ...) {
    if (failure->status != 0) return false;
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    failure->status = 1;
    if (length > 0) {
        // vsnprintf also writes a NUL, so the string is one byte longer for the call and then cut
        // back.
        failure->message.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(&failure->message[0], failure->message.size(), format, again);
        failure->message.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return false;
}

bool fail_out_of_memory(Failure* failure) {
    if (failure->status != 0) return false;
    failure->status = 1;
    failure->out_of_memory = true;
    return false;
}

void exit_with_failure(Failure* failure, void (*on_out_of_memory)()) {
    // Should the callback return, the run still ends below, with an empty message.
    if (failure->out_of_memory) on_out_of_memory();
    std::fputs(failure->message.c_str(), stderr);
    std::string().swap(failure->message);
    std::exit(failure->status);
}
