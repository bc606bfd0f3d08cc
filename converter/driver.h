// The rezed program: banner, command line and the order of the run.
#pragma once
#include <cstdio>
#include <string>

struct Conversion;

[[noreturn]] void rezed_main(int argc, char** argv);
void print_banner();
// The byte source of the reader over the open MIDI file: a failed read
// keeps its errno value.
struct MidiSource {
    FILE* file;
    int error;  // 0 until a read fails
};
int midi_get_byte(void* source);
struct MidiReader;
// Ends the run with the message of a reading that stopped: its fault,
// the read of the MIDI file that failed, or memory that ran out.
[[noreturn]] void reading_failed(const Conversion& cv, const MidiReader& reader,
                                 const MidiSource& source);
// Reads the MIDI file into the conversion's captured song, whose pool has
// its first block; a reading that stops ends the run with the message of
// the reader, the source or the capture.
void read_song(Conversion* cv, FILE* file);
void print_summary(const Conversion& cv);  // channels and programs used
// Opens the conversion's midi_file; a file that cannot be opened ends the run.
void open_midi_file(Conversion* cv, const char* path);
// The MIDI path up to its extension, with ".rol": the extension is searched
// for only in the last component of the path.
std::string rol_output_path(const char* midi_path);
// The output step: refuses an output path that names an input of the
// run (the MIDI file, the rule file or its bank, when given) or a song
// that does not fit a .ROL file, then writes the song into a temporary
// file that replaces the file of that name only once it is complete. Any
// failure ends the run with its message, the temporary file removed.
void write_rol_output(Conversion* cv, const std::string& output_path, const char* midi_path,
                      const char* rule_path);
// From the open midi_file to the finished voice lists: the pool's first
// block, the scan, its summary and the allocation pass.
void scan_and_assign_voices(Conversion* cv);
