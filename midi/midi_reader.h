// Standard MIDI File reader: chunk framing, numbers, event decoding and
// the table of handlers through which every event reaches its user.
#pragma once
#include <cstdint>

// One slot per kind of event; an empty (null) slot is skipped.
// Lengths count the bytes at data, which point into the reader's message
// buffer and are valid only until the next message is collected.
struct ReaderHandlers {
    int (*get_byte)();  // next input byte 0..255, or -1 at end of input
    void (*on_error)(const char* message);
    void (*on_header)(uint16_t format, uint16_t track_count, uint16_t division);
    void (*on_track_start)();
    void (*on_track_end)();
    void (*on_note_on)(int16_t channel, int16_t key, int16_t velocity);
    void (*on_note_off)(int16_t channel, int16_t key, int16_t velocity);
    void (*on_key_pressure)(int16_t channel, int16_t key, int16_t pressure);
    void (*on_controller)(int16_t channel, int16_t controller, int16_t value);
    void (*on_pitch_bend)(int16_t channel, int16_t low, int16_t high);
    void (*on_program)(int16_t channel, int16_t program);
    void (*on_channel_pressure)(int16_t channel, int16_t pressure);
    void (*on_sysex)(int32_t length, const uint8_t* data);   // data begin with 0xF0
    void (*on_escape)(int32_t length, const uint8_t* data);  // without the 0xF7
    void (*on_meta_other)(int16_t type, int32_t length, const uint8_t* data);
    void (*on_sequence_number)(uint16_t number);
    void (*on_end_of_track_meta)();
    void (*on_smpte_offset)(int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                            int16_t fractions);
    void (*on_tempo)(uint32_t microseconds_per_quarter);
    void (*on_time_signature)(int16_t numerator, int16_t denominator_power,
                              int16_t clocks_per_click, int16_t thirty_seconds_per_quarter);
    void (*on_key_signature)(int16_t sharps_flats, int16_t minor);
    void (*on_sequencer_specific)(int32_t length, const uint8_t* data);
    void (*on_text)(int16_t type, int32_t length, const uint8_t* data);
};

extern ReaderHandlers reader_handlers;
extern uint32_t track_time;      // absolute time of the current event in its track
extern int32_t chunk_remaining;  // bytes of the current chunk not read yet

void read_midi_file();
// Empties the handler table and the reader's position.
void reset_reader();
bool match_chunk_tag(const char* tag);
int next_chunk_byte();
uint32_t read_vlq();
uint32_t read_be32();
uint16_t read_be16();
void parse_header_chunk();
[[noreturn]] void reader_fatal(const char* message);

int parse_track_chunk();  // 1 after a track chunk, 0 when none follows
void deliver_channel_message(int status, int first, int second);
void deliver_meta_event(int type);
void deliver_sysex();

void msg_clear();
void msg_append(uint8_t byte);
void msg_expand();
const uint8_t* msg_bytes();  // never null
int32_t msg_size();
