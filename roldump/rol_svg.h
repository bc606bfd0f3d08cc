// The song as a piano roll in SVG: one lane per voice, time across, notes
// as bars at their pitch and coloured by instrument, instrument changes
// marked and named, measures (or beats) marked and numbered.
#pragma once
#include <cstdio>

#include "roldump/rol_reader.h"

// title: shown at the top, usually the file name.
void rd_write_svg(FILE* out, const RdSong& song, const char* title);
