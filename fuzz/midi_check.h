// The MIDI file that roldump writes for a song, read back by the
// converter's own MIDI reader and compared with the song.
#pragma once
#include <string>

#include "roldump/rol_reader.h"

// What is wrong with the MIDI file written for the song, or "" when
// nothing is: the reader takes it without a message, the header says
// format 1, as many tracks as follow, and a division that is a multiple of
// the song's ticks per beat and at least 96; every track ends with one End
// of Track; every note-on has its note-off; and each voice's track holds
// the voice's notes of 0..127 and at least one tick, at their times, on
// the voice's channel (the drums on channel 10 with a General MIDI drum).
// A fault the reader returns is a problem too.
std::string midi_problem(const std::string& midi, const RdSong& song);
