// Standard MIDI File reader: chunk framing, numbers, event decoding and
// the table of handlers through which every event reaches its user. All
// the reader's state is in one MidiReader record, which every function
// takes; the reader prints nothing and never ends the process: a fault
// of the input comes back in the record.
#pragma once
#include <cstdint>

struct MidiReader;

// What get_byte returns for a byte source that failed; the source keeps
// its own reason, and the reading stops as READER_STOPPED.
static const int READER_SOURCE_FAILED = -2;

// One slot per kind of event; an empty (null) slot is skipped. Every
// handler gets the reader, whose context is the user's own record and
// whose track_time is the time of the event. A handler that cannot go
// on calls reader_stop: no handler is called after it, and the reading
// returns READER_STOPPED.
// Lengths count the bytes at data, which point into the reader's message
// buffer and are valid only until the next message is collected.
struct ReaderHandlers {
    // Next input byte 0..255, -1 at end of input, READER_SOURCE_FAILED.
    int (*get_byte)(void* source);
    // A problem the reading goes on from ("expecting MTrk - assuming EOF").
    void (*on_error)(MidiReader* reader, const char* message);
    void (*on_header)(MidiReader* reader, uint16_t format, uint16_t track_count,
                      uint16_t division);
    void (*on_track_start)(MidiReader* reader);
    void (*on_track_end)(MidiReader* reader);
    void (*on_note_on)(MidiReader* reader, int16_t channel, int16_t key, int16_t velocity);
    void (*on_note_off)(MidiReader* reader, int16_t channel, int16_t key, int16_t velocity);
    void (*on_key_pressure)(MidiReader* reader, int16_t channel, int16_t key, int16_t pressure);
    void (*on_controller)(MidiReader* reader, int16_t channel, int16_t controller, int16_t value);
    void (*on_pitch_bend)(MidiReader* reader, int16_t channel, int16_t low, int16_t high);
    void (*on_program)(MidiReader* reader, int16_t channel, int16_t program);
    void (*on_channel_pressure)(MidiReader* reader, int16_t channel, int16_t pressure);
    void (*on_sysex)(MidiReader* reader, int32_t length, const uint8_t* data);  // data begin with 0xF0
    void (*on_escape)(MidiReader* reader, int32_t length, const uint8_t* data);  // without the 0xF7
    void (*on_meta_other)(MidiReader* reader, int16_t type, int32_t length, const uint8_t* data);
    void (*on_sequence_number)(MidiReader* reader, uint16_t number);
    void (*on_end_of_track_meta)(MidiReader* reader);
    void (*on_smpte_offset)(MidiReader* reader, int16_t hours, int16_t minutes, int16_t seconds,
                            int16_t frames, int16_t fractions);
    void (*on_tempo)(MidiReader* reader, uint32_t microseconds_per_quarter);
    void (*on_time_signature)(MidiReader* reader, int16_t numerator, int16_t denominator_power,
                              int16_t clocks_per_click, int16_t thirty_seconds_per_quarter);
    void (*on_key_signature)(MidiReader* reader, int16_t sharps_flats, int16_t minor);
    void (*on_sequencer_specific)(MidiReader* reader, int32_t length, const uint8_t* data);
    void (*on_text)(MidiReader* reader, int16_t type, int32_t length, const uint8_t* data);
};

// Why a reading ended before the end of its input, if it did.
enum ReaderStop : uint8_t {
    READER_GOING,          // not stopped: reading, or read to the end
    READER_FAULT,          // the input breaks the format; fault_message says how
    READER_OUT_OF_MEMORY,  // the message buffer could not grow
    READER_STOPPED,        // a handler or the byte source stopped it, with its own reason
};

static const int READER_FAULT_SIZE = 128;

// The one buffer that collects system-exclusive, 0xF7 and meta data.
struct MessageBuffer {
    uint8_t* data;
    int32_t capacity;
    int32_t length;
};

struct MidiReader {
    ReaderHandlers handlers;
    void* source;                // given to get_byte
    void* context;               // the user's own record, for the handlers
    uint32_t track_time;         // absolute time of the current event in its track
    int32_t chunk_remaining;     // bytes of the current chunk not read yet
    uint16_t announced_tracks;   // the header's count of track chunks
    bool input_ended;            // the input ran out at a chunk tag
    MessageBuffer message;
    ReaderStop stop;
    char fault_message[READER_FAULT_SIZE];  // for READER_FAULT, without "Error: "
};

// Empties the handler table and the reader's position: a reader with no
// buffer and no stop. A reader that read is given back with reader_free.
void reader_init(MidiReader* reader);
// Gives back the message buffer.
void reader_free(MidiReader* reader);

// Reads the whole input through the handlers; false when the reading
// stopped (reader->stop says why).
bool read_midi_file(MidiReader* reader);
// For a handler: ends the reading once the handler returns.
void reader_stop(MidiReader* reader);
// Records a fault of the input (the first one only) and returns false.
bool reader_fault(MidiReader* reader, const char* message);

// The pieces of the reading, each false (or -1) once the reading stopped.
bool match_chunk_tag(MidiReader* reader, const char* tag);
int next_chunk_byte(MidiReader* reader);
bool read_vlq(MidiReader* reader, uint32_t* value);
bool read_be32(MidiReader* reader, uint32_t* value);
bool read_be16(MidiReader* reader, uint16_t* value);
bool parse_header_chunk(MidiReader* reader);
int parse_track_chunk(MidiReader* reader);  // 1 after a track chunk, 0 when none follows or stopped
void deliver_channel_message(MidiReader* reader, int status, int first, int second);
void deliver_meta_event(MidiReader* reader, int type);
void deliver_sysex(MidiReader* reader);

void msg_clear(MidiReader* reader);
bool msg_append(MidiReader* reader, uint8_t byte);
bool msg_expand(MidiReader* reader);
const uint8_t* msg_bytes(const MidiReader* reader);  // never null
int32_t msg_size(const MidiReader* reader);
