// The fixed layout of an AdLib .ROL file, which the converter's writer,
// roldump's reader and roldump's writer share: the sizes of its fields, the
// header's literals and the bytes that every file this project writes
// carries where a reader takes nothing (the signature, the header's fixed
// block, the track names and what follows their NUL).
#pragma once
#include <cstdint>
#include <cstring>

// The version the header names, 0.4.
static const int16_t ROL_VERSION_MAJOR = 0;
static const int16_t ROL_VERSION_MINOR = 4;

// Signature field after the version: "\roll\default", NUL-filled.
static const int ROL_SIGNATURE_SIZE = 40;
inline constexpr char rol_signature[] = "\\roll\\default";

// The two words after the time signature, the editor's vertical and
// horizontal view scales, which players skip.
static const int16_t ROL_EDITOR_SCALE_Y = 48;
static const int16_t ROL_EDITOR_SCALE_X = 56;
// The byte before the mode byte, always 0.
static const uint8_t ROL_RESERVED_BYTE = 0;
// The mode byte: 0 percussive (six melodic voices and five drums), 1 melodic.
static const uint8_t ROL_MODE_PERCUSSIVE = 0;
static const uint8_t ROL_MODE_MELODIC = 1;

// The header's 128 fixed bytes after the mode byte, at offset 54.
static const int ROL_FIXED_SIZE = 128;
inline constexpr uint8_t rol_fixed_bytes[ROL_FIXED_SIZE] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x16, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Track name fields, the same for every voice. Each holds its name up to
// the NUL and then further bytes: the ones the files the converter matches
// carry there, kept so that its output stays byte for byte the same. A
// reader takes the name only up to the NUL.
static const int ROL_NAME_FIELD_SIZE = 15;
inline constexpr uint8_t rol_tempo_track_name[ROL_NAME_FIELD_SIZE] = {
    0x54, 0x65, 0x6D, 0x70, 0x6F, 0x00, 0x2B, 0x2A, 0xF0, 0x43, 0xF0, 0x43, 0x2B, 0x2A, 0x46};
inline constexpr uint8_t rol_note_track_name[ROL_NAME_FIELD_SIZE] = {
    0x56, 0x6F, 0x69, 0x78, 0x20, 0x20, 0x30, 0x00, 0xF0, 0x43, 0x00, 0x00, 0xBC, 0x33, 0xCB};
inline constexpr uint8_t rol_timbre_track_name[ROL_NAME_FIELD_SIZE] = {
    0x54, 0x69, 0x6D, 0x62, 0x72, 0x65, 0x20, 0x20, 0x30, 0x00, 0x56, 0x6F, 0x69, 0x78, 0x20};
inline constexpr uint8_t rol_volume_track_name[ROL_NAME_FIELD_SIZE] = {
    0x56, 0x6F, 0x6C, 0x75, 0x6D, 0x65, 0x20, 0x20, 0x30, 0x00, 0x54, 0x69, 0x6D, 0x62, 0x72};
inline constexpr uint8_t rol_pitch_track_name[ROL_NAME_FIELD_SIZE] = {
    0x50, 0x69, 0x74, 0x63, 0x68, 0x20, 0x20, 0x30, 0x00, 0x00, 0x54, 0x69, 0x6D, 0x62, 0x72};

// Field sizes of the tracks.
static const int ROL_WORD_SIZE = 2;
static const int ROL_FLOAT_SIZE = 4;
static const int ROL_NOTE_RECORD_SIZE = 4;  // note number, duration
static const int ROL_VALUE_EVENT_SIZE = 6;  // time, float
// A timbre event: time, the instrument's name (NUL-terminated, at most 8
// characters, NUL-filled), a filler byte and a word, both 0 as written.
static const int ROL_TIMBRE_NAME_SIZE = 9;
static const int ROL_TIMBRE_FILLER_SIZE = 3;  // the filler byte and the word
static const int ROL_TIMBRE_EVENT_SIZE = 14;

// The header up to the tempo track's event count: the version, the
// signature, ticks per beat, beats per measure, the two scales, the
// reserved byte, the mode, the fixed block, the tempo track's name and the
// base tempo.
static const int ROL_HEADER_SIZE = 201;
static_assert(ROL_HEADER_SIZE == 2 * ROL_WORD_SIZE + ROL_SIGNATURE_SIZE + 4 * ROL_WORD_SIZE + 2 +
                                     ROL_FIXED_SIZE + ROL_NAME_FIELD_SIZE + ROL_FLOAT_SIZE,
              "the header's fields add up to its size");
static_assert(ROL_TIMBRE_EVENT_SIZE ==
                  ROL_WORD_SIZE + ROL_TIMBRE_NAME_SIZE + ROL_TIMBRE_FILLER_SIZE,
              "a timbre event's fields add up to its size");

// Largest event count of a track: the counts are signed 16-bit words.
static const int32_t ROL_COUNT_LIMIT = 32767;

// A word of the file as its bytes, low byte first.
inline void rol_word_bytes(int16_t value, uint8_t bytes[ROL_WORD_SIZE]) {
    uint16_t bits = static_cast<uint16_t>(value);
    bytes[0] = static_cast<uint8_t>(bits & 0xFF);
    bytes[1] = static_cast<uint8_t>(bits >> 8);
}

// A float of the file as its bytes: the IEEE 754 single-precision bits,
// low byte first, whatever the byte order of the machine.
inline void rol_float_bytes(float value, uint8_t bytes[ROL_FLOAT_SIZE]) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < ROL_FLOAT_SIZE; i++) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}
