// Voice allocation: the time-ordered merge of all tracks, ROL time, and the
// choice of a voice and an instrument for every note.
#pragma once
#include <cstdint>

#include "converter/capture.h"
#include "instruments/rules.h"

static const int VOICE_COUNT = 11;
static const int MELODIC_MODE_VOICES = 9;      // voices 0..8 play melodic mode's notes
static const int PERCUSSION_MODE_MELODIC = 6;  // and 0..5 percussion mode's melodic notes
static const int TIMBRE_NAME_SIZE = 9;
static const int32_t ROL_TIME_LIMIT = 32767;
static const int16_t DEFAULT_TICKS_PER_BEAT = 12;  // the grid without a resolution line

struct VoiceState {
    char timbre[TIMBRE_NAME_SIZE];  // instrument last set on the voice
    uint64_t timbre_key;            // the allocator's number for timbre, set with it
    uint8_t busy;
    int16_t start;    // ROL time of the latest note
    int16_t note;     // its MIDI note, before transposition
    int16_t channel;  // its MIDI channel 0..15
};

struct NoteNode {
    int16_t start;
    int16_t end;
    int8_t note;
    int8_t transpose;
    uint8_t cut;  // another note took its voice before its note-off
    NoteNode* next;
};

struct TimbreNode {
    int16_t time;
    char name[TIMBRE_NAME_SIZE];
    uint8_t filler;
    int16_t word;
    TimbreNode* next;
};

struct TempoNode {
    int16_t time;
    float multiplier;  // relative to base_tempo
    TempoNode* next;
};

struct VoiceTracks {
    NoteNode* note_head;  // sentinels; heads never change
    NoteNode* note_tail;
    TimbreNode* timbre_head;
    TimbreNode* timbre_tail;
};

// One volume or pitch event of a voice; its first two fields are the
// 6-byte event of the .ROL file.
struct ValueNode {
    int16_t time;
    float value;
    ValueNode* next;
};

// A voice's volume and pitch events, made only while the velocity and the
// pitchbend switches are on (heads null otherwise): sentinel-headed lists,
// at most one event per tick, each differing from the value before it.
struct VoiceValueTracks {
    ValueNode* volume_head;
    ValueNode* volume_tail;
    ValueNode* pitch_head;
    ValueNode* pitch_tail;
};

// What a player plays before a voice's first volume or pitch event.
static const float ROL_DEFAULT_VOLUME = 0.75f;
static const float ROL_DEFAULT_PITCH = 1.0f;

// What the voice rules of the rule file keep beside the voice table.
struct VoiceRuleState {
    uint8_t priority[VOICE_COUNT];  // a priority line selects the voice's latest note
    // That note was the highest, or the lowest, melodic note sounding in
    // the tick it began, the notes placed in that tick counted.
    uint8_t highest_at_start[VOICE_COUNT];
    uint8_t lowest_at_start[VOICE_COUNT];
    int32_t left_out;               // note-ons of a sounding note, not struck again
};

// Per channel, the controllers in force at the current point of the merge.
struct ChannelControls {
    uint8_t volume;            // controller 7
    uint8_t expression;        // controller 11
    uint8_t pedal;             // 1 while controller 64 is 64 or more
    uint8_t parameter_coarse;  // the registered parameter selected (101, 100),
    uint8_t parameter_fine;    // RPN_NONE for none
    uint8_t range_semitones;   // registered parameter 0: the pitch-bend range
    uint8_t range_cents;
    int16_t bend;  // -8192 .. 8191
};

// Per voice, what the switches keep of the note it plays.
struct VoiceControls {
    uint8_t held;      // its note-off came while the pedal was down
    uint8_t velocity;  // of the note
    int16_t held_at;   // the ROL time of that note-off
    float volume;      // the volume and pitch in force on the voice
    float pitch;
    int32_t volume_count;  // events the volume and pitch tracks will hold
    int32_t pitch_count;
};

// The rules are final once allocation begins; their index is built at the
// first note that needs it, and again for a table put in place later.
struct IndexedRules {
    bool built;
    const AssignRule* table;
    int16_t count;
};

// The last conversion to ROL time: the merge hands over the events of one
// instant in a row, and a 64-bit division for each of them costs more
// than the rest of an event's handling.
struct RolTimeMemo {
    bool valid;
    bool rounded;
    int32_t time;
    int16_t ticks_per_beat;
    int16_t division;
    int16_t result;
};

// The notes of a channel that the index of sounding notes holds.
static const int NOTE_RANGE = 128;

// The voices and the song's ROL tracks as allocation builds them.
struct Voices {
    VoiceState voice_state[VOICE_COUNT];
    VoiceTracks voice_tracks[VOICE_COUNT];
    VoiceValueTracks voice_value_tracks[VOICE_COUNT];
    int16_t rol_song_end;  // the songend switch's length in ROL ticks, 0 without it
    TempoNode* tempo_head;
    TempoNode* tempo_tail;
    float base_tempo;  // beats per minute
    int16_t ticks_per_beat;
    VoiceRuleState voice_rule_state;
    // The voice sounding each note of each channel, plus 1, or 0: the
    // voice that a note-off ends without a search over the voices. A note
    // sounds on at most one voice, since a note that already sounds is not
    // placed again. Notes outside 1..127 or channels outside 0..15 never
    // enter it; such notes are looked for among the voices.
    int8_t sounding_index[CHANNEL_COUNT][NOTE_RANGE];
    IndexedRules indexed_rules;
    ChannelControls channel_controls[CHANNEL_COUNT];
    VoiceControls voice_controls[VOICE_COUNT];
    RolTimeMemo rol_time_memo;
};

struct Conversion;
// Sets ticks_per_beat from the rule file's resolution line, before any
// note is placed: its number, or for "auto" the one auto_resolution
// chooses, which it names on standard error. Without the line it stays as
// it is.
void choose_resolution(Conversion* cv);
// The base tempo from the slowest tempo of the song; false, with the
// failure in the conversion, for a tempo the ROL file cannot hold.
bool compute_base_tempo(Conversion* cv);
// Every voice free and empty, with its lists' sentinels taken from the
// pool, the controllers at their defaults, ticks_per_beat kept; false,
// with the failure in the conversion, when memory ran out.
bool init_voices(Conversion* cv);
// The merge of the track lists, every event handed to process_event;
// false, with the failure in the conversion, at the first event that
// fails.
bool assign_voices(Conversion* cv);
// The volume multiplier of a note: velocity, channel volume and expression,
// each 0..127.
float note_volume(int velocity, int volume, int expression);

// data3: a tempo event's lowest 8 bits, which only a resolution line uses.
// An event that fails records its failure in the conversion; after it,
// the song is not to be used.
void process_event(Conversion* cv, int32_t time, int16_t track, int16_t kind, int16_t channel,
                   int16_t data1, int16_t data2, int16_t data3 = 0);
