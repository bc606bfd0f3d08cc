// The one way a run ends on an error it cannot go on from: the message on
// standard error, then exit status 1.
#pragma once
#include "common/printf_format.h"

[[noreturn]] void fatal_error(const char* format, ...) PRINTF_FORMAT(1, 2);
// The converter's message for memory that runs out, with its line ends.
extern const char out_of_memory_message[];
// The converter's exit for memory that runs out, wherever it is asked for:
// out_of_memory_message on standard error, then status 1.
[[noreturn]] void out_of_memory();
