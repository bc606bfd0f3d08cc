// The AdLib .ROL file writer: the song model made into the bytes of a
// .ROL file. The writer reads the model and changes nothing in it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/rol_layout.h"

// Little-endian writers used for every field of the file: each appends to
// out.
void put_byte(std::string* out, uint8_t value);
void put_le16(std::string* out, int16_t value);
void put_float(std::string* out, float value);
void put_bytes(std::string* out, const uint8_t* bytes, size_t size);

struct Conversion;
struct Console;
struct TempoNode;
// The number of events of the tempo track. The track starts at tick 0:
// with the song's first tempo event when that one is at tick 0 (*first
// is then that event), otherwise with the base tempo's multiplier 1.0
// ahead of all the song's events (*first is then null).
int32_t tempo_track_count(const Conversion& cv, const TempoNode** first);

// Whether every count of the song fits the file: the tempo track and each
// timbre track carry a signed 16-bit event count, and a song with more
// events than that cannot be written without corrupting it.
bool rol_counts_fit(const Conversion& cv);

// Appends the whole .ROL file of the song model to rol, and to messages
// the lines that standard error shows for it (a note track whose
// durations do not add up to its length).
void write_rol_song(const Conversion& cv, std::string* rol, std::string* messages);

// Where a song's bytes go as they are made: `write` takes each run of
// them in the file's order.
struct RolSink {
    void (*write)(void* context, const std::string& bytes);
    void* context;
};
// Runs are handed over once they hold at least this many bytes, each after
// a whole track, and the last at the end.
static const size_t ROL_SINK_RUN = 1u << 16;
// The same file as above, handed to the sink in runs, so that the song
// is never held whole: a file the size of the largest track or of a run
// is held at most.
void write_rol_song(const Conversion& cv, const RolSink& sink, std::string* messages);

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
NoteCounts count_notes(const Conversion& cv);
// The report line of the report switch, on standard error.
void print_note_report(const Console& console, const NoteCounts& counts);
