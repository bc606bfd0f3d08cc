// Memory that runs out: the one way every program ends on it.
#pragma once

// Prints `message` on standard error and ends the process with status 1;
// the exit removes the temporary files. Allocates nothing.
[[noreturn]] void exit_out_of_memory(const char* message);

// Runs `body`, the whole of a program's main, and returns its status. A
// std::bad_alloc from anywhere in it (a string or a vector that cannot
// grow) ends the run through `on_out_of_memory`, the program's own exit
// for it, which prints the program's message.
int run_main(int (*body)(int argc, char** argv), int argc, char** argv, void (*on_out_of_memory)());
