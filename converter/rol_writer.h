// The AdLib .ROL file writer and the output file of a conversion.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

static const int ROL_HEADER_SIZE = 201;
static const int ROL_SIGNATURE_SIZE = 40;
static const int ROL_FIXED_SIZE = 128;
static const int ROL_NAME_FIELD_SIZE = 15;
static const int ROL_TIMBRE_EVENT_SIZE = 14;
static const int32_t ROL_COUNT_LIMIT = 32767;  // largest event count of a track

// Little-endian writer used for every field of the file.
void put_byte(FILE* out, uint8_t value);
void put_le16(FILE* out, int16_t value);
void put_float(FILE* out, float value);
void put_bytes(FILE* out, const uint8_t* bytes, size_t size);

// The MIDI path up to its extension, with ".rol": the extension is searched
// for only in the last component of the path.
std::string rol_output_path(const char* midi_path);

void write_rol_file(FILE* out);

struct NoteNode;
// The duration a note track gives note p: its length, or for a note of no
// length one tick taken from the rest before the next note when that rest
// is longer than a tick; 0 when the note is not written.
int32_t written_duration(const NoteNode* p);

// What became of the notes placed on voices, as the note tracks hold them,
// and of the note-ons of a sounding note that were not struck again.
struct NoteCounts {
    int32_t whole;           // written, and no other note took their voice
    int32_t cut_short;       // written, shortened by a note that took their voice
    int32_t lost_to_limit;   // their voice was taken in the tick they began
    int32_t lost_otherwise;  // shorter than a tick with no room, or not struck again
};
NoteCounts count_notes();
// The report line of the report switch, on standard error.
void print_note_report(const NoteCounts& counts);

// The output step: refuses an output path that names an input of the
// run (the MIDI file, the rule file or its bank, when given) or a song
// that does not fit a .ROL file, then writes the song into a temporary
// file that replaces the file of that name only once it is complete. Any
// failure ends the run with its message, the temporary file removed.
void write_rol_output(const std::string& output_path, const char* midi_path, const char* rule_path);
