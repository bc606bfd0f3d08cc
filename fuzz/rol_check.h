// An independent reading of a written .ROL song, to judge the writer on
// whatever song the fuzzer made up.
#pragma once
#include <string>

#include "roldump/rol_reader.h"

// What is wrong with the song file, or "" when nothing is: the fixed
// fields hold their values, the mode byte matches percussion, every track
// has its events, every note track's durations are positive and add up to
// its total length, tempo and timbre events are in time order (tempo
// events one per tick), and the file ends right after the last voice. The
// volume and pitch tracks are the fixed ones unless volumes or pitches
// allow lists: one event per tick, at tick 0 first, values in range.
// `song` receives the song as read.
std::string rol_problem(const std::string& rol, bool percussion, bool volumes, bool pitches,
                        RdSong* song);
