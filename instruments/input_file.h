// Opening of input files, shared by both programs.
#pragma once
#include <cstdio>

// fopen that refuses directories: on Linux a directory opens and then fails
// on its first read, and must not pass for an empty file. On Windows it
// also refuses the reserved device names (aux.mid, con, ...), which would
// open a device.
FILE* open_input_file(const char* path, const char* mode);
