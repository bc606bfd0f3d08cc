// Rule files for the way back to MIDI: the programs that a rule file's
// assign lines give to instrument names, and a rule file that converts a
// written MIDI file back with rezed.
#pragma once
#include <cstdio>
#include <string>

#include "roldump/rol_midi.h"

// The program of every instrument that an assign line names with a fixed
// program (0..127): the first such line decides. Names are upper-cased.
// "" on success, else the error message (without the program's name).
std::string rd_read_programs(const char* path, RdProgramTable* programs);
// The same from a file open for reading (a rule file in memory, say), named
// path in the messages; the file stays open.
std::string rd_read_programs_from(FILE* file, const char* path, RdProgramTable* programs);

// The rule file: bank line, percussion line in percussive mode, and per
// track one assign line for each instrument of its voice, selecting the
// track, its channel and the instrument's program. Instruments that a
// rule file cannot name, or whose program another instrument of the track
// already has, are named in comment lines.
std::string rd_rules_text(const RdSong& song, const RdProgramTable& programs,
                          const std::string& bank, const std::string& song_name);
