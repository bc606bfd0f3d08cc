// The rezed program: banner, command line and the order of the run.
#pragma once
#include <cstdio>
#include <string>

extern FILE* midi_file;
extern const char* midi_path;

[[noreturn]] void rezed_main(int argc, char** argv);
// Every module's process-wide variables as at the start of the process:
// the reset_* function of each, for a further conversion in one process.
void reset_conversion();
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
[[noreturn]] void reading_failed(const MidiReader& reader, const MidiSource& source);
// Reads the MIDI file into the captured song; a reading that stops ends
// the run with the message of the reader, the source or the capture.
void read_song(FILE* file);
void prepare_song_model();  // empty tables, default values and the first pool block
void print_summary();       // channels and programs used
// Opens midi_file; a file that cannot be opened ends the run.
void open_midi_file(const char* path);
// The MIDI path up to its extension, with ".rol": the extension is searched
// for only in the last component of the path.
std::string rol_output_path(const char* midi_path);
// The output step: refuses an output path that names an input of the
// run (the MIDI file, the rule file or its bank, when given) or a song
// that does not fit a .ROL file, then writes the song into a temporary
// file that replaces the file of that name only once it is complete. Any
// failure ends the run with its message, the temporary file removed.
void write_rol_output(const std::string& output_path, const char* midi_path, const char* rule_path);
// From the open midi_file to the finished voice lists: the scan, its
// summary and the allocation pass.
void scan_and_assign_voices();
