// Song capture: the converter's reader handlers build one list of note,
// program and tempo events per track and keep the song-wide values.
#pragma once
#include <cstdint>

// Event kinds; their values order events of equal time.
enum : int8_t { EV_NOTE_OFF = 0, EV_PROGRAM = 1, EV_TEMPO = 2, EV_NOTE_ON = 3 };
// Kept only when a switch of the rule file needs them: a controller
// (data1 its number, data2 its value) and a pitch bend (data1 the low 7
// bits, data2 the high 7). At one instant they come first, controllers
// before bends, so that a pedal, a volume or a bend set at a note's time
// holds for that note.
enum : int8_t { EV_CONTROL = -2, EV_BEND = -1 };

static const int MAX_TRACKS = 128;
static const int CHANNEL_COUNT = 16;
static const int PROGRAM_SLOTS = 16;
static const uint8_t NO_PROGRAM = 0xFF;

struct SongEvent {
    uint32_t time;  // ticks since the start of its own track
    int16_t track;  // 1-based
    int8_t channel;
    int8_t kind;
    int8_t data1;  // note, program, or tempo bits 16..23
    int8_t data2;  // velocity, or tempo bits 8..15
    int8_t data3;  // tempo bits 0..7; set for tempo events only
    SongEvent* next;
};

struct TrackTable {
    int16_t count;                  // track chunks completed; index of the one being read
    SongEvent* head[MAX_TRACKS];    // sentinel of each track's list
    SongEvent* cursor[MAX_TRACKS];  // append point while reading, read point while merging
};

struct ChannelTables {
    uint8_t used[CHANNEL_COUNT];
    uint8_t programs[CHANNEL_COUNT][PROGRAM_SLOTS];  // in order of first use, NO_PROGRAM when empty
    uint8_t current_program[CHANNEL_COUNT];          // set during voice allocation
};

// The captured song: the track lists and the song-wide values.
struct Capture {
    TrackTable track_table;
    ChannelTables channel_tables;
    int16_t midi_division;
    uint32_t slowest_tempo;     // largest microseconds per quarter note met
    int16_t largest_numerator;  // largest time-signature numerator met
    uint32_t song_end_time;     // time of the last event of the longest track
};
// No track, no channel used, every program slot empty, the song-wide
// values 0.
void init_capture(Capture* capture);

struct Conversion;
struct Failure;
struct MidiReader;
// What the capture's handlers reach through the reader's context: the
// conversion whose song they fill, and where a failure goes.
struct CaptureContext {
    Conversion* conversion;
    Failure* failure;
};
// Fills the reader's handler slots with the capture's and points its
// context at `context`. A song the capture cannot take (more than
// MAX_TRACKS tracks, or memory that ran out) stops the reading, its
// failure in context->failure.
void install_handlers(MidiReader* reader, CaptureContext* context);

// The text event echo, installed in the on_text slot.
void echo_text_event(MidiReader* reader, int16_t type, int32_t length, const uint8_t* data);
