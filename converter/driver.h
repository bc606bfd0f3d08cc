// The order of rezed's run, from the MIDI file's bytes to the written
// song: the steps that rezed's shell and the library API share.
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
// The MIDI path up to its extension, with ".rol": the extension is searched
// for only in the last component of the path.
std::string rol_output_path(const char* midi_path);
// From the MIDI file's source to the finished voice lists: the pool's
// first block, the scan, its summary and the allocation pass; false, with
// the failure in the conversion, at the first step that fails. The open
// midi_file, when there is one, is closed after the scan.
bool scan_and_assign_voices(Conversion* cv, MidiSource* source);

// What a conversion takes from its caller: the MIDI file's bytes, the
// reading of the rule file and the output of the song, which are a file's
// work in rezed and work on bytes in memory in the library API.
struct ConvertSteps {
    MidiSource* source;
    // Reads the rule file into the conversion's rules and its bank into the
    // loaded bank; false with the failure in the conversion. Null: no rule
    // file.
    bool (*read_rules)(void* context, Conversion* cv);
    // Writes the finished song; false with the failure in the conversion.
    bool (*write_song)(void* context, Conversion* cv);
    void* context;  // passed to both
};
// The run after the MIDI file is open: the rule file, the scan and the
// allocation pass, the output, then the closing line and, when the rules
// ask for it, the report of the notes. False, with the failure in the
// conversion, at the first step that fails.
bool convert_song(Conversion* cv, const ConvertSteps& steps);
