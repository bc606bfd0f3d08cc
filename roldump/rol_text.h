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

// An instrument name as one field: bytes other than '!'..'~', and '\',
// as \xHH; the empty name as "-".
std::string rd_name_text(const std::string& name);

const char* rd_mode_name(int mode);
