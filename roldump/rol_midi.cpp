// Every track is gathered as a list of timed events, put in time order
// (at one tick: note-offs, then names, programs, volumes and bends, then
// note-ons) and written with delta times; every track ends at the song's
// end, so that the file lasts as long as the song.
#include "roldump/rol_midi.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/ascii.h"
#include "common/loudness.h"
#include "midi/midi_constants.h"

static const uint32_t RD_MIDI_HEADER_SIZE = 6;
static const int RD_MIDI_FORMAT = 1;
static const size_t RD_MIDI_TAG_SIZE = 4;
static const double RD_MIDI_MICROSECONDS_PER_MINUTE = 60000000.0;
static const int RD_MIDI_MAX_NUMERATOR = 255;
static const int RD_MIDI_QUARTER_POWER = 2;  // denominator 2^2: beats are quarters
static const int RD_MIDI_CLOCKS_PER_CLICK = 24;
static const int RD_MIDI_32NDS_PER_QUARTER = 8;
static const int RD_NOTES_PER_OCTAVE = 12;

// General MIDI drums of voices 6 to 10 in percussive mode (the tom's is
// its default, which rd_midi_key replaces by octave).
static const int rd_gm_drums[RD_DRUM_COUNT] = {36, 38, 45, 49, 42};
static const int RD_TOM_DRUM = 2;
// General MIDI toms from low to high, one per octave of the tom's note:
// octave 1 and below, 2, 3 (the tom of most songs), 4, 5, 6 and above.
static const int rd_gm_toms[] = {41, 43, 45, 47, 48, 50};
static const int RD_TOM_COUNT = sizeof rd_gm_toms / sizeof rd_gm_toms[0];
static const int RD_TOM_FIRST_OCTAVE = 1;

// The order of events at one tick.
enum RdMidiOrder {
    ORDER_START,
    ORDER_NOTE_OFF,
    ORDER_NAME,
    ORDER_PROGRAM,
    ORDER_VOLUME,
    ORDER_BEND,
    ORDER_NOTE_ON
};

struct RdMidiEvent {
    int32_t tick;  // MIDI ticks
    int order;
    std::string bytes;  // the event without its delta time
};

// ---- Big-endian numbers and variable-length quantities ----------------------

static void rd_put_be16(std::string& out, uint32_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

static void rd_put_be32(std::string& out, uint32_t value) {
    rd_put_be16(out, value >> 16);
    rd_put_be16(out, value & 0xFFFF);
}

static void rd_put_vlq(std::string& out, uint32_t value) {
    char groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<char>(value & MIDI_VLQ_BITS);
        value >>= 7;
    } while (value > 0);
    while (n > 1) out += static_cast<char>(groups[--n] | MIDI_VLQ_MORE);
    out += groups[0];
}

// ---- Events -------------------------------------------------------------------

static std::string rd_channel_event(int status, int channel, int first) {
    return {static_cast<char>(status | channel), static_cast<char>(first)};
}

static std::string rd_channel_event(int status, int channel, int first, int second) {
    return rd_channel_event(status, channel, first) + static_cast<char>(second);
}

static std::string rd_meta_event(int type, const std::string& data) {
    std::string out = {static_cast<char>(MIDI_META), static_cast<char>(type)};
    rd_put_vlq(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

static int rd_clamp(double value, int low, int high) {
    if (!(value >= low)) return low;
    if (value > high) return high;
    return static_cast<int>(value);
}

static std::string rd_tempo_event(uint32_t microseconds) {
    std::string data;
    data += static_cast<char>((microseconds >> 16) & 0xFF);
    rd_put_be16(data, microseconds & 0xFFFF);
    return rd_meta_event(META_TEMPO, data);
}

// A track chunk: the events in time order, then the end of the track.
static void rd_put_track(std::string& out, std::vector<RdMidiEvent>& events, int32_t end) {
    std::stable_sort(events.begin(), events.end(), [](const RdMidiEvent& a, const RdMidiEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::string data;
    int32_t now = 0;
    for (const RdMidiEvent& e : events) {
        rd_put_vlq(data, static_cast<uint32_t>(e.tick - now));
        data += e.bytes;
        now = e.tick;
    }
    rd_put_vlq(data, static_cast<uint32_t>(std::max(end, now) - now));
    data += rd_meta_event(META_END_OF_TRACK, "");
    out.append(MIDI_TRACK_TAG, RD_MIDI_TAG_SIZE);
    rd_put_be32(out, static_cast<uint32_t>(data.size()));
    out += data;
}

// ---- The song's layout ----------------------------------------------------------

int rd_midi_division(int ticks_per_beat) {
    int factor = (RD_MIDI_MIN_DIVISION + ticks_per_beat - 1) / ticks_per_beat;
    return ticks_per_beat * factor;
}

bool rd_midi_is_drum(const RdSong& song, int voice) {
    return song.mode == RD_MODE_PERCUSSIVE && voice >= RD_FIRST_PERCUSSION_VOICE;
}

int rd_midi_channel(const RdSong& song, int voice) {
    if (rd_midi_is_drum(song, voice)) return RD_MIDI_DRUM_CHANNEL;
    return voice < RD_MIDI_DRUM_CHANNEL ? voice : voice + 1;
}

int rd_midi_key(const RdSong& song, int voice, int number) {
    if (!rd_midi_is_drum(song, voice)) return number;
    int drum = voice - RD_FIRST_PERCUSSION_VOICE;
    if (drum != RD_TOM_DRUM) return rd_gm_drums[drum];
    int octave = number / RD_NOTES_PER_OCTAVE;  // numbers here are 0..127
    return rd_gm_toms[std::min(std::max(octave - RD_TOM_FIRST_OCTAVE, 0), RD_TOM_COUNT - 1)];
}

std::string rd_midi_voice_name(const RdSong& song, int voice) {
    if (rd_midi_is_drum(song, voice)) return rd_drum_names[voice - RD_FIRST_PERCUSSION_VOICE];
    return "voice " + std::to_string(voice);
}

int rd_midi_program(const RdProgramTable& programs, const std::string& name) {
    RdProgramTable::const_iterator found = programs.find(ascii_upper(name));
    return found == programs.end() ? 0 : found->second;
}

int rd_midi_loudness(float volume) {
    return rd_clamp(std::round(MIDI_DATA_MAX * loudness_level(static_cast<double>(volume))), 0,
                    MIDI_DATA_MAX);
}

// Microseconds per quarter of a tempo in beats per minute, within what the
// file holds and rezed converts.
static RdMidiTempo rd_midi_tempo(int32_t time, double beats_per_minute) {
    double microseconds = std::round(RD_MIDI_MICROSECONDS_PER_MINUTE / beats_per_minute);
    RdMidiTempo t = {time, beats_per_minute, 0, false};
    if (!(microseconds >= RD_MIDI_FASTEST_TEMPO)) {
        t.microseconds = RD_MIDI_FASTEST_TEMPO;
        t.clamped = true;
    } else if (microseconds > RD_MIDI_SLOWEST_TEMPO) {
        t.microseconds = RD_MIDI_SLOWEST_TEMPO;
        t.clamped = true;
    } else {
        t.microseconds = static_cast<uint32_t>(microseconds);
    }
    return t;
}

std::vector<RdMidiTempo> rd_midi_tempos(const RdSong& song) {
    std::vector<RdMidiTempo> tempos;
    double base = static_cast<double>(song.base_tempo);
    if (song.tempos.empty() || song.tempos[0].time > 0) tempos.push_back(rd_midi_tempo(0, base));
    for (const RdValue& t : song.tempos)
        tempos.push_back(rd_midi_tempo(t.time, base * static_cast<double>(t.value)));
    return tempos;
}

int rd_midi_voices(const RdSong& song, int voices[RD_VOICE_COUNT]) {
    int count = 0;
    for (int v = 0; v < RD_VOICE_COUNT; v++)
        if (!song.voices[v].notes.empty()) voices[count++] = v;
    return count;
}

// The last tick of the song: the longest voice, or a later event.
static int32_t rd_midi_song_end(const RdSong& song) {
    int32_t end = 0;
    for (const RdValue& t : song.tempos) end = std::max<int32_t>(end, t.time);
    for (const RdVoice& voice : song.voices) {
        end = std::max<int32_t>(end, voice.length);
        if (!voice.timbres.empty()) end = std::max<int32_t>(end, voice.timbres.back().time);
        if (!voice.volumes.empty()) end = std::max<int32_t>(end, voice.volumes.back().time);
        if (!voice.pitches.empty()) end = std::max<int32_t>(end, voice.pitches.back().time);
    }
    return end;
}

// ---- Tracks ---------------------------------------------------------------------

static void rd_conductor_track(std::string& out, const RdSong& song, const std::string& title,
                               int32_t scale, int32_t end) {
    std::vector<RdMidiEvent> events;
    events.push_back({0, ORDER_START, rd_meta_event(META_TRACK_NAME, title)});
    if (song.beats_per_measure > 0 && song.beats_per_measure <= RD_MIDI_MAX_NUMERATOR) {
        std::string signature = {static_cast<char>(song.beats_per_measure),
                                 static_cast<char>(RD_MIDI_QUARTER_POWER),
                                 static_cast<char>(RD_MIDI_CLOCKS_PER_CLICK),
                                 static_cast<char>(RD_MIDI_32NDS_PER_QUARTER)};
        events.push_back({0, ORDER_START, rd_meta_event(META_TIME_SIGNATURE, signature)});
    }
    for (const RdMidiTempo& t : rd_midi_tempos(song))
        events.push_back({t.time * scale, ORDER_PROGRAM, rd_tempo_event(t.microseconds)});
    rd_put_track(out, events, end);
}

// Bend range of one semitone: RPN 0 set to 1 semitone 0 cents, then no RPN
// selected, so that a later data entry changes nothing.
static std::vector<std::string> rd_bend_range(int channel) {
    return {rd_channel_event(MIDI_CONTROLLER, channel, CC_RPN, 0),
            rd_channel_event(MIDI_CONTROLLER, channel, CC_RPN_FINE, 0),
            rd_channel_event(MIDI_CONTROLLER, channel, CC_DATA_ENTRY, 1),
            rd_channel_event(MIDI_CONTROLLER, channel, CC_DATA_ENTRY_FINE, 0),
            rd_channel_event(MIDI_CONTROLLER, channel, CC_RPN, RPN_NONE),
            rd_channel_event(MIDI_CONTROLLER, channel, CC_RPN_FINE, RPN_NONE)};
}

// The volume in force on a voice at a tick: its last volume event up to
// the tick, the player's 0.75 before the first.
static float rd_volume_at(const RdVoice& voice, int32_t tick) {
    float volume = RD_PLAYER_VOLUME;
    for (const RdValue& e : voice.volumes) {
        if (e.time > tick) break;
        volume = e.value;
    }
    return volume;
}

// The drums of percussive mode share channel 10, where one voice's volume
// or bend would change the others': their pitch events are not written,
// and their volume goes into each note's velocity, under a channel volume
// of 127 (a velocity of 0 would end the note: 1 is as silent).
static void rd_voice_track(std::string& out, const RdSong& song, int v,
                           const RdProgramTable& programs, int32_t scale, int32_t end,
                           int* left_out) {
    const RdVoice& voice = song.voices[v];
    int channel = rd_midi_channel(song, v);
    bool drum = rd_midi_is_drum(song, v);
    std::vector<RdMidiEvent> events;
    events.push_back({0, ORDER_START, rd_meta_event(META_TRACK_NAME, rd_midi_voice_name(song, v))});
    if (!drum)
        for (const std::string& controller : rd_bend_range(channel))
            events.push_back({0, ORDER_START, controller});
    else
        events.push_back({0, ORDER_START,
                          rd_channel_event(MIDI_CONTROLLER, channel, CC_VOLUME, MIDI_DATA_MAX)});
    for (const RdTimbre& t : voice.timbres) {
        events.push_back({t.time * scale, ORDER_NAME, rd_meta_event(META_INSTRUMENT_NAME, t.name)});
        events.push_back(
            {t.time * scale, ORDER_PROGRAM,
             rd_channel_event(MIDI_PROGRAM, channel, rd_midi_program(programs, t.name))});
    }
    if (!drum) {
        for (const RdValue& e : voice.volumes)
            events.push_back(
                {e.time * scale, ORDER_VOLUME,
                 rd_channel_event(MIDI_CONTROLLER, channel, CC_VOLUME, rd_midi_loudness(e.value))});
        for (const RdValue& e : voice.pitches) {
            int bend = rd_clamp(std::round(MIDI_BEND_CENTRE * static_cast<double>(e.value)), 0,
                                MIDI_BEND_MAX);
            events.push_back({e.time * scale, ORDER_BEND,
                              rd_channel_event(MIDI_PITCH_BEND, channel, bend & MIDI_DATA_MAX, bend >> 7)});
        }
    }
    for (const RdNote& n : voice.notes) {
        if (n.number < 0 || n.number > MIDI_DATA_MAX) {
            ++*left_out;
            continue;
        }
        if (n.duration == 0) continue;  // nothing sounds
        int key = rd_midi_key(song, v, n.number);
        int velocity = drum ? std::max(1, rd_midi_loudness(rd_volume_at(voice, n.start)))
                            : RD_MIDI_NOTE_VELOCITY;
        events.push_back({n.start * scale, ORDER_NOTE_ON,
                          rd_channel_event(MIDI_NOTE_ON, channel, key, velocity)});
        events.push_back({(n.start + n.duration) * scale, ORDER_NOTE_OFF,
                          rd_channel_event(MIDI_NOTE_OFF, channel, key, 0)});
    }
    rd_put_track(out, events, end);
}

RdMidiFile rd_make_midi(const RdSong& song, const std::string& title,
                        const RdProgramTable& programs) {
    RdMidiFile file = {std::string(), 0};
    int division = rd_midi_division(song.ticks_per_beat);
    int32_t scale = division / song.ticks_per_beat;
    int voices[RD_VOICE_COUNT];
    int voice_count = rd_midi_voices(song, voices);
    int32_t end = rd_midi_song_end(song) * scale;

    std::string& out = file.bytes;
    out.append(MIDI_HEADER_TAG, RD_MIDI_TAG_SIZE);
    rd_put_be32(out, RD_MIDI_HEADER_SIZE);
    rd_put_be16(out, RD_MIDI_FORMAT);
    rd_put_be16(out, static_cast<uint32_t>(1 + voice_count));
    rd_put_be16(out, static_cast<uint32_t>(division));
    rd_conductor_track(out, song, title, scale, end);
    for (int i = 0; i < voice_count; i++)
        rd_voice_track(out, song, voices[i], programs, scale, end, &file.left_out);
    return file;
}
