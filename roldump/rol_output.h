// Writing an output file. "-" is standard output. A path that names a
// device, a FIFO or another file that is not a regular one is written
// directly; a regular file (or a new one) is written to a temporary file
// beside it, which takes its place only once it is complete. Nothing but
// that temporary file is ever removed, and it is removed at exit and on
// the signals that end the program as well.
#pragma once
#include <cstdio>
#include <string>

struct RdOutput {
    std::string path;    // as given, for messages
    std::string target;  // the file that is replaced (a symlink's target)
    bool replacing;      // written to a temporary file that replaces target
    FILE* file;
};

// Opens the output; "" on success, else the error message.
std::string rd_output_open(const char* path, RdOutput* output);

// Flushes and closes the output and puts the temporary file in place; ""
// on success, else the error message (the temporary file is removed).
std::string rd_output_close(RdOutput* output);
