// The song as a format-1 Standard MIDI File: a conductor track (name, time
// signature, tempo), then one track per voice that has notes, each on a
// channel of its own (the drums of percussive mode share channel 10).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "roldump/rol_reader.h"

static const int RD_MIDI_MIN_DIVISION = 96;  // MIDI ticks per quarter at least
static const int RD_MIDI_DRUM_CHANNEL = 9;   // channel 10, counted from 0
// Melodic notes sound at the loudest velocity: their loudness is in the
// channel's volume. Drum notes carry their voice's volume in their
// velocity instead, since the drums share a channel.
static const int RD_MIDI_NOTE_VELOCITY = 127;
// A Set Tempo event holds three bytes, and rezed converts no tempo under
// 256 microseconds per quarter: tempos are written within these.
static const uint32_t RD_MIDI_FASTEST_TEMPO = 256;
static const uint32_t RD_MIDI_SLOWEST_TEMPO = 0xFFFFFF;

// General MIDI programs by instrument name, the names upper-cased.
typedef std::unordered_map<std::string, int> RdProgramTable;

// MIDI ticks per quarter: the smallest multiple of the song's ticks per
// beat that is at least RD_MIDI_MIN_DIVISION.
int rd_midi_division(int ticks_per_beat);

// The channel (0..15) on which a voice plays.
int rd_midi_channel(const RdSong& song, int voice);

// True when the voice is one of the drums of percussive mode.
bool rd_midi_is_drum(const RdSong& song, int voice);

// The MIDI note of a note number on a voice: the number itself, or the
// General MIDI drum of a percussion voice (the tom by the note's octave).
int rd_midi_key(const RdSong& song, int voice, int number);

// The track name of a voice: "voice 3", or its drum in percussive mode.
std::string rd_midi_voice_name(const RdSong& song, int voice);

// The program an instrument gets: the table's, 0 for a name it lacks.
int rd_midi_program(const RdProgramTable& programs, const std::string& name);

// The voices that get a track, in track order (track 2 onwards); returns
// their number.
int rd_midi_voices(const RdSong& song, int voices[RD_VOICE_COUNT]);

// The controller value, 0 to 127, that gives a ROL volume multiplier back
// through rezed's loudness curve, for a note of velocity 127 at full
// expression: channel volume for melodic voices, velocity for drums.
int rd_midi_loudness(float volume);

// The tempos of the conductor track in time order: the base tempo at tick
// 0 when no tempo event stands there, then each tempo event.
struct RdMidiTempo {
    int32_t time;             // ROL ticks
    double beats_per_minute;  // as the song gives it
    uint32_t microseconds;    // per quarter, as written
    bool clamped;             // the tempo lay outside RD_MIDI_FASTEST_TEMPO..SLOWEST
};
std::vector<RdMidiTempo> rd_midi_tempos(const RdSong& song);

struct RdMidiFile {
    std::string bytes;
    int left_out;  // notes whose numbers are outside 0..127
};

// The whole file; title is the conductor track's name.
RdMidiFile rd_make_midi(const RdSong& song, const std::string& title,
                        const RdProgramTable& programs);
