// The song as text: one record a line, a keyword and fields apart by one
// space, in file order (see roldump(1) for every line).
#pragma once
#include <cstdio>
#include <string>

#include "roldump/rol_reader.h"

static const int RD_TEXT_FORMAT = 1;  // raised when a line changes meaning

void rd_print_song(FILE* out, const RdSong& song);

// Shortest decimal form that reads back as the same float.
std::string rd_float_text(float value);

const char* rd_mode_name(int mode);
