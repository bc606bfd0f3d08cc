// Voice allocation: the time-ordered merge of all tracks, ROL time, and the
// choice of a voice and an instrument for every note.
#pragma once
#include <cstdint>

static const int VOICE_COUNT = 11;
static const int MELODIC_MODE_VOICES = 9;      // voices 0..8 play melodic mode's notes
static const int PERCUSSION_MODE_MELODIC = 6;  // and 0..5 percussion mode's melodic notes
static const int TIMBRE_NAME_SIZE = 9;
static const int32_t ROL_TIME_LIMIT = 32767;

struct VoiceState {
    char timbre[TIMBRE_NAME_SIZE];  // instrument last set on the voice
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

extern VoiceState voice_state[VOICE_COUNT];
extern VoiceValueTracks voice_value_tracks[VOICE_COUNT];
extern int16_t rol_song_end;  // the songend switch's length in ROL ticks, 0 without it
extern VoiceTracks voice_tracks[VOICE_COUNT];
extern TempoNode* tempo_head;
extern TempoNode* tempo_tail;
extern float base_tempo;  // beats per minute
extern int16_t ticks_per_beat;

// What the voice rules of the rule file keep beside the voice table.
struct VoiceRuleState {
    uint8_t priority[VOICE_COUNT];  // a priority line selects the voice's latest note
    // That note was the highest, or the lowest, melodic note sounding in
    // the tick it began, the notes placed in that tick counted.
    uint8_t highest_at_start[VOICE_COUNT];
    uint8_t lowest_at_start[VOICE_COUNT];
    int32_t left_out;               // note-ons of a sounding note, not struck again
};
extern VoiceRuleState voice_rule_state;

// Sets ticks_per_beat from the rule file's resolution line, before any
// note is placed: its number, or for "auto" the one auto_resolution
// chooses, which it names on standard error. Without the line it stays as
// it is.
void choose_resolution();
void compute_base_tempo();
void init_voices();
// Empties the voices, their lists and the tempo values.
void reset_voices();
void assign_voices();
// The volume multiplier of a note: velocity, channel volume and expression,
// each 0..127.
float note_volume(int velocity, int volume, int expression);

// data3: a tempo event's lowest 8 bits, which only a resolution line uses.
void process_event(int32_t time, int16_t track, int16_t kind, int16_t channel, int16_t data1,
                   int16_t data2, int16_t data3 = 0);
