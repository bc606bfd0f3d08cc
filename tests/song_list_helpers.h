// Helpers for the tests that include the driver's header: song lists made
// directly, as capture makes them, and byte dumps. Apart from
// test_support.h, whose midi_file builder clashes with the driver's
// midi_file stream.
#pragma once
#include <cstdint>
#include <string>

// Opens tracks until there are count of them.
void open_song_tracks(int count);
// Appends an event to the track with the given index, opening the tracks up to it.
void add_song_event(int track, uint32_t time, int kind, int channel, int data1, int data2);

// Bytes as hexadecimal, 16 to a line, so that a failed comparison of two
// files shows where they part.
std::string hex_dump(const std::string& bytes);
