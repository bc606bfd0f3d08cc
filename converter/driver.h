// The rezed program: banner, command line and the order of the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct Conversion;

// The banner rezed prints on standard error before anything else; the
// program checks these bytes as they stand in the executable.
#define REZED_BANNER_TEXT "REZED version " TOOLS_VERSION "\n"
extern const char rezed_banner[sizeof REZED_BANNER_TEXT];

[[noreturn]] void rezed_main(int argc, char** argv);
void print_banner();
// The byte source of the reader over the open MIDI file, or over a whole
// file's bytes in memory when `file` is null: a failed read keeps its
// errno value.
struct MidiSource {
    FILE* file;
    int error;  // 0 until a read fails
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t at = 0;  // the next of the bytes
};
int midi_get_byte(void* source);
struct MidiReader;
// Records in the conversion the failure of a reading that stopped: its
// fault, the read of the MIDI file that failed, or memory that ran out.
// Returns false.
bool reading_failed(Conversion* cv, const MidiReader& reader, const MidiSource& source);
// Reads the MIDI file into the conversion's captured song, whose pool has
// its first block; false, when the reading stops, with the failure of the
// capture, the reader or the source in the conversion.
bool read_song(Conversion* cv, FILE* file);
// As read_song, from the source.
bool read_song_from(Conversion* cv, MidiSource* source);
void print_summary(const Conversion& cv);  // channels and programs used
// Opens the conversion's midi_file; false, with the failure in the
// conversion, when the file cannot be opened.
bool open_midi_file(Conversion* cv, const char* path);
// The MIDI path up to its extension, with ".rol": the extension is searched
// for only in the last component of the path.
std::string rol_output_path(const char* midi_path);
// The output step: refuses an output path that names an input of the
// run (the MIDI file, the rule file or its bank, when given) or a song
// that does not fit a .ROL file, then writes the song into a temporary
// file that replaces the file of that name only once it is complete.
// False, with the failure in the conversion and the temporary file
// removed, when any step fails.
bool write_rol_output(Conversion* cv, const std::string& output_path, const char* midi_path,
                      const char* rule_path);
// From the MIDI file's source to the finished voice lists: the pool's
// first block, the scan, its summary and the allocation pass; false, with
// the failure in the conversion, at the first step that fails. The open
// midi_file, when there is one, is closed after the scan.
bool scan_and_assign_voices(Conversion* cv, MidiSource* source);
