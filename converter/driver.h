// The rezed program: banner, command line and the order of the run.
#pragma once
#include <cstdio>

extern FILE* midi_file;
extern const char* midi_path;

[[noreturn]] void rezed_main(int argc, char** argv);
// Every module's process-wide variables as at the start of the process:
// the reset_* function of each, for a further conversion in one process.
void reset_conversion();
void print_banner();
int midi_get_byte();        // the byte source installed into the reader
void prepare_song_model();  // empty tables, default values and the first pool block
void print_summary();       // channels and programs used
// Opens midi_file; a file that cannot be opened ends the run.
void open_midi_file(const char* path);
// From the open midi_file to the finished voice lists: the scan, its
// summary and the allocation pass.
void scan_and_assign_voices();
