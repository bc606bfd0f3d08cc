// Helpers for the tests that include the driver's header: song lists made
// directly, as capture makes them, and byte dumps. Apart from
// test_support.h, whose midi_file builder clashes with the driver's
// midi_file stream.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "instruments/rules.h"

struct Conversion;
// The conversion that the unit tests build songs in and convert, one for
// the process, printing on its standard streams.
Conversion& test_conversion();
// Gives back the test conversion's song model and starts it anew, with
// the pool's first block: no track, empty voices, 12 ticks per beat; the
// rules, the bank and the MIDI division stay.
void prepare_song_model();

// Opens tracks until there are count of them.
void open_song_tracks(int count);
// Appends an event to the track with the given index, opening the tracks up to it.
void add_song_event(int track, uint32_t time, int kind, int channel, int data1, int data2);

// An assign rule, as a rule file line would give it.
AssignRule rule(const char* name, int track, int channel, int program, int note, int voice = 0,
                int transpose = 0);
// Puts a table of rules in place of the rule file's, kept until the next call.
void use_rules(const std::vector<AssignRule>& table);
// The tempo list after its sentinel as "time:multiplier", apart by spaces.
std::string tempos();

// Bytes as hexadecimal, 16 to a line, so that a failed comparison of two
// files shows where they part.
std::string hex_dump(const std::string& bytes);
