// An independent reading of a written .ROL song, to judge the writer on
// whatever song the fuzzer made up.
#pragma once
#include <string>

// What is wrong with the song file, or "" when nothing is: the fixed
// fields hold their values, the mode byte matches percussion, every track
// has its events, every note track's durations are positive and add up to
// its total length, tempo and timbre events are in time order, and the
// file ends right after the last voice.
std::string rol_problem(const std::string& rol, bool percussion);
