#include "player/rol_player.h"

#include <cstring>

#include "common/ascii.h"
#include "instruments/bank.h"

static const int PL_MELODIC_CHANNELS = 9;
// Voices of the drums in percussive mode that have a frequency of their
// own: the cymbal (9) and the hi-hat (10) sound from theirs.
static const int PL_BASS_DRUM = 6;
static const int PL_SNARE_DRUM = 7;
static const int PL_TOM_TOM = 8;
static const int PL_NOTE_OFFSET = 12;   // a song's note 12 is the chip's lowest C
static const int PL_HIGHEST_NOTE = 95;  // B of block 7
static const int PL_STEPS_PER_SEMITONE = 25;
static const int PL_MID_BEND = 0x2000;  // no bend
static const int PL_LARGEST_BEND = 0xFFFF;
// A bend is the pitch value times this, truncated; a value of exactly 1 is
// no bend (PL_MID_BEND), though 8191 would be a step below it.
static const float PL_BEND_SCALE = 8191.0f;
static const int PL_LARGEST_VOLUME = 127;
static const int PL_TOM_TOM_NOTE = 24;     // where the reset tunes the tom-tom,
static const int PL_SNARE_DRUM_NOTE = 31;  // and the snare drum, a fifth above it
static const int PL_TOM_TOM_TO_SNARE = 7;  // which it follows
static const float PL_SECONDS_PER_MINUTE = 60.0f;

static const uint8_t PL_WAVE_SELECT_REGISTER = 0x01;
static const uint8_t PL_WAVE_SELECT_ON = 0x20;
static const uint8_t PL_RHYTHM_REGISTER = 0xBD;
static const uint8_t PL_RHYTHM_ON = 0x20;
static const uint8_t PL_KEY_ON = 0x20;

// Registers of an operator, by their place in PlInstrument's arrays.
static const uint8_t pl_operator_bases[PL_OPERATOR_REGISTERS] = {0x20, 0x40, 0x60,
                                                                 0x80, 0xC0, 0xE0};
static const int PL_LEVEL = 1;     // 0x40: key scaling and total level
static const int PL_FEEDBACK = 4;  // 0xC0, written once per channel

// Operator offsets of the modulators of channels 0 to 8; a carrier is 3 above.
static const uint8_t pl_modulator_slots[PL_MELODIC_CHANNELS] = {0x00, 0x01, 0x02, 0x08, 0x09,
                                                                0x0A, 0x10, 0x11, 0x12};
static const int PL_CARRIER_OFFSET = 3;

// The drums of voices 6 to 10: the bit of each in 0xBD and the one operator
// of the four single-operator drums, which volume scales.
static const uint8_t pl_drum_bits[RD_DRUM_COUNT] = {0x10, 0x08, 0x04, 0x02, 0x01};
static const uint8_t pl_drum_slots[RD_DRUM_COUNT] = {0x13, 0x14, 0x12, 0x15, 0x11};

// F-numbers of the twelve notes of an octave, in 25 rows 4 cents apart:
// the AdLib driver's integer formula, 1.06 for a semitone.
struct PlFnumTable {
    uint16_t fnum[PL_STEPS_PER_SEMITONE][12];
};

static constexpr PlFnumTable pl_make_fnum_table() {
    PlFnumTable table{};
    for (int step = 0; step < PL_STEPS_PER_SEMITONE; step++) {
        const int32_t hundred_percent = 100 * 100;
        int32_t f8 = (hundred_percent + 6 * 4 * step) * (26044 * 2) / (hundred_percent * 25);
        int32_t value = f8 * 16384 * 9 / (179 * 625);
        for (int note = 0; note < 12; note++) {
            table.fnum[step][note] = static_cast<uint16_t>((4 + value) >> 3);
            value = value * 106 / 100;
        }
    }
    return table;
}

static constexpr PlFnumTable pl_fnums = pl_make_fnum_table();

static int pl_clamp(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
}

static bool pl_is_drum(const PlPlayer& player, int voice) {
    return player.percussive && voice >= PL_BASS_DRUM;
}

static void pl_write(std::vector<PlWrite>* writes, int reg, int value) {
    writes->push_back({static_cast<uint8_t>(reg), static_cast<uint8_t>(value & 0xFF)});
}

// ---------------------------------------------------------------------------
// The instruments.

static bool pl_same_name(const char* a, const std::string& b) {
    return ascii_same_text(a, b.data(), b.size());
}

// An operator's register values from its 13 fields of a data record, the
// fields shifted into place without masks as AdPlug does (values beyond a
// field's range spill into the fields above it).
static void pl_operator(const uint8_t* f, uint8_t connection, uint8_t wave, uint8_t* registers) {
    enum {
        KSL,
        MULTIPLE,
        FEEDBACK,
        ATTACK,
        SUSTAIN_LEVEL,
        SUSTAINING,
        DECAY,
        RELEASE,
        OUTPUT,
        TREMOLO,
        VIBRATO,
        KSR
    };
    registers[0] = static_cast<uint8_t>((f[TREMOLO] << 7) | (f[VIBRATO] << 6) |
                                        (f[SUSTAINING] << 5) | (f[KSR] << 4) | f[MULTIPLE]);
    registers[1] = static_cast<uint8_t>((f[KSL] << 6) | f[OUTPUT]);
    registers[2] = static_cast<uint8_t>((f[ATTACK] << 4) | f[DECAY]);
    registers[3] = static_cast<uint8_t>((f[SUSTAIN_LEVEL] << 4) | f[RELEASE]);
    // The bank's connection is 1 for frequency modulation, the chip's bit 0;
    // other values keep their other bits.
    registers[4] = static_cast<uint8_t>((f[FEEDBACK] << 1) | (connection ^ 1));
    registers[5] = wave;
}

static const int PL_RECORD_MODULATOR = 2;  // the data record's fields
static const int PL_RECORD_CARRIER = 15;
static const int PL_RECORD_CONNECTION = 12;  // within an operator's fields
static const int PL_RECORD_WAVES = 28;

// The index of the named instrument in the player's list, added at its
// first use.
static int pl_instrument(PlPlayer* player, const std::vector<BankRecord>& bank,
                         const std::string& name) {
    for (size_t i = 0; i < player->instruments.size(); i++)
        if (pl_same_name(player->instruments[i].name.c_str(), name)) return static_cast<int>(i);
    PlInstrument instrument;
    instrument.name = name;
    instrument.found = false;
    std::memset(instrument.modulator, 0, sizeof instrument.modulator);
    std::memset(instrument.carrier, 0, sizeof instrument.carrier);
    for (const BankRecord& record : bank) {
        if (!pl_same_name(record.name, name)) continue;
        const uint8_t* modulator = record.data + PL_RECORD_MODULATOR;
        const uint8_t* carrier = record.data + PL_RECORD_CARRIER;
        pl_operator(modulator, modulator[PL_RECORD_CONNECTION], record.data[PL_RECORD_WAVES],
                    instrument.modulator);
        pl_operator(carrier, carrier[PL_RECORD_CONNECTION], record.data[PL_RECORD_WAVES + 1],
                    instrument.carrier);
        instrument.found = true;
        break;
    }
    if (!instrument.found) player->missing.push_back(name);
    player->instruments.push_back(instrument);
    return static_cast<int>(player->instruments.size() - 1);
}

// ---------------------------------------------------------------------------
// The song's tracks, as the player plays them.

// Events of one track that come into force up to the given tick: the last
// of each tick. For timbre events, `instrument` is filled by the caller.
static std::vector<PlEvent> pl_events(const std::vector<RdValue>& track, int32_t last_tick) {
    std::vector<PlEvent> events;
    for (size_t i = 0; i < track.size(); i++) {
        if (track[i].time > last_tick) break;
        if (i + 1 < track.size() && track[i + 1].time == track[i].time) continue;
        events.push_back({track[i].time, PL_INSTRUMENT_NONE, track[i].value});
    }
    return events;
}

static void pl_prepare_voice(PlPlayer* player, const std::vector<BankRecord>& bank,
                             const RdVoice& track, PlVoice* voice) {
    // Notes and rests in the order of the track; records of no ticks go.
    size_t n = 0, r = 0;
    while (n < track.notes.size() || r < track.rests.size()) {
        bool note = r == track.rests.size() ||
                    (n < track.notes.size() && track.notes[n].start < track.rests[r].start);
        const RdNote& record = note ? track.notes[n++] : track.rests[r++];
        if (record.duration > 0)
            voice->records.push_back({record.start, record.duration, record.number});
    }
    voice->length = voice->records.empty() ? 0 : track.length;
    voice->ended = voice->records.empty();
    if (voice->ended) return;
    // Instrument and volume events count up to the tick at which the voice
    // ends; pitch events only before it.
    voice->volumes = pl_events(track.volumes, voice->length);
    voice->pitches = pl_events(track.pitches, voice->length - 1);
    for (size_t i = 0; i < track.timbres.size(); i++) {
        const RdTimbre& event = track.timbres[i];
        if (event.time > voice->length) break;
        if (i + 1 < track.timbres.size() && track.timbres[i + 1].time == event.time) continue;
        // A name that fills its 9 bytes without an end is taken by its first
        // 8 characters, as the bank loader takes names.
        std::string name = event.name.substr(0, BANK_NAME_SIZE - 1);
        voice->timbres.push_back({event.time, pl_instrument(player, bank, name), 0});
    }
}

bool pl_start(PlPlayer* player, const RdSong& song, const uint8_t* bank, size_t bank_size,
              std::string* problem) {
    std::vector<BankRecord> records;
    const char* message = nullptr;
    if (!bank_read_records(bank, bank_size, &records, &message)) {
        *problem = message;
        return false;
    }
    *player = PlPlayer();
    player->percussive = song.mode == RD_MODE_PERCUSSIVE;
    player->voice_count = player->percussive ? RD_VOICE_COUNT : RD_MELODIC_MODE_VOICES;
    player->ticks_per_beat = song.ticks_per_beat;
    player->base_tempo = song.base_tempo;
    player->end = 0;
    for (int v = 0; v < player->voice_count; v++) {
        PlVoice& voice = player->voices[v];
        pl_prepare_voice(player, records, song.voices[v], &voice);
        if (voice.length > player->end) player->end = voice.length;
        voice.volume = PL_LARGEST_VOLUME;
    }
    player->tempos = pl_events(song.tempos, player->end);
    player->rate = static_cast<float>(player->ticks_per_beat) * player->base_tempo /
                   PL_SECONDS_PER_MINUTE;
    player->rhythm = player->percussive ? PL_RHYTHM_ON : 0;
    return true;
}

// ---------------------------------------------------------------------------
// The chip.

// The 0x40 value of the voice's scaled operator at the voice's volume.
static uint8_t pl_scaled_level(const PlVoice& voice) {
    int attenuation = 63 - (voice.level & 0x3F);
    int level = 63 - (attenuation * voice.volume + PL_LARGEST_VOLUME / 2) / PL_LARGEST_VOLUME;
    return static_cast<uint8_t>((voice.level & 0xC0) | level);
}

// The operator of the voice that volume scales: the carrier of its
// channel, or a single-operator drum's one.
static int pl_scaled_slot(const PlPlayer& player, int voice) {
    if (pl_is_drum(player, voice)) return pl_drum_slots[voice - PL_BASS_DRUM];
    return pl_modulator_slots[voice] + PL_CARRIER_OFFSET;
}

// Sets the channel of the voice to the note, with the voice's bend.
static void pl_set_frequency(PlVoice* voice_state, int channel, int note, bool key_on,
                             std::vector<PlWrite>* writes) {
    PlVoice& voice = *voice_state;
    int pitch = pl_clamp(note + voice.half_tones, 0, PL_HIGHEST_NOTE);
    uint16_t fnum = pl_fnums.fnum[voice.fine][pitch % 12];
    voice.note = note;
    voice.key_on = key_on;
    voice.block_fnum = static_cast<uint8_t>(((pitch / 12) << 2) | ((fnum >> 8) & 3));
    pl_write(writes, 0xA0 + channel, fnum);
    pl_write(writes, 0xB0 + channel, voice.block_fnum | (key_on ? PL_KEY_ON : 0));
}

static void pl_set_instrument(PlPlayer* player, int v, int index, std::vector<PlWrite>* writes) {
    const PlInstrument& instrument = player->instruments[static_cast<size_t>(index)];
    PlVoice& voice = player->voices[v];
    if (pl_is_drum(*player, v) && v != PL_BASS_DRUM) {
        // One operator, which takes the modulator's settings.
        int slot = pl_scaled_slot(*player, v);
        voice.level = instrument.modulator[PL_LEVEL];
        for (int r = 0; r < PL_OPERATOR_REGISTERS; r++) {
            if (r == PL_FEEDBACK) continue;
            pl_write(writes, pl_operator_bases[r] + slot,
                     r == PL_LEVEL ? pl_scaled_level(voice) : instrument.modulator[r]);
        }
        return;
    }
    int slot = pl_modulator_slots[v];
    voice.level = instrument.carrier[PL_LEVEL];
    for (int r = 0; r < PL_OPERATOR_REGISTERS; r++)
        pl_write(writes, r == PL_FEEDBACK ? 0xC0 + v : pl_operator_bases[r] + slot,
                 instrument.modulator[r]);
    for (int r = 0; r < PL_OPERATOR_REGISTERS; r++) {
        if (r == PL_FEEDBACK) continue;
        pl_write(writes, pl_operator_bases[r] + slot + PL_CARRIER_OFFSET,
                 r == PL_LEVEL ? pl_scaled_level(voice) : instrument.carrier[r]);
    }
}

static void pl_set_volume(PlPlayer* player, int v, float value, std::vector<PlWrite>* writes) {
    PlVoice& voice = player->voices[v];
    if (value > 1.0f) value = 1.0f;
    voice.volume = static_cast<uint8_t>(static_cast<int>(value * PL_LARGEST_VOLUME));
    pl_write(writes, 0x40 + pl_scaled_slot(*player, v), pl_scaled_level(voice));
}

// Note 0 is a rest.
static void pl_set_note(PlPlayer* player, int v, int number, std::vector<PlWrite>* writes) {
    PlVoice& voice = player->voices[v];
    int note = pl_clamp(number - PL_NOTE_OFFSET, 0, PL_HIGHEST_NOTE);
    if (!pl_is_drum(*player, v)) {
        voice.key_on = false;
        pl_write(writes, 0xB0 + v, voice.block_fnum);
        if (number != 0) pl_set_frequency(&voice, v, note, true, writes);
        return;
    }
    uint8_t bit = pl_drum_bits[v - PL_BASS_DRUM];
    player->rhythm = static_cast<uint8_t>(player->rhythm & ~bit);
    pl_write(writes, PL_RHYTHM_REGISTER, player->rhythm);
    if (number == 0) return;
    if (v == PL_TOM_TOM) {
        pl_set_frequency(&voice, PL_TOM_TOM, note, false, writes);
        pl_set_frequency(&player->voices[PL_SNARE_DRUM], PL_SNARE_DRUM, note + PL_TOM_TOM_TO_SNARE,
                         false, writes);
    } else if (v == PL_BASS_DRUM) {
        pl_set_frequency(&voice, PL_BASS_DRUM, note, false, writes);
    }
    player->rhythm = static_cast<uint8_t>(player->rhythm | bit);
    pl_write(writes, PL_RHYTHM_REGISTER, player->rhythm);
}

// A bend of 25 steps a semitone, floored; the drums take none.
static void pl_set_pitch(PlPlayer* player, int v, float value, std::vector<PlWrite>* writes) {
    if (pl_is_drum(*player, v)) return;
    PlVoice& voice = player->voices[v];
    float scaled = value * PL_BEND_SCALE;
    int bend = value == 1.0f                      ? PL_MID_BEND
               : scaled >= float(PL_LARGEST_BEND) ? PL_LARGEST_BEND
                                                  : static_cast<int>(scaled);
    int offset = (bend - PL_MID_BEND) * PL_STEPS_PER_SEMITONE;
    int steps = offset >= 0 ? offset / PL_MID_BEND : -((-offset + PL_MID_BEND - 1) / PL_MID_BEND);
    voice.half_tones = steps >= 0 ? steps / PL_STEPS_PER_SEMITONE
                                  : -((-steps + PL_STEPS_PER_SEMITONE - 1) / PL_STEPS_PER_SEMITONE);
    voice.fine = steps - voice.half_tones * PL_STEPS_PER_SEMITONE;
    pl_set_frequency(&voice, v, voice.note, voice.key_on, writes);
}

// ---------------------------------------------------------------------------
// Playing.

void pl_reset_writes(const PlPlayer& player, std::vector<PlWrite>* writes) {
    pl_write(writes, PL_WAVE_SELECT_REGISTER, PL_WAVE_SELECT_ON);
    if (!player.percussive) return;
    pl_write(writes, PL_RHYTHM_REGISTER, PL_RHYTHM_ON);
    // The two drums' channels keep nothing of it that the song uses later:
    // their own notes set their frequencies anew, and they take no bend.
    PlVoice tom = PlVoice(), snare = PlVoice();
    pl_set_frequency(&tom, PL_TOM_TOM, PL_TOM_TOM_NOTE, false, writes);
    pl_set_frequency(&snare, PL_SNARE_DRUM, PL_SNARE_DRUM_NOTE, false, writes);
}

// The event of the track at the tick, if there is one.
static const PlEvent* pl_event_now(const std::vector<PlEvent>& events, size_t* next, int32_t tick) {
    if (*next >= events.size() || events[*next].time != tick) return nullptr;
    return &events[(*next)++];
}

static void pl_play_voice(PlPlayer* player, int v, std::vector<PlWrite>* writes) {
    PlVoice& voice = player->voices[v];
    if (voice.ended) return;
    int32_t tick = player->tick;
    if (const PlEvent* event = pl_event_now(voice.timbres, &voice.next_timbre, tick))
        pl_set_instrument(player, v, event->instrument, writes);
    if (const PlEvent* event = pl_event_now(voice.volumes, &voice.next_volume, tick))
        pl_set_volume(player, v, event->value, writes);
    if (tick == voice.record_end) {
        if (voice.next_record == voice.records.size()) {
            pl_set_note(player, v, 0, writes);
            voice.ended = true;
            return;
        }
        const PlRecord& record = voice.records[voice.next_record++];
        pl_set_note(player, v, record.number, writes);
        voice.record_end = record.start + record.duration;
    }
    if (const PlEvent* event = pl_event_now(voice.pitches, &voice.next_pitch, tick))
        pl_set_pitch(player, v, event->value, writes);
}

void pl_play_tick(PlPlayer* player, std::vector<PlWrite>* writes) {
    if (pl_finished(*player)) return;
    if (const PlEvent* tempo = pl_event_now(player->tempos, &player->next_tempo, player->tick))
        player->rate = static_cast<float>(player->ticks_per_beat) * player->base_tempo *
                       tempo->value / PL_SECONDS_PER_MINUTE;
    for (int v = 0; v < player->voice_count; v++) pl_play_voice(player, v, writes);
    player->tick++;
}

bool pl_finished(const PlPlayer& player) {
    return player.tick > player.end;
}

float pl_tick_rate(const PlPlayer& player) {
    return player.rate;
}

std::string pl_missing_warnings(const PlPlayer& player, const std::string& bank_name) {
    std::string text;
    for (const std::string& name : player.missing)
        text += "roldump: warning: " + bank_name + " has no instrument " + name +
                "; its notes are silent\n";
    return text;
}
