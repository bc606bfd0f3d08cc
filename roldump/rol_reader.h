// Reader of AdLib .ROL song files: the whole file is checked and taken
// into plain records, on its own terms and without the converter's model.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/rol_layout.h"

static const int RD_VOICE_COUNT = 11;
static const int RD_FIRST_PERCUSSION_VOICE = 6;  // voices 6..10 in percussive mode
static const int RD_MELODIC_MODE_VOICES = 9;     // voices 0..8 play in melodic mode
static const int16_t RD_VERSION_MAJOR = ROL_VERSION_MAJOR;
static const int16_t RD_VERSION_MINOR = ROL_VERSION_MINOR;
static const int RD_MODE_PERCUSSIVE = ROL_MODE_PERCUSSIVE;
static const int RD_MODE_MELODIC = ROL_MODE_MELODIC;
// NUL-terminated, at most 8 characters.
static const int RD_INSTRUMENT_NAME_SIZE = ROL_TIMBRE_NAME_SIZE;
static const int RD_DRUM_COUNT = 5;
// What a player plays before a voice's first volume or pitch event.
static const float RD_PLAYER_VOLUME = 0.75f;
static const float RD_PLAYER_PITCH = 1.0f;

// The drums of voices 6 to 10 in percussive mode.
extern const char* const rd_drum_names[RD_DRUM_COUNT];

struct RdNote {
    int32_t start;     // ticks from the start of the song
    int16_t duration;  // ticks
    int16_t number;    // 1..127
};

struct RdTimbre {
    int16_t time;
    std::string name;  // the bytes before the NUL, at most 9
};

// A tempo, volume or pitch event: a time and a float.
struct RdValue {
    int16_t time;
    float value;
};

struct RdVoice {
    int16_t length;             // total of the note track in ticks
    std::vector<RdNote> notes;  // rests folded away
    std::vector<RdNote> rests;  // the rest records (number 0), one by one
    std::vector<RdTimbre> timbres;
    std::vector<RdValue> volumes;
    std::vector<RdValue> pitches;
};

struct RdSong {
    int16_t version_major;
    int16_t version_minor;
    int16_t ticks_per_beat;
    int16_t beats_per_measure;    // 0 when the song has no measure
    uint8_t mode;                 // RD_MODE_PERCUSSIVE or RD_MODE_MELODIC
    float base_tempo;             // beats per minute
    std::vector<RdValue> tempos;  // multipliers of the base tempo
    RdVoice voices[RD_VOICE_COUNT];
};

struct RdError {
    size_t offset;        // where the field at fault begins
    std::string message;  // one line, without the offset
};

// Reads a whole file image; false with the first fault in error.
bool rd_read_song(const uint8_t* data, size_t size, RdSong* song, RdError* error);

// The line roldump prints for a fault of the file named name, with its
// line end: "roldump: NAME: offset N: MESSAGE".
std::string rd_error_line(const char* name, const RdError& error);

// Instrument changes of a voice: timbre events after the first whose name
// differs from the instrument in force before them.
int rd_instrument_changes(const RdVoice& voice);

// The tick at which the last note of the song ends, 0 without notes.
int32_t rd_song_end(const RdSong& song);
