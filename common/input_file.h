// Opening of input files, shared by every program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// fopen that refuses directories: on Linux a directory opens and then fails
// on its first read, and must not pass for an empty file. On Windows it
// also refuses the reserved device names (aux.mid, con, ...), which would
// open a device.
FILE* open_input_file(const char* path, const char* mode);

// For files that are read twice or by position (the rule file and the
// bank): refuses anything but a regular file, without waiting on a FIFO or
// reading a device that never ends. Null when the file cannot be opened
// or is not a regular file. Opens through fopen, as open_input_file does.
FILE* open_regular_input_file(const char* path, const char* mode);

// Reads the rest of an open file into `bytes`, the buffer doubling from
// 64 KB: 0; EFBIG as soon as more than `limit` bytes are read; or the
// read's errno (EIO when it sets none). The file stays open.
int read_whole_file(FILE* file, size_t limit, std::vector<uint8_t>* bytes);
