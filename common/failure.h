// A failure that ends a run, as library code returns it instead of ending
// the process: the exact text its program prints on standard error and
// the status it exits with. Memory that runs out is a failure of its own
// kind, whose message each program prints its own way.
#pragma once
#include <string>

#include "common/printf_format.h"

struct Failure {
    int status = 0;              // the exit status; 0 while nothing failed
    bool out_of_memory = false;  // memory ran out; message stays empty
    std::string message;         // with its line end, as printed
};

// Records the first failure of a run, status 1 with the formatted message;
// a later one changes nothing. Returns false, for the caller to return.
bool fail(Failure* failure, const char* format, ...) PRINTF_FORMAT(2, 3);
// Records memory that ran out, unless a failure was recorded already.
bool fail_out_of_memory(Failure* failure);

// For a program's main: prints the message on standard error and exits
// with the status; memory that ran out goes to on_out_of_memory, the
// program's own exit for it. The message is given back before the exit,
// which skips the destructors of the caller's locals.
[[noreturn]] void exit_with_failure(Failure* failure, void (*on_out_of_memory)());
