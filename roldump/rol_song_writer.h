// Writer of AdLib .ROL song files: the records that roldump's reader
// fills (RdSong) made back into a whole file.
#pragma once
#include <cstdint>
#include <vector>

#include "roldump/rol_reader.h"

// Makes the whole .ROL file of song in *bytes, every field written in
// little-endian order one by one. What the record does not carry (the
// signature, the header's fixed block, the track names with the bytes after
// their NUL, a timbre event's filler byte and word) is written as the
// converter writes it, so that a file the converter wrote and
// rd_read_song read comes back byte for byte.
//
// Only songs that rd_read_song reads back to an equal record are written:
// the version 0.4, ticks per beat at least 1, beats per measure not
// negative, the mode byte 0 or 1, a finite base tempo and tempo
// multipliers above 0, volumes and pitches finite and at least 0, event
// times not negative and in order, at most 32767 events to a track,
// instrument names of at most 8 characters without a NUL, and in every
// voice notes (numbers other than 0) and rests (number 0) that together
// cover the voice's length from tick 0, one after the other, with no gap,
// no overlap and no duration below 0. Otherwise false, with *bytes empty
// and in error the first fault: its message, and the offset in the file
// where the field at fault would have begun.
bool rd_write_song(const RdSong& song, std::vector<uint8_t>* bytes, RdError* error);
