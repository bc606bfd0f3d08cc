// Player of .ROL songs: turns a song, as roldump's reader reads it, and the
// bytes of an instrument bank into the register writes of an OPL2 chip
// that sound it, one tick after another, and tells how fast the ticks go.
// It writes what AdPlug's ROL player writes, register for register, but
// where that player is plainly wrong (see pl_start). No files, no output,
// no state outside the records it is given.
//
// A run:
//     PlPlayer player;
//     std::string problem;
//     if (!pl_start(&player, song, bank, bank_size, &problem)) ...
//     std::vector<PlWrite> writes;
//     pl_reset_writes(player, &writes);         // after the chip's reset
//     while (!pl_finished(player)) {
//         writes.clear();
//         pl_play_tick(&player, &writes);         // the tick's writes
//         seconds = 1 / pl_tick_rate(player);     // how long the tick lasts
//     }
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "roldump/rol_reader.h"

static const int PL_INSTRUMENT_NONE = -1;    // a voice no instrument event reached yet
static const int PL_OPERATOR_REGISTERS = 6;  // 0x20, 0x40, 0x60, 0x80, 0xC0, 0xE0

// One write to the chip: a register (0x01 to 0xF5) and its value.
struct PlWrite {
    uint8_t reg;
    uint8_t value;
};

// An instrument that the song names, as the chip takes it: the register
// values of its two operators (the 0xC0 byte with the modulator's). One
// the bank does not hold has all of them 0, which never sounds (an attack
// rate of 0 never rises).
struct PlInstrument {
    std::string name;  // as the song's first event of it writes it, at most 8 characters
    bool found;        // in the bank
    uint8_t modulator[PL_OPERATOR_REGISTERS];
    uint8_t carrier[PL_OPERATOR_REGISTERS];
};

// An event of a voice's timbre, volume or pitch track that comes into
// force: the last of its tick, before the voice ends.
struct PlEvent {
    int32_t time;
    int instrument;  // timbre events: the index into PlPlayer::instruments
    float value;     // volume and pitch events
};

// A note or a rest of a voice's note track, of one tick at least.
struct PlRecord {
    int32_t start;
    int32_t duration;
    int16_t number;  // 0 for a rest
};

// One voice: its tracks, how far it has played, and what the chip holds
// for it. The chip's channel of a voice is its number, but for the drums.
struct PlVoice {
    std::vector<PlRecord> records;
    std::vector<PlEvent> timbres, volumes, pitches;
    int32_t length;  // ticks; the voice ends at this tick
    size_t next_record, next_timbre, next_volume, next_pitch;
    int32_t record_end;  // tick at which the record playing ends
    bool ended;          // past its note track, or never had one
    // What the chip holds (the frequency fields for its channel).
    uint8_t level;       // 0x40 register of the operator that volume scales, unscaled
    uint8_t volume;      // 0..127
    int note;            // 0..95: the last note, in semitones from the chip's lowest
    bool key_on;         // the channel's key bit
    uint8_t block_fnum;  // the 0xB0 register without the key bit
    int half_tones;      // of the pitch bend in force, whole semitones
    int fine;            // and the rest, in 4-cent steps (0..24)
};

// The whole state of a player; pl_start fills it.
struct PlPlayer {
    bool percussive;
    int voice_count;  // 9 in melodic mode, 11 in percussive mode
    int32_t ticks_per_beat;
    float base_tempo;
    std::vector<PlEvent> tempos;  // value: the multiplier of the base tempo
    size_t next_tempo;
    float rate;  // ticks per second in force
    std::vector<PlInstrument> instruments;
    std::vector<std::string> missing;  // instruments the bank lacks, each once
    PlVoice voices[RD_VOICE_COUNT];
    uint8_t rhythm;  // the 0xBD register
    int32_t tick;    // the next tick to play
    int32_t end;     // the last tick, at which the longest voice ends
};

// Prepares a player for the song with the instruments of the bank, which
// are taken by the bank loader's rule. The player keeps what it needs of
// both; they may go afterwards. False, with the loader's message in
// `problem`, when the bank is not one.
//
// Instruments are looked up by name, whatever the case of its letters,
// the first in-use record of the name counting; of a name of 9
// characters, the first 8 count. Where AdPlug's player is
// plainly wrong this one differs, in these ways only:
// - of several events of one track at one tick, the last is in force (AdPlug
//   takes the first and then none of that track's later events);
// - notes and rests of no ticks are left out (AdPlug gives each a tick and
//   plays the rest of the voice a tick late);
// - volumes above 1 play as 1 (AdPlug's level overflows into the key
//   scaling bits);
// - pitch values that bend past the largest bend play at it (AdPlug's bend
//   wraps around at 8.0011, which bends down);
// - notes below 12 play as 12 and notes above 107 as 107, the ends of the
//   chip's range, before any bend (AdPlug bends them from outside the
//   range, and after a note below 12 or above 267 a pitch event moves it
//   by whole octaves);
// - songs of more than 60 ticks per beat play at their own rate (AdPlug
//   plays them as 60);
// - any bank the loader takes serves its instruments in use (AdPlug finds
//   names only in a bank whose first records, as many as the header
//   counts in use, are sorted by name, and finds records not in use too).
bool pl_start(PlPlayer* player, const RdSong& song, const uint8_t* bank, size_t bank_size,
              std::string* problem);

// The warnings roldump prints after playing a song, one line for each
// instrument of player.missing: "roldump: warning: BANK has no instrument
// NAME; its notes are silent", BANK being bank_name.
std::string pl_missing_warnings(const PlPlayer& player, const std::string& bank_name);

// Appends the writes that set the chip up for the song after its reset:
// waveform selection on, and in percussive mode the rhythm mode with the
// tom-tom and snare drum tuned.
void pl_reset_writes(const PlPlayer& player, std::vector<PlWrite>* writes);

// Plays the next tick: appends its writes, in the order the chip is to
// take them. Tick 0 is the first; after the tick at which the longest
// voice ends, which turns its last notes off, the song is finished.
void pl_play_tick(PlPlayer* player, std::vector<PlWrite>* writes);

// True once every tick of the song is played.
bool pl_finished(const PlPlayer& player);

// Ticks per second in force after the last tick played, which is how long
// that tick lasts: ticks per beat x base tempo x the multiplier of the
// last tempo event / 60 (before the first tick, without a multiplier).
float pl_tick_rate(const PlPlayer& player);
